// The asset register's modal pages: registering assets (one, or a batch
// saved in one server call that draws each funded cost), editing one (the
// server draws only a cost difference or a newly linked account's cost,
// never the whole cost on every save), and logging maintenance (its drawing
// and its branch expense written by the server together).
import { el, t, fmt, html, modalPageFrame, registerModalPage, openModal, closeModal, showToast } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbCapital } from '../../data/db-capital.js';
import { dbAssets, dbAssetMaintenance } from '../../data/db-assets.js';
import { formField, formValues, setValues, drawBatch, formPage, amountOf, money, branchesOfOwner, branchName, localToday } from './parts.js';
import { ASSET_CATEGORIES, MAINTENANCE_TYPES } from './rules.js';

const ASSET_PAGE = 'addAsset';
const SERVICE_PAGE = 'addMaintenance';
const ASSET_FIELDS = ['astName', 'astCategory', 'astBranch', 'astAccount', 'astCost', 'astDate', 'astLife', 'astSerial'];

let batch = [];
let lists = { assets: [], accounts: [], branches: [] };

async function loadLists() {
  const [assets, accounts, branches] = await Promise.all([
    dbAssets.fetchAll(state.ownerId).catch(() => []), dbCapital.fetchAccounts(state.ownerId).catch(() => []),
    branchesOfOwner((id) => dbBranches.fetchAll(id)),
  ]);
  lists = { assets, accounts, branches };
}

const categoryLabel = (code) => t(`ast_cat_${code}`, ASSET_CATEGORIES.find(([c]) => c === code)?.[1] ?? code);
const accountOptions = (none) => [{ value: '', label: none },
  ...lists.accounts.map((a) => ({ value: a.id, label: `${a.account_name} (${money(a.balance)})` }))];

function assetFields(asset = {}) {
  return [
    formField({ id: 'astName', label: t('ast_f_name', 'Asset Name *'), value: asset.asset_name ?? '', required: true }),
    formField({ id: 'astCategory', label: t('ast_f_category', 'Category *'), kind: 'select', value: asset.category ?? 'machinery',
      options: ASSET_CATEGORIES.map(([value]) => ({ value, label: categoryLabel(value) })) }),
    formField({ id: 'astBranch', label: t('ast_f_branch', 'Branch / Location Assigned'), kind: 'select', value: asset.branch_id ?? '',
      options: [{ value: '', label: t('ast_global_all', 'Global (All Locations)') }, ...lists.branches.map((b) => ({ value: b.id, label: b.name }))] }),
    formField({ id: 'astAccount', label: t('ast_f_account', 'Funding Capital Account Source (Deduction)'), kind: 'select', value: asset.capital_account_id ?? '',
      options: accountOptions(t('ast_unlinked', 'Unlinked (No Capital Deduction)')) }),
    formField({ id: 'astCost', label: t('ast_f_cost', 'Purchase Cost (TZS) *'), kind: 'amount', value: asset.purchase_cost === undefined ? '' : fmt.number(Number(asset.purchase_cost) || 0), required: true }),
    formField({ id: 'astDate', label: t('ast_f_date', 'Purchase Date *'), kind: 'date', value: asset.purchase_date ?? localToday(), required: true }),
    formField({ id: 'astLife', label: t('ast_f_life', 'Useful Life (Years)'), kind: 'amount', value: asset.useful_life_years ?? 5 }),
    formField({ id: 'astSerial', label: t('ast_f_serial', 'Serial Number / Tag'), value: asset.serial_number ?? '' }),
  ];
}

function entryOf(v) {
  const cost = amountOf(v.astCost);
  return {
    owner_id: state.ownerId, branch_id: v.astBranch || null, capital_account_id: v.astAccount || null, asset_name: v.astName.trim(),
    category: v.astCategory, purchase_cost: cost, purchase_date: v.astDate, useful_life_years: amountOf(v.astLife) || 5,
    current_book_value: cost, serial_number: v.astSerial.trim() || null, status: 'active',
  };
}

const complete = (v) => v.astName.trim() && amountOf(v.astCost) > 0 && v.astDate;
const pageRoot = () => document.querySelector('#mainContent [data-form="asset"]');

export function updateBatchAssetsUI() {
  const page = pageRoot();
  if (!page) return;
  const save = document.getElementById('astSave');
  if (save && !save.dataset.editing) save.textContent = batch.length ? t('ast_save_all', 'Save All {n} Assets', { n: batch.length }) : t('ast_save_one', 'Save Asset');
  const box = page.querySelector('#astBatchTable');
  if (!box) return;
  drawBatch(box, batch, {
    columns: [
      { label: t('ast_asset_name', 'Asset Name'), value: (e) => e.asset_name },
      { label: t('category', 'Category'), value: (e) => categoryLabel(e.category) },
      { label: t('ast_location_col', 'Location'), value: (e) => branchName(lists.branches, e.branch_id, t('cap_global', 'Global')) },
      { label: t('ast_cost_col', 'Cost (TZS)'), value: (e) => fmt.number(e.purchase_cost) },
      { label: t('ast_serial_col', 'Serial'), value: (e) => e.serial_number || '-' },
    ],
    footer: `${t('ast_total_batch', 'Total Batch ({n} Items):', { n: batch.length })} ${money(batch.reduce((s, e) => s + e.purchase_cost, 0))}`,
    emptyText: t('ast_batch_empty', 'No assets added to batch yet. Fill details above and click'),
    addText: t('ast_add_to_batch', '+ Add Asset to Batch List'), onRemove: removeAssetFromBatch,
  });
}

export function addItemToAssetsBatch() {
  const page = pageRoot();
  if (!page) return;
  const v = formValues(page, ASSET_FIELDS);
  if (!complete(v)) { showToast(t('ast_batch_need', 'Please enter asset name, purchase cost, and date before adding to batch list'), 'warning'); return; }
  const entry = entryOf(v);
  batch.push(entry);
  setValues(page, { astName: '', astCost: '', astSerial: '' });
  showToast(t('ast_added_batch', 'Added "{name}" to batch list!', { name: entry.asset_name }), 'success');
  updateBatchAssetsUI();
}

export function removeAssetFromBatch(index) {
  batch.splice(Number(index), 1);
  updateBatchAssetsUI();
}

export function clearAssetsBatchList() {
  batch = [];
  updateBatchAssetsUI();
}

async function backToView() {
  await closeModal();
  if (state.activeView !== 'assets') showView('assets');
}

export async function handleSaveAssetBatch(assetId = null) {
  const page = pageRoot();
  if (!page) return;
  const v = formValues(page, ASSET_FIELDS);
  const save = document.getElementById('astSave');
  if (assetId) {
    if (!complete(v)) { showToast(t('ast_required', 'Asset name, purchase cost, and date are required'), 'warning'); return; }
    const e = entryOf(v);
    if (save) save.disabled = true;
    try {
      await dbAssets.update(assetId, {
        asset_name: e.asset_name, category: e.category, branch_id: e.branch_id, capital_account_id: e.capital_account_id,
        purchase_cost: e.purchase_cost, purchase_date: e.purchase_date, useful_life_years: e.useful_life_years, serial_number: e.serial_number,
      });
      showToast(t('ast_updated', 'Successfully updated asset details!'), 'success');
      await backToView();
    } catch (err) {
      if (save) save.disabled = false;
      showToast(`${t('ast_update_failed', 'Failed to update asset:')} ${err?.message ?? err}`, 'error');
    }
    return;
  }
  if (complete(v)) batch.push(entryOf(v));
  if (!batch.length) { showToast(t('ast_batch_none', 'Please enter asset details or add items to batch list first'), 'warning'); return; }
  if (save) save.disabled = true;
  try {
    const entries = batch.slice();
    await dbAssets.addBatch(entries);
    batch = [];
    showToast(t('ast_saved_n', 'Successfully registered {n} fixed asset(s)!', { n: entries.length }), 'success');
    await backToView();
  } catch (err) {
    if (save) save.disabled = false;
    showToast(`${t('ast_save_failed', 'Failed to register batch assets:')} ${err?.message ?? err}`, 'error');
  }
}

function buildAssetPage(data) {
  return modalPageFrame({
    title: data?.assetId ? t('ast_edit_title', 'Edit Asset: {name}', { name: data.name ?? '' }) : t('ast_add_title', 'Register Business Fixed Assets (Single / Batch)'),
    icon: 'building-2', body: String(html`<div data-form="asset"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="astSave" class="orv-btn orv-btn-primary">${t('ast_save_one', 'Save Asset')}</button>`),
  });
}

async function fillAssetPage(data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="asset"]') ?? pageRoot();
  if (!holder) return;
  const assetId = data?.assetId || null;
  const asset = assetId ? lists.assets.find((a) => String(a.id) === String(assetId)) ?? {} : {};
  const after = [];
  if (!assetId) {
    const add = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'astAddToBatch' }, text: t('ast_add_to_batch', '+ Add Asset to Batch List') });
    add.addEventListener('click', addItemToAssetsBatch);
    const clear = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'astClearBatch' }, text: t('cap_clear_batch', 'Clear Batch') });
    clear.addEventListener('click', clearAssetsBatchList);
    after.push(el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex justify-end gap-2', children: [add, clear] }), el('div', { className: 'overflow-x-auto', attrs: { id: 'astBatchTable' } }),
    ] }));
  }
  holder.replaceChildren(formPage({ id: 'asset-fields', fields: assetFields(asset), after }));
  const save = document.getElementById('astSave');
  if (save) {
    if (assetId) save.dataset.editing = '1';
    save.onclick = () => void handleSaveAssetBatch(assetId);
  }
  updateBatchAssetsUI();
}

export function renderAddAssetView(assetId = null, name = null) {
  return openModal(ASSET_PAGE, assetId ? { assetId: String(assetId), name: name ?? '' } : {});
}

// ---- maintenance -----------------------------------------------------------------

const SERVICE_FIELDS = ['mtAsset', 'mtType', 'mtAccount', 'mtDate', 'mtCost', 'mtProvider', 'mtNext', 'mtNotes'];

function buildServicePage() {
  return modalPageFrame({
    title: t('mt_title', 'Log Asset Maintenance / Service'), subtitle: t('mt_sub', 'Record servicing, repairs, parts replaced & auto-link expense'), icon: 'wrench',
    body: String(html`<div data-form="maintenance"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="mtSave" class="orv-btn orv-btn-primary">${t('mt_save', 'Save Maintenance Log')}</button>`),
  });
}

async function fillServicePage(data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="maintenance"]');
  if (!holder) return;
  const chosen = data?.assetId ?? lists.assets[0]?.id ?? '';
  holder.replaceChildren(formPage({ id: 'maintenance-fields', fields: [
    formField({ id: 'mtAsset', label: t('mt_asset', 'Select Asset *'), kind: 'select', value: chosen,
      options: lists.assets.map((a) => ({ value: a.id, label: `${a.asset_name} (${categoryLabel(a.category)})` })) }),
    formField({ id: 'mtType', label: t('mt_type', 'Maintenance Type *'), kind: 'select', value: 'routine_service',
      options: MAINTENANCE_TYPES.map(([value, label]) => ({ value, label: t(`mt_type_${value}`, label) })) }),
    formField({ id: 'mtAccount', label: t('mt_account', 'Payment Source Capital Account (Deduction)'), kind: 'select', value: '',
      options: accountOptions(t('ast_unlinked', 'Unlinked (No Capital Deduction)')) }),
    formField({ id: 'mtDate', label: t('mt_date', 'Service Date *'), kind: 'date', value: localToday() }),
    formField({ id: 'mtCost', label: t('mt_cost', 'Cost (TZS) *'), kind: 'amount', placeholder: '0' }),
    formField({ id: 'mtProvider', label: t('mt_provider', 'Service Provider / Technician') }),
    formField({ id: 'mtNext', label: t('mt_next', 'Next Service Due Date (Optional)'), kind: 'date' }),
    formField({ id: 'mtNotes', label: t('mt_notes', 'Notes & Repaired Components'), kind: 'textarea' }),
  ] }));
  const save = document.getElementById('mtSave');
  if (save) save.onclick = () => void handleSaveMaintenance();
}

export async function handleSaveMaintenance() {
  const holder = document.querySelector('#mainContent [data-form="maintenance"]');
  if (!holder) return;
  const v = formValues(holder, SERVICE_FIELDS);
  if (!v.mtAsset || !v.mtType || !v.mtDate) { showToast(t('mt_need', 'Please select asset, type and date'), 'warning'); return; }
  const save = document.getElementById('mtSave');
  if (save) save.disabled = true;
  try {
    const answer = await dbAssetMaintenance.add({
      asset_id: v.mtAsset, owner_id: state.ownerId, maintenance_type: v.mtType, service_date: v.mtDate, cost: amountOf(v.mtCost),
      service_provider: v.mtProvider.trim() || null, next_service_due: v.mtNext || null, notes: v.mtNotes.trim() || null, capital_account_id: v.mtAccount || null,
    });
    if (answer?.queued) showToast(t('mt_queued', 'Maintenance saved offline; it will sync when you are back online.'), 'info');
    else if (amountOf(v.mtCost) > 0 && answer?.asset_has_branch === false) {
      // An expense belongs to a branch: an asset with none gets no expense, and the owner is told.
      showToast(t('mt_done_no_expense', 'Asset maintenance logged successfully! No expense was recorded: the asset is not assigned to a branch.'), 'success');
    } else showToast(t('mt_done', 'Asset maintenance logged successfully!'), 'success');
    await backToView();
  } catch (err) {
    if (save) save.disabled = false;
    showToast(`${t('mt_failed', 'Failed to log maintenance:')} ${err?.message ?? err}`, 'error');
  }
}

export function renderAddMaintenanceView(assetId = null) {
  return openModal(SERVICE_PAGE, assetId ? { assetId: String(assetId) } : {});
}

export const assetForms = { addItemToAssetsBatch, removeAssetFromBatch, clearAssetsBatchList, updateBatchAssetsUI, handleSaveAssetBatch, handleSaveMaintenance };

let registered = false;
export function registerAssetForms() {
  if (registered) return;
  registered = true;
  registerModalPage(ASSET_PAGE, buildAssetPage, { afterOpen: (data, page) => void fillAssetPage(data, page) });
  registerModalPage(SERVICE_PAGE, buildServicePage, { afterOpen: (data, page) => void fillServicePage(data, page) });
}

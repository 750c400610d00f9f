// The Central Dispatch Hub (view `central_dispatch`): stage quantities of
// many central items for one branch and dispatch them one after another.
// Staged quantities stay between 0 and the main-store stock on screen; the
// server refuses anything above what it holds when the batch runs.
import { el, t, fmt, showToast, showLoader, hideLoader, confirmModal, refreshIcons } from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory } from '../../data/index.js';
import { thresholdOf, retailOf, clampStage, autoFillQuantity } from '../../data/central-stock-rules.js';
import { catalogueCache, SUBVIEW_KEY, DISPATCH_BRANCH_KEY } from './state.js';
import { ownerBranches, branchItems } from './catalogue.js';
import { triggerCSVUpload, downloadCSVTemplate } from '../import/index.js';
import { dispatchStaging, dispatchTemplateRows, DISPATCH_TEMPLATE_HEADERS } from './import-rules.js';

const staged = new Map();
let openItem = () => {};
// The hub on screen: its catalogue, its branch and how to draw it again; the
// template and the upload work on these.
let shown = null;

const DISPATCH_INSTRUCTIONS = () => [
  t('cs_dcsv_help_title', 'CENTRAL DISPATCH CSV IMPORT INSTRUCTIONS:'),
  t('cs_dcsv_help_fill', "Fill in 'dispatch_quantity' for items you wish to dispatch to the branch."),
  t('cs_dcsv_help_zero', "Leave 'dispatch_quantity' as 0 or blank for items you do not want to dispatch."),
  t('imp_help_keep', 'DO NOT DELETE OR MODIFY THE HEADER NAMES OR THIS RIGHT-HAND INSTRUCTION COLUMN.'),
  t('cs_imp_help_guide', 'COLUMN GUIDE:'),
  '• sku: Barcode / SKU / Item Code', '• item_name: Product Name', '• target_branch_id: Destination Branch ID',
  '• available_main_store_stock: Stock available in Main Store', '• dispatch_quantity: Quantity to dispatch to branch',
];

/** The hub's catalogue as a template: one row per central item, its stock and 0 to dispatch. */
export function downloadDispatchCSVTemplate() {
  if (!shown) return null;
  return downloadCSVTemplate('central_dispatch_template.csv', DISPATCH_TEMPLATE_HEADERS, DISPATCH_INSTRUCTIONS(), dispatchTemplateRows(shown.items, shown.target));
}

/**
 * Stages the quantities of `rows` for the branch chosen on screen (the
 * file's branch column is only a reminder), each clamped to the main-store
 * stock. Nothing is dispatched until the batch is confirmed.
 */
export function stageDispatchRows(rows) {
  if (!shown) return null;
  if (!rows?.length) {
    showToast(t('imp_empty', 'CSV is empty or invalid'), 'warning');
    return null;
  }
  const { staged: picked, unmatched } = dispatchStaging(rows, shown.items);
  if (unmatched.length) {
    const lines = unmatched.map((u) => u.line).join(', ');
    showToast(t('cs_dcsv_unmatched', 'Lines not staged (unknown item, unreadable quantity or no main store stock): {lines}', { lines }), 'warning');
  }
  if (!picked.size) {
    showToast(t('cs_dcsv_none', 'No valid dispatch quantities found in CSV.'), 'warning');
    return picked;
  }
  for (const [id, q] of picked) staged.set(id, q);
  showToast(t('cs_dcsv_loaded', "Loaded {n} dispatch items from CSV! Click 'Confirm & Dispatch Batch' to execute.", { n: picked.size }), 'success');
  shown.redraw();
  return picked;
}

export const importDispatchCSV = () => triggerCSVUpload((rows) => stageDispatchRows(rows));

function heldIndex(rows) {
  const index = new Map();
  for (const r of rows) {
    const keys = [r.central_item_id && `id:${r.central_item_id}`, r.sku && `sku:${String(r.sku).trim().toLowerCase()}`, r.name && `name:${String(r.name).trim().toLowerCase()}`];
    for (const k of keys) if (k && !index.has(k)) index.set(k, r);
  }
  return (c) => index.get(`id:${c.id}`) ?? (c.sku && index.get(`sku:${String(c.sku).trim().toLowerCase()}`)) ?? index.get(`name:${String(c.name).trim().toLowerCase()}`) ?? null;
}

export async function openCentralDispatchView(container, branchId = null, { onOpenItem } = {}) {
  if (onOpenItem) openItem = onOpenItem;
  runStore.set(SUBVIEW_KEY, 'dispatch_hub');
  showLoader(t('cs_loading_hub', 'Loading Central Dispatch Hub...'));
  let branches = []; let items = [];
  try {
    [branches, items] = await Promise.all([ownerBranches(), dbCentralInventory.fetchAll(state.ownerId)]);
  } finally {
    hideLoader();
  }
  if (!branches.length) {
    showToast(t('cs_need_branch', 'Please add at least one branch before dispatching stock.'), 'warning');
    runStore.remove(SUBVIEW_KEY);
    showView('central_inventory');
    return;
  }
  const remembered = runStore.get(DISPATCH_BRANCH_KEY);
  const target = [branchId, remembered, branches[0].id].find((id) => id && branches.some((b) => String(b.id) === String(id)));
  if (String(target) !== String(remembered)) staged.clear();
  runStore.set(DISPATCH_BRANCH_KEY, String(target));
  const heldOf = heldIndex(await branchItems(target));
  shown = { items, target: String(target), redraw: () => void openCentralDispatchView(container, target) };

  const select = el('select', { className: 'orv-input w-auto', attrs: { id: 'dhBranch', 'aria-label': t('cs_target_branch', 'Target branch') } });
  for (const b of branches) {
    const o = el('option', { text: `${b.name} (${b.location || 'Branch'})`, attrs: { value: b.id } });
    o.selected = String(b.id) === String(target);
    select.append(o);
  }
  select.addEventListener('change', () => { staged.clear(); void openCentralDispatchView(container, select.value); });

  const summary = el('p', { className: 'text-sm font-semibold', attrs: { id: 'dhSummary', 'aria-live': 'polite' } });
  const execute = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id: 'dhExecute' } });
  function drawSummary() {
    const active = [...staged.entries()].filter(([, q]) => q > 0);
    const units = active.reduce((s, [, q]) => s + q, 0);
    summary.textContent = `${t('cs_batch', 'Batch:')} ${active.length === 1 ? t('cs_one_item', '1 item') : t('cs_n_items', '{n} items', { n: fmt.number(active.length) })} · ${units === 1 ? t('cs_one_unit', '1 unit') : t('cs_n_units', '{n} units', { n: fmt.number(units) })}`;
    execute.textContent = units > 0 ? t('cs_dispatch_n', 'Dispatch ({n})', { n: fmt.number(units) }) : t('cs_dispatch', 'Dispatch');
    execute.disabled = units === 0;
  }

  function card(c) {
    const stock = Number(c.main_store_stock) || 0;
    const held = heldOf(c);
    const branchQty = Number(held?.quantity) || 0;
    const low = branchQty <= (Number(c.min_threshold) || 5);
    const input = el('input', { className: 'orv-input w-20 text-center', attrs: { type: 'text', inputmode: 'numeric', 'data-stage': c.id, 'aria-label': t('cs_stage_qty', 'Quantity for {name}', { name: c.name }) } });
    const set = (v) => { const q = clampStage(v, stock); staged.set(String(c.id), q); input.value = String(q); drawSummary(); };
    input.value = String(staged.get(String(c.id)) ?? 0);
    input.addEventListener('focus', () => { if (input.value === '0') input.value = ''; });
    input.addEventListener('change', () => set(fmt.parseNumber(input.value)));
    const step = (d, label) => {
      // The name starts with what the button shows, so a user who speaks
      // the visible "+1" to voice control reaches it.
      const shown = d > 0 ? '+1' : '−1';
      const b = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: shown, attrs: { type: 'button', 'aria-label': `${shown} ${label}` } });
      b.addEventListener('click', () => set((staged.get(String(c.id)) ?? 0) + d));
      return b;
    };
    const max = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('cs_max', 'Max'), attrs: { type: 'button' } });
    max.addEventListener('click', () => set(stock));
    const ops = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('cs_stock_operations', 'Stock Operations'), attrs: { type: 'button' } });
    ops.addEventListener('click', () => openItem(c, String(target)));
    return el('li', { className: 'orv-card space-y-2', attrs: { 'data-hub-item': c.id, 'data-search': `${c.name} ${c.sku ?? ''} ${c.category ?? ''}` }, children: [
      el('div', { className: 'flex items-start justify-between gap-2', children: [
        el('div', { children: [
          el('p', { className: 'font-semibold', text: `${c.name}${c.unit ? ` (${c.unit})` : ''}` }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${c.sku || 'N/A'} · ${c.category || 'General'}` }),
        ] }),
        el('span', { className: `orv-badge ${low ? 'orv-badge-amber' : 'orv-badge-green'}`, text: low ? t('cs_low_stock', 'Low Stock') : t('cs_in_stock', 'In Stock') }),
      ] }),
      el('div', { className: 'grid grid-cols-3 gap-2 text-xs', children: [
        el('p', { text: `${t('cs_main_hq', 'Main HQ')}: ${fmt.number(stock)}` }),
        el('p', { text: `${t('cs_branch_stock_label', 'Branch Stock')}: ${fmt.number(branchQty)}` }),
        el('p', { text: `${t('cs_retail_whole', 'Retail / Whole')}: ${retailOf(c) ? fmt.number(retailOf(c)) : '—'}` }),
      ] }),
      el('div', { className: 'flex flex-wrap items-center gap-1', children: [step(-1, t('cs_less', 'One less')), input, step(1, t('cs_more', 'One more')), max, ops] }),
    ] });
  }

  const cards = el('ul', { className: 'grid gap-3 sm:grid-cols-2 lg:grid-cols-3', attrs: { id: 'dhCards' }, children: items.map(card) });
  const search = el('input', { className: 'orv-input sm:w-72 no-number-format', attrs: { type: 'search', id: 'dhSearch', placeholder: t('cs_hub_search', 'Search by name, SKU, or category...') } });
  search.addEventListener('input', () => {
    const needle = search.value.trim().toLowerCase();
    for (const li of cards.children) li.hidden = !!needle && !li.dataset.search.toLowerCase().includes(needle);
  });
  const autoFill = el('button', { className: 'orv-btn orv-btn-ghost', text: t('cs_auto_fill', 'Auto-Fill Low Stock'), attrs: { type: 'button', id: 'dhAutoFill' } });
  autoFill.addEventListener('click', async () => {
    const index = heldIndex(await branchItems(target));
    let n = 0;
    for (const c of items) {
      const held = index(c);
      const q = autoFillQuantity(Number(c.main_store_stock) || 0, held?.quantity, held ? thresholdOf(held) : 5);
      if (q > 0) { staged.set(String(c.id), q); n += 1; }
    }
    if (!n) { showToast(t('cs_auto_none', 'No low stock items need restocking for this branch.'), 'info'); return; }
    showToast(t('cs_auto_filled', 'Auto-filled {n} low stock items!', { n }), 'success');
    void openCentralDispatchView(container, target);
  });
  const back = el('button', { className: 'orv-btn orv-btn-ghost', text: t('back', 'Back'), attrs: { type: 'button' } });
  back.addEventListener('click', () => { staged.clear(); shown = null; runStore.remove(SUBVIEW_KEY); showView('central_inventory'); });
  const template = el('button', { className: 'orv-btn orv-btn-ghost', text: t('cs_dcsv_template', 'Dispatch CSV Template'), attrs: { type: 'button', id: 'dhCsvTemplate' } });
  template.addEventListener('click', () => downloadDispatchCSVTemplate());
  const upload = el('button', { className: 'orv-btn orv-btn-ghost', text: t('cs_dcsv_upload', 'Upload Dispatch CSV'), attrs: { type: 'button', id: 'dhCsvUpload' } });
  upload.addEventListener('click', () => void importDispatchCSV());

  execute.addEventListener('click', async () => {
    const batch = [...staged.entries()].filter(([, q]) => q > 0);
    if (!batch.length) { showToast(t('cs_stage_something', 'Please enter a dispatch quantity for at least one item.'), 'warning'); return; }
    const yes = await confirmModal(t('cs_confirm_batch', 'Confirm Batch Dispatch'),
      t('cs_confirm_batch_text', 'Are you sure you want to dispatch {n} items to the selected branch?', { n: batch.length }),
      t('cs_dispatch_now', 'Yes, Dispatch Now'), t('cancel', 'Cancel'), 'primary');
    if (!yes) return;
    showLoader(t('cs_dispatching_n', 'Dispatching {n} items to branch...', { n: batch.length }));
    let ok = 0; let failed = 0;
    for (const [id, q] of batch) {
      try {
        await dbCentralInventory.dispatchStock(id, target, q, 'Batch dispatched via Central Dispatch Hub');
        ok += 1;
      } catch (err) {
        console.warn('[DispatchHub] item failed', id, err?.message ?? err);
        failed += 1;
      }
    }
    hideLoader();
    catalogueCache.forget();
    if (!ok) { showToast(t('cs_batch_failed', 'Failed to execute batch dispatch. Please try again.'), 'error'); return; }
    showToast(t('cs_batch_done', 'Successfully dispatched {s} items! ({f} failed)', { s: ok, f: failed }), 'success');
    staged.clear();
    void openCentralDispatchView(container, target);
  });

  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'central_dispatch', 'data-branch': String(target) }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold', text: t('cs_hub_title', 'Central Dispatch Hub') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('cs_hub_sub', 'Batch dispatch stock from Central Warehouse directly to any branch') }),
      ] }),
      el('div', { className: 'flex flex-wrap gap-2', children: [back, autoFill, template, upload] }),
    ] }),
    el('div', { className: 'orv-card flex flex-wrap items-center justify-between gap-3', children: [search, select] }),
    el('h3', { className: 'text-lg font-bold', text: t('cs_hub_catalog', 'Dispatch Catalog & Stock Level') }),
    cards,
    el('div', { className: 'orv-card sticky bottom-2 flex flex-wrap items-center justify-between gap-3', children: [summary, execute] }),
  ] }));
  drawSummary();
  refreshIcons(container);
}

// The owner's fixed assets (view `assets`): the valuation figures, the
// asset list with its filters and search, and the servicing history.
// Registering (one or a batch), editing and logging maintenance are modal
// pages (./balance-sheet/asset-forms.js).
import { el, t, refreshIcons, moduleOfflinePanel, renderPremiumLoader, confirmModal, showToast } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { state } from '../shell/state.js';
import { dbBranches } from '../data/db-branches.js';
import { dbAssets, dbAssetMaintenance } from '../data/db-assets.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  registerFrame, drawStats, drawFilters, drawList, drawTable, entryCard, raceReads, stillShowing, branchesOfOwner, branchName, money,
} from './balance-sheet/parts.js';
import { assetFigures, filterAssets, assetFilters } from './balance-sheet/rules.js';
import { registerAssetForms, renderAddAssetView, renderAddMaintenanceView, assetForms } from './balance-sheet/asset-forms.js';

const VIEW = 'assets';
const last = { assets: null, logs: [], branches: [] };
let frame = null;

const root = () => document.querySelector(`#mainContent > [data-view="${VIEW}"]`);

function assetCard(a) {
  const place = `${t('ast_location', 'Location:')} ${branchName(last.branches, a.branch_id, t('cap_global', 'Global'))}`;
  return entryCard({
    id: String(a.id), attr: 'data-asset-id',
    badges: [
      { text: a.status === 'under_maintenance' ? t('ast_under_maintenance', '🔧 Under Maintenance') : t('ast_active', '🟢 Active'), tone: a.status === 'active' ? 'orv-badge-green' : 'orv-badge-amber' },
      { text: String(a.category || 'other').toUpperCase() },
      a.sync_status === 'PENDING' ? { text: t('inv_pending_sync', 'Waiting to sync'), tone: 'orv-badge-amber' } : null,
    ],
    title: a.asset_name,
    lines: [a.serial_number ? `${place} • S/N: ${a.serial_number}` : place],
    figures: [
      { label: t('ast_purchase_cost', 'Purchase Cost:'), value: money(a.purchase_cost) },
      { label: t('ast_book_value', 'Book Value:'), value: money(a.current_book_value ?? a.purchase_cost) },
    ],
    actions: [
      { action: 'maintenance', text: t('ast_log_service', 'Log Service'), onClick: () => renderAddMaintenanceView(a.id) },
      { action: 'edit', text: t('edit', 'Edit'), onClick: () => renderAddAssetView(a.id, a.asset_name) },
      { action: 'delete', text: t('delete', 'Delete'), tone: 'red', onClick: () => void deleteAsset(a.id) },
    ],
  });
}

function drawAssets() {
  if (!frame || !root()) return;
  const assets = last.assets ?? [];
  const filter = state._assetsListFilter || 'all';
  drawFilters(frame.filters, assetFilters(assets, {
    all: t('ast_all', 'All Assets'), active: t('ast_active', '🟢 Active'), under_maintenance: t('ast_under_maintenance', '🔧 Under Maintenance'),
    machinery: t('ast_machinery', '⚙️ Machinery'), vehicle: t('ast_vehicles', '🚚 Vehicles'), it_hardware: t('ast_it', '💻 IT & Electronics'),
  }), filter, setAssetsListFilter);
  drawList(frame.list, filterAssets(assets, filter, state._assetsListSearch || '').map(assetCard), {
    emptyText: t('ast_no_match', 'No assets match the selected custom list filter.'), clearText: t('cap_clear_filter', 'Clear Custom Filter'),
    onClear: () => { state._assetsListSearch = ''; const s = root()?.querySelector('#astSearch'); if (s) s.value = ''; setAssetsListFilter('all'); },
  });
}

function drawAll() {
  const f = assetFigures(last.assets ?? [], last.logs);
  drawStats(frame.stats, [
    { label: t('ast_valuation', 'Total Asset Valuation'), value: money(f.valuation), hint: t('ast_valuation_hint', 'Total initial purchase cost'), icon: 'building-2', tone: 'indigo', id: 'astValuation' },
    { label: t('ast_current_book', 'Current Book Value'), value: money(f.bookValue), hint: t('ast_book_hint', 'Post-depreciation balance'), icon: 'trending-down', tone: 'slate', id: 'astBook' },
    { label: t('ast_maintenance_spent', 'Total Maintenance Spent'), value: money(f.maintenance), hint: t('ast_maintenance_hint', 'Servicing & repairs expenditure'), icon: 'wrench', tone: 'amber', id: 'astUpkeep' },
    { label: t('ast_active_vs_service', 'Active vs Service'), value: `${t('ast_n_active', '{n} Active', { n: f.active })} ${t('ast_n_repair', '({n} repair)', { n: f.repair })}`, hint: t('ast_status_hint', 'Equipment operational status'), icon: 'activity', tone: 'green', id: 'astStatus' },
  ]);
  drawAssets();
  const assetName = (id) => (last.assets ?? []).find((a) => String(a.id) === String(id))?.asset_name ?? t('ast_asset', 'Asset');
  drawTable(frame.history, [
    { label: t('ast_service_date', 'Service Date'), value: (l) => l.service_date || '-' },
    { label: t('ast_asset_unit', 'Asset Unit'), value: (l) => assetName(l.asset_id) },
    { label: t('ast_cost', 'Cost'), value: (l) => money(l.cost) },
    { label: t('ast_contractor', 'Contractor / Technician'), value: (l) => l.service_provider || '-' },
    { label: t('ast_work_done', 'Work Done'), value: (l) => l.notes || '-' },
  ], last.logs, t('ast_no_logs', 'No maintenance servicing records logged yet.'), 'data-maintenance-id');
}

/** Draws the view into the main area; context.open names a form to open at once. */
export function render(container, context = {}) {
  return draw(container, context);
}

async function draw(container, context = {}) {
  if (!state.ownerId) {
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Fixed Assets & Maintenance', entityName: 'Business Assets', retryAction: () => void render(container) }));
    return;
  }
  if (!root()) {
    const loading = el('div', { attrs: { 'data-view': VIEW, 'data-loading': '' } });
    loading.innerHTML = renderPremiumLoader(t('ast_loading', 'Loading business fixed assets & dedicated maintenance history...'));
    container.replaceChildren(loading);
  }
  try {
    const [assets, logs, branches] = await raceReads([
      dbAssets.fetchAll(state.ownerId), dbAssetMaintenance.fetchAll(state.ownerId), branchesOfOwner((id) => dbBranches.fetchAll(id)),
    ], async () => {
      const local = await dbAssets.held(state.ownerId);
      return [local.length ? local : (last.assets ?? []), last.logs, last.branches];
    });
    if (!stillShowing(container, VIEW)) return;
    Object.assign(last, { assets: assets ?? [], logs: logs ?? [], branches: branches ?? [] });
    frame = registerFrame({
      view: VIEW, prefix: 'ast', title: t('ast_title', 'Fixed Assets & Dedicated Maintenance'),
      subtitle: t('ast_sub', 'Track machinery, vehicles, store fixtures, depreciation schedules & dedicated maintenance logs'),
      buttons: [
        { id: 'astAdd', icon: 'plus', text: t('ast_register', 'Register Assets'), onClick: () => renderAddAssetView() },
        { id: 'astLogMaintenance', icon: 'wrench', text: t('ast_log_maintenance', 'Log Maintenance'), onClick: () => renderAddMaintenanceView() },
      ],
      listTitle: t('ast_lists', 'Fixed Assets Custom Lists'), searchPlaceholder: t('ast_search', 'Search asset name, category or serial...'),
      search: state._assetsListSearch || '', onSearch: setAssetsSearch,
      historyTitle: t('ast_history', 'Dedicated Asset Servicing & Repair History'),
    });
    container.replaceChildren(frame.root);
    refreshIcons(frame.root);
    drawAll();
    if (context?.open === 'addAsset') renderAddAssetView();
  } catch (err) {
    console.error('[Assets] load failed', err);
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Fixed Assets & Maintenance', entityName: 'Business Assets', retryAction: () => void renderOwnerAssetsModule() }));
  }
}

export const renderOwnerAssetsModule = drawsInMainArea(render);

export function setAssetsListFilter(filter) {
  state._assetsListFilter = filter || 'all';
  drawAssets();
}

export function setAssetsSearch(text) {
  state._assetsListSearch = String(text ?? '');
  drawAssets();
}

export async function deleteAsset(id) {
  const ok = await confirmModal(t('ast_delete_title', 'Delete Asset'), t('ast_delete_confirm', 'Are you sure you want to delete this fixed asset?'), t('delete', 'Delete'));
  if (!ok) return;
  try {
    await dbAssets.delete(id);
    showToast(t('ast_deleted', 'Asset deleted.'), 'success');
    void redraw();
  } catch (err) {
    showToast(`${t('ast_delete_failed', 'Error deleting asset:')} ${err?.message ?? err}`, 'error');
  }
}

function redraw() {
  const r = root();
  return r ? render(r.parentElement) : null;
}

registerAssetForms();
registerViewRefresh('owner', 'business_assets', VIEW, redraw);
registerViewRefresh('owner', 'asset_maintenance_logs', VIEW, redraw);

Object.assign(window, {
  renderOwnerAssetsModule, setAssetsListFilter, setAssetsSearch, deleteAsset, ...assetForms,
  renderAddAssetView, openAddAssetModal: renderAddAssetView, renderAddMaintenanceView, openAddMaintenanceModal: renderAddMaintenanceView,
});

// An item's details page: stock figures, 30-day sales, the item's facts,
// its tags, and its recent sales; from here the item is edited, deleted or
// restocked. The page records itself in the per-run store so a reload
// brings it back.
import {
  html, t, fmt, modalPageFrame, registerModalPage, registerDetailsKind, registerDeleteKind, registerRestorer,
  openModal, openDetailsModal, openEditModal, closeModal, confirmDelete, showLoader, hideLoader,
} from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { state } from '../../shell/state.js';
import { paymentLabel } from '../../sales/register/rules.js';
import { dbInventory, dbInventoryTags, dbSales } from '../../data/index.js';
import {
  isService, isLowStock, isOutOfStock, quantityOf, alertThreshold, retailPrice, wholesalePrice, costPrice,
} from '../../data/inventory-rules.js';
import { salesOfItem, thirtyDaySales, marginPercent } from './rules.js';
import { SUBVIEW_KEY } from './state.js';
import { downloadBarcodeImage, printBarcodeLabel, drawBarcodePreview } from '../audit/labels.js';

const KIND = 'branchProduct';
const PAGE = `${KIND}Details`;
let handlers = {};

/** The item with its tags and the sales of it among the branch's latest 100. */
export async function loadProductRecord(id) {
  const item = await dbInventory.fetchOne(id);
  if (!item) return null;
  const [tags, sales] = await Promise.all([
    dbInventoryTags.fetchAll(state.branchId).catch(() => []),
    dbSales.fetchAll(state.branchId, { page: 1, pageSize: 100 }).then((r) => r.items).catch(() => []),
  ]);
  const matches = salesOfItem(sales, item);
  return {
    id: item.id,
    item,
    tags: tags.filter((tg) => String(tg.inventory_id) === String(item.id)),
    matches: matches.slice(0, 15),
    month: thirtyDaySales(matches),
  };
}

function figure(label, value, sub) {
  return html`<div class="orv-card"><p class="text-xs font-semibold uppercase text-slate-600 dark:text-slate-300">${label}</p>
    <p class="mt-1 text-xl font-bold">${value}</p><p class="text-xs text-slate-600 dark:text-slate-300">${sub}</p></div>`;
}

function statusBadgeOf(item) {
  if (isService(item)) return html`<span class="orv-badge orv-badge-blue">${t('inv_service', 'Service')}</span>`;
  if (isOutOfStock(item)) return html`<span class="orv-badge orv-badge-red">${t('out_of_stock', 'Out of Stock')}</span>`;
  if (isLowStock(item)) return html`<span class="orv-badge orv-badge-amber">${t('inv_low_stock', 'Low Stock')}</span>`;
  return html`<span class="orv-badge orv-badge-green">${t('inv_healthy', 'Healthy')}</span>`;
}

function buildPage(record) {
  const { item, tags, matches, month } = record;
  const service = isService(item);
  const retail = retailPrice(item);
  const margin = marginPercent(item);
  const qty = quantityOf(item);
  const facts = [
    [t('category', 'Category'), item.category || 'General'],
    [t('inv_type', 'Type'), service ? t('inv_service_offering', 'Service Offering') : t('inv_physical', 'Physical Inventory')],
    ['SKU', item.sku || 'N/A'],
    [t('inv_unit', 'Unit of Measure'), item.unit || t('inv_pcs_units', 'pcs / units')],
    [t('inv_retail_unit', 'Retail Unit Price'), fmt.currency(retail)],
    [t('inv_wholesale_unit', 'Wholesale Unit Price'), fmt.currency(wholesalePrice(item))],
    ...(costPrice(item) > 0 ? [[t('inv_cost_price', 'Cost Price'), fmt.currency(costPrice(item))]] : []),
    ...(service ? [] : [[t('inv_min_threshold', 'Min Threshold'), `${alertThreshold(item)} ${t('inv_units', 'units')}`]]),
    [t('inv_registered', 'Date Registered'), fmt.dateTime(item.created_at)],
  ];
  const history = matches.length
    ? html`<ul class="divide-y divide-slate-100 dark:divide-slate-800" data-sales-history>${matches.map(({ sale, units, amount }) => {
      return html`<li class="flex flex-wrap items-center justify-between gap-2 py-2 text-sm">
        <span class="font-semibold">${units} x</span>
        <span class="flex-1">${sale.customer || sale.customer_name || t('inv_walk_in', 'Walk-in Customer')}</span>
        <span class="text-xs text-slate-600 dark:text-slate-300">${fmt.dateTime(sale.created_at)}</span>
        <span class="orv-badge orv-badge-slate">${paymentLabel(String(sale.payment_method || sale.payment || 'cash'), t)}</span>
        <span class="font-semibold">${fmt.currency(amount)}</span>
        <span class="text-xs text-slate-600 dark:text-slate-300">${fmt.currency(amount / units)} / ${t('inv_unit_short', 'unit')}</span></li>`;
    })}</ul>`
    : html`<p class="text-sm text-slate-600 dark:text-slate-300">${t('inv_no_sales', 'No sales of this item yet.')}
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-inv-action="go-sales">${t('inv_open_sales', 'Open Sales')}</button></p>`;

  const body = html`<div class="mx-auto max-w-4xl space-y-5" data-product-id="${item.id}">
    <div class="flex flex-wrap items-center gap-2">${statusBadgeOf(item)}
      ${item.sku ? html`<span class="orv-badge orv-badge-slate font-mono" data-sku>${item.sku}</span>` : ''}</div>
    <div class="grid grid-cols-2 gap-3 lg:grid-cols-4">
      ${service ? figure(t('inv_current_stock_level', 'Current Stock Level'), '∞', t('inv_unlimited', 'Unlimited'))
        : figure(t('inv_current_stock_level', 'Current Stock Level'), `${fmt.number(qty)} ${t('inv_units', 'units')}`, `${t('inv_min_alert_short', 'Min alert')}: ${alertThreshold(item)}`)}
      ${figure(t('inv_retail_unit', 'Retail Unit Price'), fmt.currency(retail), `${t('inv_value', 'Val:')} ${fmt.currency(qty * retail)}`)}
      ${figure(t('inv_wholesale_unit', 'Wholesale Unit Price'), fmt.currency(wholesalePrice(item)), margin === null ? t('inv_bulk_rate', 'Bulk rate') : `${t('inv_margin', 'Margin')} ${margin}%`)}
      ${figure(t('inv_30_day_sales', '30-Day Sales'), `${fmt.number(month.units)} ${t('inv_units', 'units')}`, `${t('inv_revenue', 'Rev:')} ${fmt.currency(month.revenue)}`)}
    </div>
    <section class="orv-card">
      <h3 class="orv-card-title">${t('inv_specification', 'Specification')}</h3>
      <dl class="grid gap-x-6 gap-y-2 text-sm sm:grid-cols-2">${facts.map(([k, v]) => html`<div class="flex justify-between gap-3 border-b border-slate-100 py-1 dark:border-slate-800"><dt class="text-slate-600 dark:text-slate-300">${k}</dt><dd class="font-semibold">${v}</dd></div>`)}</dl>
      <div class="mt-4 flex flex-wrap items-center gap-2" data-item-tags>
        ${tags.map((tg) => html`<span class="orv-badge orv-badge-blue">#${tg.tag}</span>`)}
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-inv-action="tags">${t('inv_manage_tags', '+ Manage Tags')}</button>
      </div>
    </section>
    ${item.sku ? html`<section class="orv-card" data-barcode-studio>
      <h3 class="orv-card-title">${t('bc_studio', 'Barcode & Label Studio')}</h3>
      <div class="flex flex-wrap items-center gap-3">
        <canvas data-barcode-preview role="img" aria-label="${t('bc_preview_label', 'Barcode of {sku}', { sku: item.sku })}"></canvas>
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-inv-action="barcode-png">${t('bc_download_png', 'Download PNG')}</button>
        <button type="button" class="orv-btn orv-btn-sm orv-btn-ghost" data-inv-action="barcode-label">${t('bc_print_label', 'Print Label')}</button>
      </div>
    </section>` : ''}
    <section class="orv-card">
      <h3 class="orv-card-title">${t('inv_sales_history', 'Sales History')}</h3>
      ${history}
    </section>
  </div>`;
  // An item's master data is the owner's: a branch asks for a change (the
  // server refuses a manager's edit of it and the deletion).
  const ownerEdits = state.role !== 'branch';
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-inv-action="cancel">${t('cancel', 'Cancel')}</button>
    ${ownerEdits ? html`<button type="button" class="orv-btn orv-btn-ghost" data-inv-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-red" data-inv-action="delete">${t('delete', 'Delete')}</button>`
    : html`<button type="button" class="orv-btn orv-btn-ghost" data-inv-action="request-change">${t('req_attention', 'Request Attention')}</button>`}
    ${service ? '' : html`<button type="button" class="orv-btn orv-btn-primary" data-inv-action="restock">${t('request_restock', 'Request Restock')}</button>`}`;
  return modalPageFrame({ title: item.name, subtitle: t('inv_product_details', 'Product Details'), icon: 'package', body: String(body), footer: String(footer) });
}

/** Opens the item's details (a loader shows while it is read). */
export async function openBranchProductDetailsView(id) {
  runStore.set(SUBVIEW_KEY, JSON.stringify({ subview: 'product_details', itemId: String(id) }));
  showLoader(t('inv_loading_product', 'Loading product...'));
  try {
    return await openDetailsModal(KIND, id);
  } finally {
    hideLoader();
  }
}

export function closeBranchProductDetailsView() {
  runStore.remove(SUBVIEW_KEY);
  return closeModal();
}

/** Draws the open details page again with fresh data (after a tag change or a realtime change). */
export async function refreshProductDetails() {
  const page = document.querySelector(`#mainContent > .orv-modal-page[data-modal-type="${PAGE}"]`);
  const id = page?.querySelector('[data-product-id]')?.getAttribute('data-product-id');
  if (!id) return false;
  const record = await loadProductRecord(id).catch(() => null);
  if (!record) return false;
  if (!page.isConnected) return false;
  openModal(PAGE, record, true);
  return true;
}

function currentRecordId(target) {
  return target.closest('.orv-modal-page')?.querySelector('[data-product-id]')?.getAttribute('data-product-id');
}

async function onAction(action, id) {
  if (action === 'cancel') return closeBranchProductDetailsView();
  if (action === 'edit') return openEditModal('editInventoryItem', id);
  if (action === 'request-change') {
    const name = document.querySelector('.orv-modal-title')?.textContent || '';
    const requests = await import('../requests/branch-view.js');
    requests.registerBranchRequestPages();
    return requests.openRequestModal('general', id, t('inv_request_change_summary', 'Change to item: {name}', { name }));
  }
  if (action === 'restock') return handlers.openRestock(id);
  if (action === 'tags') return handlers.openTags(id);
  if (action === 'go-sales') return handlers.openSales();
  if (action === 'barcode-png' || action === 'barcode-label') {
    const item = await dbInventory.fetchOne(id).catch(() => null);
    if (!item) return null;
    return action === 'barcode-png' ? downloadBarcodeImage(item.sku, item.name) : printBarcodeLabel(item.sku, item.name, retailPrice(item));
  }
  if (action === 'delete') {
    const name = document.querySelector('.orv-modal-title')?.textContent || t('inv_this_item', 'this item');
    const gone = await confirmDelete(KIND, id, name);
    if (gone) runStore.remove(SUBVIEW_KEY);
  }
  return null;
}

let wired = false;
export function registerDetailsPage(h) {
  handlers = h;
  registerDetailsKind(KIND, { fetch: loadProductRecord });
  registerModalPage(PAGE, buildPage, {
    afterOpen: (record, page) => {
      const canvas = page?.querySelector('[data-barcode-preview]');
      if (canvas && record?.item?.sku) void drawBarcodePreview(canvas, record.item.sku);
    },
  });
  registerDeleteKind(KIND, { remove: (id) => dbInventory.delete(id), done: t('inv_item_deleted', 'Item deleted'), view: 'inventory' });
  // After a reload the open details page comes back.
  registerRestorer(async () => {
    let saved = null;
    try { saved = JSON.parse(runStore.get(SUBVIEW_KEY) || 'null'); } catch { saved = null; }
    if (saved?.subview !== 'product_details' || !saved.itemId || state.role !== 'branch') return false;
    // A failure is reported by the details opener itself.
    const shown = await openDetailsModal(KIND, saved.itemId);
    if (!shown) runStore.remove(SUBVIEW_KEY);
    return !!shown;
  });
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const button = e.target.closest?.('[data-inv-action]');
    if (!button || !button.closest(`.orv-modal-page[data-modal-type="${PAGE}"]`)) return;
    const id = currentRecordId(button);
    if (id) void onAction(button.getAttribute('data-inv-action'), id);
  });
}

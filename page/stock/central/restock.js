// The main-store restock (view `central_restock`): one purchase of several
// products, each line a quantity and a unit cost, with supplier, reference,
// the capital account it is paid from and notes. The server adds every line
// to the stored figure and writes the movements and the expense in one
// transaction.
import { el, t, fmt, showToast, showLoader, hideLoader, refreshIcons } from '../../shell/ui/index.js';
import { runStore } from '../../shell/ui/dom.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbCentralInventory, dbCapital } from '../../data/index.js';
import { isServiceItem, thresholdOf } from '../../data/central-stock-rules.js';
import { catalogueCache, centralSelection, SUBVIEW_KEY, RESTOCK_ITEMS_KEY } from './state.js';
import { openAddSupplier } from '../suppliers/forms.js';

// The supplier just added with "+ New Supplier": chosen when the view comes back.
let addedSupplierId = null;

const stockOf = (i) => Number(i.main_store_stock) || 0;
const rank = (i) => (stockOf(i) === 0 ? 0 : stockOf(i) <= thresholdOf(i) ? 1 : 2);

/** Products with the out-of-stock first, then the low ones, then by name, each with its status label. */
export function formatProductRestockOptions(items) {
  return items.filter((i) => !isServiceItem(i))
    .sort((a, b) => rank(a) - rank(b) || String(a.name).localeCompare(String(b.name)))
    .map((i) => {
      const s = stockOf(i);
      const badge = s === 0 ? `[🔴 ${t('cs_opt_out', 'OUT OF STOCK')}] ` : s <= thresholdOf(i) ? `[🟡 ${t('cs_opt_low', 'LOW STOCK: {n}/{min}', { n: s, min: thresholdOf(i) })}] ` : `[🟢 ${t('cs_opt_stock', 'Stock: {n}', { n: s })}] `;
      return { id: String(i.id), item: i, label: `${badge}${i.name}${i.sku ? ` (${i.sku})` : ''}${i.category ? ` · ${i.category}` : ''}` };
    });
}

export function renderStockStatusBadge(item) {
  const s = stockOf(item);
  if (s === 0) return { text: t('cs_badge_out', 'Out of Stock (0)'), tone: 'red' };
  if (s <= thresholdOf(item)) return { text: t('cs_badge_low', 'Low Stock ({s} / min {t})', { s, t: thresholdOf(item) }), tone: 'amber' };
  return { text: t('cs_badge_in', 'In Stock ({s})', { s }), tone: 'green' };
}

function leave() {
  runStore.remove(SUBVIEW_KEY);
  runStore.remove(RESTOCK_ITEMS_KEY);
  showView('central_inventory');
}

function labelled(label, control) {
  return el('label', { className: 'block space-y-1 text-xs font-semibold', children: [el('span', { text: label }), control] });
}

function lineRow(options, line, onChange, onRemove) {
  const select = el('select', { className: 'orv-input', attrs: { 'data-line-item': '', 'aria-label': t('cs_select_product', 'Select Product') } });
  for (const o of options) {
    const opt = el('option', { text: o.label, attrs: { value: o.id } });
    opt.selected = o.id === line.itemId;
    select.append(opt);
  }
  const qty = el('input', { className: 'orv-input number-format', attrs: { type: 'text', inputmode: 'numeric', placeholder: t('ph_eg_n', 'e.g. {n}', { n: 50 }), 'data-line-qty': '', 'aria-label': t('cs_qty_add', 'Qty to Add (+ Units)') } });
  qty.value = line.qty ? String(line.qty) : '';
  const cost = el('input', { className: 'orv-input number-format', attrs: { type: 'text', inputmode: 'decimal', 'data-line-cost': '', 'aria-label': t('cs_unit_cost', 'Unit Cost ({symbol})', { symbol: fmt.getSymbol().trim() }) } });
  cost.value = String(line.cost ?? 0);
  const item = options.find((o) => o.id === line.itemId)?.item;
  const status = item ? renderStockStatusBadge(item) : null;
  const badge = el('span', { className: `orv-badge orv-badge-${status?.tone ?? 'slate'}`, text: status?.text ?? '' });
  const invest = el('strong', { text: fmt.currency((line.qty || 0) * (line.cost || 0)), attrs: { 'data-line-total': '' } });
  const remove = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('delete', 'Delete'), attrs: { type: 'button' } });
  // A new product changes the line's figures, not the line: the select
  // stays the same node, so the keyboard user arrowing through the products
  // keeps focus on it.
  select.addEventListener('change', () => {
    const next = options.find((o) => o.id === select.value)?.item;
    line.itemId = select.value;
    if (next && Number(next.cost_price) > 0) line.cost = Number(next.cost_price);
    const shown = next ? renderStockStatusBadge(next) : null;
    badge.className = `orv-badge orv-badge-${shown?.tone ?? 'slate'}`;
    badge.textContent = shown?.text ?? '';
    cost.value = String(line.cost ?? 0);
    invest.textContent = fmt.currency((line.qty || 0) * (line.cost || 0));
    onChange(false);
  });
  qty.addEventListener('input', () => { line.qty = Math.trunc(fmt.parseNumber(qty.value) || 0); onChange(false); invest.textContent = fmt.currency(line.qty * line.cost); });
  cost.addEventListener('input', () => { line.cost = fmt.parseNumber(cost.value) || 0; onChange(false); invest.textContent = fmt.currency(line.qty * line.cost); });
  remove.addEventListener('click', onRemove);
  const product = labelled(`${t('cs_select_product', 'Select Product')} *`, select);
  product.classList.add('sm:col-span-2');
  // Six columns only where they fit; narrower, two, so the Delete button stays inside its card.
  return el('li', { className: 'grid gap-2 py-3 sm:grid-cols-2 lg:grid-cols-6 lg:items-end', attrs: { 'data-restock-line': '' }, children: [
    product,
    el('div', { className: 'text-xs', children: [el('p', { className: 'font-semibold', text: t('cs_current_status', 'Current Status') }), badge] }),
    labelled(`${t('cs_qty_add', 'Qty to Add (+ Units)')} *`, qty),
    labelled(`${t('cs_unit_cost', 'Unit Cost ({symbol})', { symbol: fmt.getSymbol().trim() })} *`, cost),
    el('div', { className: 'flex min-w-0 flex-wrap items-center justify-between gap-2 text-xs sm:col-span-2 lg:col-span-1', children: [el('span', { children: [el('span', { text: `${t('cs_line_investment', 'Line Investment')}: ` }), invest] }), remove] }),
  ] });
}

/** Draws the restock view for the given central item ids (or the first product). */
export async function openCentralRestockView(container, itemIds = []) {
  const ids = [].concat(itemIds ?? []).filter(Boolean).map(String);
  runStore.set(SUBVIEW_KEY, 'restock_hub');
  runStore.set(RESTOCK_ITEMS_KEY, JSON.stringify(ids));
  showLoader(t('cs_loading_restock', 'Loading restock interface...'));
  let items = []; let suppliers = []; let accounts = [];
  try {
    [items, suppliers, accounts] = await Promise.all([
      dbCentralInventory.fetchAll(state.ownerId), dbCentralInventory.fetchSuppliers(state.ownerId), dbCapital.fetchAll(state.ownerId).catch(() => []),
    ]);
  } finally {
    hideLoader();
  }
  const options = formatProductRestockOptions(items);
  if (!options.length) {
    showToast(t('cs_no_products_restock', 'No inventory products available to restock. Please register products first.'), 'info');
    leave();
    return;
  }
  const chosen = ids.filter((id) => options.some((o) => o.id === id));
  let lines = (chosen.length ? chosen : [options[0].id]).map((id) => ({ itemId: id, qty: 0, cost: Number(options.find((o) => o.id === id).item.cost_price) || 0 }));

  const supplier = el('select', { className: 'orv-input', attrs: { id: 'rsSupplier' } });
  supplier.append(el('option', { text: t('cs_no_specific_supplier', '-- No Specific Supplier --'), attrs: { value: '' } }));
  for (const s of suppliers) supplier.append(el('option', { text: `${s.name}${s.phone ? ` (${s.phone})` : ''}`, attrs: { value: s.id } }));
  if (addedSupplierId && suppliers.some((s) => String(s.id) === String(addedSupplierId))) supplier.value = String(addedSupplierId);
  addedSupplierId = null;
  const newSupplier = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('sp_new_supplier', '+ New Supplier'), attrs: { type: 'button', id: 'rsNewSupplier' } });
  newSupplier.addEventListener('click', () => openAddSupplier((row) => { addedSupplierId = row?.id ?? null; }));
  const reference = el('input', { className: 'orv-input no-number-format', attrs: { id: 'rsReference', type: 'text', placeholder: t('cs_reference_ph', 'e.g. INV-2026-8902 / Delivery Note') } });
  const account = el('select', { className: 'orv-input', attrs: { id: 'rsAccount' } });
  account.append(el('option', { text: t('cs_no_capital', '-- Do Not Deduct from Capital (Record Only) --'), attrs: { value: '' } }));
  for (const a of accounts) account.append(el('option', { text: t('cs_account_option', '{name} ({type} · Bal: {balance})', { name: a.account_name, type: a.account_type || t('cs_account', 'Account'), balance: fmt.currency(Number(a.balance) || 0) }), attrs: { value: a.id } }));
  const notes = el('textarea', { className: 'orv-input', attrs: { id: 'rsNotes', rows: '2', placeholder: t('cs_restock_notes_ph', 'Optional comments on shipment, batch number, or container details...') } });

  const list = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'rsLines' } });
  const heading = el('h3', { className: 'text-lg font-bold' });
  const totals = el('div', { className: 'grid grid-cols-3 gap-3 text-sm', attrs: { id: 'rsTotals' } });

  function drawTotals() {
    const withQty = lines.filter((l) => l.qty > 0);
    const units = withQty.reduce((s, l) => s + l.qty, 0);
    const money = withQty.reduce((s, l) => s + l.qty * l.cost, 0);
    totals.replaceChildren(
      el('p', { text: `${t('cs_total_products', 'Total Products')}: ${fmt.number(withQty.length || lines.length)}` }),
      el('p', { text: `${t('cs_total_units', 'Total Units to Receive')}: ${fmt.number(units)}` }),
      el('p', { text: `${t('cs_total_investment', 'Total Investment')}: ${fmt.currency(money)}` }),
    );
  }
  function drawLines() {
    heading.textContent = t('cs_batch_heading', 'Restock Items in Batch ({n})', { n: lines.length });
    list.replaceChildren(...lines.map((line, i) => lineRow(options, line, (redraw) => (redraw ? drawLines() : drawTotals()), () => {
      if (lines.length === 1) { showToast(t('cs_one_line', 'Batch restock must have at least one product.'), 'info'); return; }
      lines = lines.filter((_, j) => j !== i);
      drawLines();
    })));
    drawTotals();
  }
  const lowOnes = options.filter((o) => stockOf(o.item) <= thresholdOf(o.item));
  const addLow = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('cs_add_low', 'Add All Low/Out Items ({n})', { n: lowOnes.length }), attrs: { type: 'button', id: 'rsAddLow' } });
  addLow.hidden = !lowOnes.length;
  addLow.addEventListener('click', () => {
    // never trade the batch typed so far for an empty one
    if (!lowOnes.length) return;
    lines = lowOnes.map((o) => ({ itemId: o.id, qty: 0, cost: Number(o.item.cost_price) || 0 }));
    showToast(t('cs_loaded_low', 'Loaded {n} low/out-of-stock products for batch restock.', { n: lines.length }), 'info');
    drawLines();
  });
  const addLine = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('cs_add_product', 'Add Product'), attrs: { type: 'button', id: 'rsAddLine' } });
  addLine.addEventListener('click', () => { lines.push({ itemId: options[0].id, qty: 0, cost: Number(options[0].item.cost_price) || 0 }); drawLines(); });
  const cancel = el('button', { className: 'orv-btn orv-btn-ghost', text: t('cancel', 'Cancel'), attrs: { type: 'button' } });
  cancel.addEventListener('click', leave);
  const confirm = el('button', { className: 'orv-btn orv-btn-primary', text: t('cs_confirm_restock', 'Confirm Restock'), attrs: { type: 'button', id: 'rsConfirm' } });
  confirm.addEventListener('click', async () => {
    const chosenLines = lines.filter((l) => l.itemId && l.qty > 0);
    if (!chosenLines.length) { showToast(t('cs_restock_none', 'Please enter restock quantities for at least one item.'), 'warning'); return; }
    confirm.disabled = true;
    showLoader(t('cs_recording_restock', 'Recording batch restock ({n} products)...', { n: chosenLines.length }));
    try {
      const result = await dbCentralInventory.batchRestock({
        items: chosenLines.map((l) => ({ item_id: l.itemId, quantity: l.qty, cost_price: l.cost })),
        supplier_id: supplier.value || null, reference_no: reference.value.trim() || null,
        capital_account_id: account.value || null, notes: notes.value.trim() || null,
      });
      hideLoader();
      catalogueCache.forget();
      centralSelection.clear();
      showToast(t('cs_restock_done', 'Batch restock completed! Added {u} units across {n} products.', { u: fmt.number(Number(result?.total_units) || 0), n: result?.updated ?? chosenLines.length }), 'success');
      leave();
    } catch (err) {
      hideLoader();
      confirm.disabled = false;
      showToast(`${t('cs_restock_failed', 'Failed to complete batch restock:')} ${err?.message ?? err}`, 'error');
    }
  });

  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'central_restock' }, children: [
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold', text: t('cs_restock_title', 'Restock Central Inventory') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('cs_restock_sub', 'Receive single or batch purchase shipments with supplier & cost valuation') }),
    ] }),
    el('div', { className: 'orv-card grid gap-3 sm:grid-cols-3', children: [
      el('div', { className: 'space-y-1', children: [labelled(t('cs_supplier_vendor', 'Supplier / Vendor'), supplier), newSupplier] }),
      labelled(t('cs_reference', 'Invoice / Reference No'), reference),
      labelled(t('cs_capital_deduction', 'Payment / Capital Deduction (Optional)'), account),
    ] }),
    el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [heading, el('div', { className: 'flex gap-2', children: [addLow, addLine] })] }),
      list, totals,
      labelled(t('cs_restock_notes', 'Restock Notes / Remarks'), notes),
      el('div', { className: 'flex justify-end gap-2', children: [cancel, confirm] }),
    ] }),
  ] }));
  drawLines();
  refreshIcons(container);
}

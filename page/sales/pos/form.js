// The sale form on screen: its markup, and a controller that wires one drawn
// form to the rules in basket.js, draft.js and friends. It knows nothing of
// the backend: items, customers, the submit road and the toasts come in as
// arguments, so the same form runs in the page and in the bench.
import { html, el, raw } from '../../shell/ui/dom.js';
import { iconHtml } from '../../shell/ui/icons.js';
import { fmt } from '../../shell/ui/format.js';
import { t } from '../../shell/ui/language.js';
import { modalPageFrame } from '../../shell/ui/modal.js';
import { showFieldError, clearFieldErrors } from '../../shell/ui/field-errors.js';
import { wireTabKeys } from '../../shell/ui/tabs.js';
import { buildPriceMap, unitPrice, retailPriceOf } from './price-map.js';
import { createItemPicker } from './item-picker.js';
import { addItem, setQuantity, setPriceType, setCustomPrice, removeLine, clearBasket, summary } from './basket.js';
import { basketDraft, singleDraft, singleTotal, PAYMENTS, WALK_IN } from './draft.js';
import { pickerEntries, withCreditCustomer } from './customer-picker.js';
import { findByCode, barcodeIndex } from './barcode-index.js';
import { createCodeReader } from './code-reader.js';

export const SALE_FORM_TYPE = 'addSale';

// The payment codes go with the sale; only their names follow the language.
function paymentName(code, english) {
  switch (code) {
    case 'cash': return t('cash', 'Cash');
    case 'card': return t('pos_pay_card', 'Credit Card');
    case 'transfer': return t('pos_pay_transfer', 'Bank Transfer');
    case 'mobile': return t('mobile_money', 'Mobile Money');
    case 'credit': return t('pos_pay_credit', 'Customer Credit');
    default: return english;
  }
}
const paymentOptions = () => PAYMENTS.map(([code, label]) => html`<option value="${code}">${paymentName(code, label)}</option>`);

function variant(allowed) {
  return allowed
    ? {
      title: t('modal_add_sale_title', 'Record New Sale'),
      line: t('pos_allowed_line', 'Allowed — will be recorded directly'),
      status: t('pos_status_direct', 'Direct Record'),
      submit: t('record_sale', 'Record Sale'),
    }
    : {
      title: t('pos_request_title', 'Request Sale Approval'),
      line: t('pos_approval_line', 'Sales require admin approval'),
      status: t('pos_status_approval', 'Requires Approval'),
      submit: t('submit_for_approval', 'Submit for Approval'),
    };
}

const linesText = (n) => (n === 1 ? t('pos_lines_one', '{count} item', { count: n }) : t('pos_lines_many', '{count} items', { count: n }));
const unitsText = (n) => (n === 1 ? t('pos_units_one', '{count} unit', { count: n }) : t('pos_units_many', '{count} units', { count: n }));
const countsText = (count, units) => `${linesText(count)} · ${unitsText(units)}`;

/** The form's markup (a modal page); nothing from data is in it but the currency symbol, escaped. */
export function saleFormMarkup({ allowed = true } = {}) {
  const v = variant(allowed);
  const body = html`
  <form id="saleForm" class="space-y-4" novalidate data-sale-allowed="${allowed ? 'yes' : 'no'}">
    <div class="flex flex-wrap items-center gap-2 text-sm">
      <span class="orv-badge ${allowed ? 'orv-badge-green' : 'orv-badge-amber'}" id="saleStatus">${v.status}</span>
      <span class="text-slate-600">${v.line}</span>
      <span class="ml-auto text-slate-600">${t('pos_receipt_no', 'Receipt No:')} <strong>${t('pos_auto_generated', 'Auto-Generated')}</strong></span>
      <button type="button" id="saleRefresh" class="orv-btn orv-btn-ghost orv-btn-sm">${t('pos_refresh_items', 'Refresh items')}</button>
    </div>
    <div role="tablist" aria-label="${t('pos_sale_mode', 'Sale mode')}" class="orv-choice-group flex-wrap">
      <button type="button" role="tab" id="saleModeSingle" class="orv-choice orv-choice-active" aria-selected="true" aria-controls="saleSinglePanel" data-sale-mode="single">${t('pos_mode_single', 'Quick Single Item')}</button>
      <button type="button" role="tab" id="saleModeCart" class="orv-choice" aria-selected="false" aria-controls="saleCartPanel" tabindex="-1" data-sale-mode="cart">${t('pos_mode_cart', 'Multi-Item Cart (Batch)')} <span id="saleCartCount" class="orv-badge orv-badge-blue hidden">0</span></button>
    </div>
    <p id="saleModeHelp" class="text-sm text-slate-600">${t('pos_help_single', 'Quick 1-click single product record')}</p>

    <div class="relative" id="saleCustomerPicker">
      <label for="saleCustomer" class="orv-label-strong block text-sm mb-1">${t('customer_label', 'Customer')}</label>
      <input id="saleCustomer" class="orv-input" type="text" autocomplete="off" role="combobox" aria-autocomplete="list"
        aria-expanded="false" aria-controls="saleCustomerList" value="${WALK_IN}">
      <ul id="saleCustomerList" role="listbox" aria-label="${t('tab_customers', 'Customers')}" class="hidden absolute z-20 mt-1 max-h-60 w-full overflow-auto rounded-lg border border-slate-200 bg-white shadow-lg dark:bg-slate-800 dark:border-slate-700"></ul>
    </div>

    <section id="saleSinglePanel" role="tabpanel" aria-labelledby="saleModeSingle" class="space-y-3">
      <div>
        <label for="saleBarcode" class="block text-sm mb-1">${t('pos_scan_or_type', 'Scan or type barcode / SKU')}</label>
        <div class="flex gap-2"><input id="saleBarcode" class="orv-input" type="text" autocomplete="off" autofocus data-barcode-field>
          <button type="button" class="orv-btn orv-btn-ghost shrink-0" data-open-camera="saleBarcode" aria-label="${t('scan_with_camera', 'Scan with camera')}" title="${t('scan_with_camera', 'Scan with camera')}">${raw(iconHtml('scan-line', 'w-4 h-4'))}</button></div>
      </div>
      <div class="relative">
        <label for="saleProduct" class="block text-sm mb-1">${t('pos_product_or_service', 'Product or service')}</label>
        <input id="saleProduct" class="orv-input" type="text" autocomplete="off" role="combobox" aria-autocomplete="list"
          aria-expanded="false" aria-controls="saleProductList" placeholder="${t('pos_pick_product', 'Select a product or service offering...')}">
        <ul id="saleProductList" role="listbox" aria-label="${t('items_count', 'Items')}" class="hidden absolute z-20 mt-1 max-h-60 w-full overflow-auto rounded-lg border border-slate-200 bg-white shadow-lg dark:bg-slate-800 dark:border-slate-700"></ul>
      </div>
      <div id="salePricing" class="hidden space-y-2">
        <fieldset>
          <legend class="text-sm mb-1">${t('pos_price_type', 'Price type')}</legend>
          <div class="orv-choice-group flex-wrap">
            <label class="orv-choice"><input type="radio" name="salePriceType" value="retail" checked> ${t('retail', 'Retail')} <span id="saleRetailPrice"></span></label>
            <label class="orv-choice"><input type="radio" name="salePriceType" value="wholesale"> ${t('wholesale', 'Wholesale')} <span id="saleWholesalePrice"></span></label>
            <label class="orv-choice"><input type="radio" name="salePriceType" value="custom"> ${t('pos_custom', 'Custom')}</label>
          </div>
        </fieldset>
        <p id="saleStockHint" class="text-sm text-slate-600"></p>
      </div>
      <div class="grid gap-3 sm:grid-cols-3">
        <div>
          <label for="saleQty" class="block text-sm mb-1">${t('return_quantity', 'Quantity')}</label>
          <input id="saleQty" class="orv-input" type="text" inputmode="decimal" value="1">
        </div>
        <div>
          <label for="saleAmount" class="block text-sm mb-1">${t('total_amount', 'Total Amount')} (${fmt.getSymbol().trim()})</label>
          <input id="saleAmount" class="orv-input" type="text" inputmode="decimal" placeholder="0.00">
        </div>
        <div>
          <label for="salePayment" class="block text-sm mb-1">${t('payment_method', 'Payment Method')}</label>
          <select id="salePayment" class="orv-input">${paymentOptions()}</select>
        </div>
      </div>
    </section>

    <section id="saleCartPanel" role="tabpanel" aria-labelledby="saleModeCart" class="space-y-3" hidden>
      <div class="grid gap-3 sm:grid-cols-4 items-end">
        <div>
          <label for="cartBarcode" class="block text-sm mb-1">${t('pos_scan_code', 'Scan barcode / SKU')}</label>
          <div class="flex gap-2"><input id="cartBarcode" class="orv-input" type="text" autocomplete="off" data-barcode-field>
            <button type="button" class="orv-btn orv-btn-ghost shrink-0" data-open-camera="cartBarcode" aria-label="${t('scan_with_camera', 'Scan with camera')}" title="${t('scan_with_camera', 'Scan with camera')}">${raw(iconHtml('scan-line', 'w-4 h-4'))}</button></div>
        </div>
        <div class="sm:col-span-2 relative">
          <label for="cartProduct" class="block text-sm mb-1">${t('rt_default_item', 'Item')}</label>
          <input id="cartProduct" class="orv-input" type="text" autocomplete="off" role="combobox" aria-autocomplete="list"
            aria-expanded="false" aria-controls="cartProductList" placeholder="${t('pos_pick_item', 'Select item or service...')}">
          <ul id="cartProductList" role="listbox" aria-label="${t('items_count', 'Items')}" class="hidden absolute z-20 mt-1 max-h-60 w-full overflow-auto rounded-lg border border-slate-200 bg-white shadow-lg dark:bg-slate-800 dark:border-slate-700"></ul>
        </div>
        <div class="flex gap-2 items-end">
          <div class="w-20">
            <label for="cartQty" class="block text-sm mb-1">${t('inv_qty', 'Qty')}</label>
            <input id="cartQty" class="orv-input" type="text" inputmode="decimal" value="1">
          </div>
          <button type="button" id="cartAdd" class="orv-btn orv-btn-primary">${t('add_item', 'Add Item')}</button>
        </div>
      </div>
      <div id="saleCartLines" aria-live="polite"></div>
      <div class="flex flex-wrap items-end justify-between gap-3 border-t border-slate-200 pt-3">
        <div>
          <div class="text-sm text-slate-600">${t('pos_grand_total', 'Grand Total')}</div>
          <div id="saleCartTotal" class="text-2xl font-bold">${fmt.currency(0)}</div>
          <div id="saleCartCounts" class="text-sm text-slate-600">${countsText(0, 0)}</div>
        </div>
        <div>
          <label for="cartPayment" class="block text-sm mb-1">${t('payment_method', 'Payment Method')}</label>
          <select id="cartPayment" class="orv-input">${paymentOptions()}</select>
        </div>
        <button type="button" id="cartClear" class="orv-btn orv-btn-ghost">${t('pos_clear_basket', 'Clear Basket')}</button>
      </div>
    </section>

    <div class="h-14" aria-hidden="true"></div>
    <div class="fixed inset-x-0 bottom-0 z-20 flex justify-end border-t border-slate-200 bg-white/95 px-4 py-2 sm:px-6 xl:left-64 dark:border-slate-700 dark:bg-slate-900/95" data-sale-submit-bar>
      <button type="submit" id="saleSubmit" class="orv-btn orv-btn-primary" data-no-loader>${v.submit}</button>
    </div>
  </form>`;
  return modalPageFrame({ title: v.title, subtitle: t('pos_subtitle', 'Point of sale'), icon: 'shopping-cart', body: String(body) });
}

const LOW_STOCK = 5;

/**
 * Wires a drawn sale form. `session`: { items, customers, allowed }.
 * `deps`: { submit(draft) → Promise<{ done: boolean }>, toast(text, kind),
 * lookupMissing(code) → Promise<item|null> (a code not among the loaded
 * items), refreshItems() → Promise<items> }.
 * Returns the controller the page's operations call.
 */
export function mountSaleForm(root, session, deps) {
  const $ = (id) => root.querySelector(`#${id}`);
  const form = $('saleForm');
  const toast = deps.toast ?? (() => {});
  const s = {
    mode: 'single',
    lines: [],
    items: session.items ?? [],
    priceMap: buildPriceMap(session.items ?? []),
    customers: session.customers ?? [],
    allowed: session.allowed !== false,
    busy: false,
  };

  // ---- items ----------------------------------------------------------------
  const singlePicker = createItemPicker({
    input: $('saleProduct'), list: $('saleProductList'), getItems: () => s.items, onChoose: () => onProductChange(),
  });
  const cartPicker = createItemPicker({ input: $('cartProduct'), list: $('cartProductList'), getItems: () => s.items });
  // The code index is built while the seller looks at the fresh form, so the
  // first scan does not pay for it.
  const indexSoon = () => {
    const list = s.items;
    const build = () => { if (root.isConnected) barcodeIndex(list); };
    if (typeof requestIdleCallback === 'function') requestIdleCallback(build, { timeout: 1000 });
    else setTimeout(build, 0);
  };
  function setItems(items) {
    const kept = singlePicker.value();
    s.items = Array.isArray(items) ? items : [];
    s.priceMap = buildPriceMap(s.items);
    indexSoon();
    if (kept && !s.priceMap.has(kept)) singlePicker.clear();
    singlePicker.redraw();
    cartPicker.redraw();
    onProductChange();
  }

  // ---- single mode ----------------------------------------------------------------
  const chosen = () => s.priceMap.get(singlePicker.value()) ?? null;
  const priceType = () => form.querySelector('input[name="salePriceType"]:checked')?.value ?? 'retail';

  function updateTotal() {
    const entry = chosen();
    if (!entry || priceType() === 'custom') return;
    $('saleAmount').value = fmt.number(singleTotal(unitPrice(entry, priceType()), $('saleQty').value));
  }
  function setSalePriceType(type) {
    const radio = form.querySelector(`input[name="salePriceType"][value="${type}"]`);
    if (radio) radio.checked = true;
    form.querySelectorAll('input[name="salePriceType"]').forEach((r) => r.closest('.orv-choice')?.classList.toggle('orv-choice-active', r.checked));
    const amount = $('saleAmount');
    amount.readOnly = type !== 'custom';
    if (type === 'custom') {
      amount.focus();
      amount.select();
    } else updateTotal();
  }
  function onProductChange() {
    const entry = chosen();
    $('salePricing').classList.toggle('hidden', !entry);
    if (!entry) {
      $('saleAmount').readOnly = false;
      return;
    }
    $('saleRetailPrice').textContent = fmt.currency(entry.retail);
    $('saleWholesalePrice').textContent = fmt.currency(entry.wholesale);
    const hint = $('saleStockHint');
    if (entry.item_type === 'service') {
      hint.textContent = t('pos_service_hint', 'Service Offering · Unlimited Availability');
      hint.classList.remove('text-red-700');
    } else {
      hint.textContent = t('pos_stock_hint', 'Physical Stock: {count} units available', { count: fmt.number(entry.quantity) });
      hint.classList.toggle('text-red-700', entry.quantity <= LOW_STOCK);
    }
    setSalePriceType('retail');
  }

  // ---- basket ------------------------------------------------------------------------
  function apply(result, notice = result.notice) {
    s.lines = result.lines;
    if (notice) toast(notice.text, notice.kind);
    renderBasket();
  }
  function addSaleCartItem(productId, qty = 1) {
    apply(addItem(s.lines, s.priceMap.get(String(productId)), qty));
  }

  function lineRow(line) {
    const product = line.item_type !== 'service';
    const stock = product ? el('span', {
      className: line.availableStock <= LOW_STOCK ? 'text-red-700' : 'text-slate-600',
      text: ` (${t('pos_in_stock', '{count} in stock', { count: line.availableStock })})`,
    }) : null;
    const qty = el('input', {
      className: 'orv-input w-20 text-center',
      attrs: { type: 'text', inputmode: 'decimal', value: String(line.qty), 'aria-label': t('pos_line_qty', 'Quantity of {name}', { name: line.name }), 'data-line-qty': '' },
    });
    const minus = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text: '−', attrs: { type: 'button', 'aria-label': t('pos_line_less', 'One less {name}', { name: line.name }), 'data-line-step': '-1' } });
    const plus = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text: '+', attrs: { type: 'button', 'aria-label': t('pos_line_more', 'One more {name}', { name: line.name }), 'data-line-step': '1' } });
    const type = el('select', { className: 'orv-input w-auto', attrs: { 'aria-label': t('pos_line_price_type', 'Price of {name}', { name: line.name }), 'data-line-type': '' } });
    type.append(
      el('option', { text: `${t('retail', 'Retail')} (${fmt.number(line.retailPrice)})`, attrs: { value: 'retail' } }),
      el('option', { text: `${t('wholesale', 'Wholesale')} (${fmt.number(line.wholesalePrice)})`, attrs: { value: 'wholesale' } }),
      el('option', { text: t('pos_custom', 'Custom'), attrs: { value: 'custom' } }),
    );
    type.value = line.price_type;
    const price = el('input', {
      className: 'orv-input w-28 text-right',
      attrs: { type: 'text', inputmode: 'decimal', value: String(line.unitPrice), 'aria-label': t('pos_line_unit_price', 'Unit price of {name}', { name: line.name }), 'data-line-price': '' },
    });
    const remove = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm text-red-700', text: t('remove', 'Remove'), attrs: { type: 'button', 'aria-label': t('pos_line_remove', 'Remove {name}', { name: line.name }), 'data-line-remove': '' } });
    const over = product && line.qty > line.availableStock
      ? el('p', { className: 'text-sm text-red-700', attrs: { role: 'alert' }, text: t('pos_line_over', 'Requested qty ({qty}) exceeds available stock ({stock})', { qty: line.qty, stock: line.availableStock }) })
      : null;
    return el('li', {
      className: 'orv-card p-3 flex flex-wrap items-center gap-2',
      attrs: { 'data-cart-line': line.productId },
      children: [
        // the name keeps room for a few words; on a narrow screen the controls wrap below it
        el('div', { className: 'min-w-[12rem] flex-1 basis-48', children: [
          el('div', { className: 'font-semibold break-words', text: line.name }),
          el('div', { className: 'text-sm text-slate-600', children: [el('span', { text: product ? t('pos_product', 'Product') : t('inv_service', 'Service') }), stock] }),
          over,
        ] }),
        el('div', { className: 'flex items-center gap-1', children: [minus, qty, plus] }),
        type, price,
        el('strong', { className: 'w-28 text-right', text: fmt.currency(line.subtotal), attrs: { 'data-line-subtotal': '' } }),
        remove,
      ],
    });
  }

  function submitText() {
    if (s.mode !== 'cart') return variant(s.allowed).submit;
    const { count, total } = summary(s.lines);
    return count
      ? t('pos_record_batch_summary', 'Record Batch Sale ({items} • {total})', { items: linesText(count), total: fmt.currency(total) })
      : t('pos_record_batch', 'Record Batch Sale');
  }

  const drawnRows = new WeakMap();
  function renderBasket() {
    const { count, units, total } = summary(s.lines);
    const box = $('saleCartLines');
    if (!count) {
      box.replaceChildren(el('div', { className: 'orv-card text-center', children: [
        el('p', { className: 'font-semibold', text: t('pos_basket_empty', 'Your Basket is Empty') }),
        el('p', { className: 'text-sm text-slate-600', text: t('pos_basket_empty_hint', 'Scan product barcodes or use the selector above to add items to this batch sale.') }),
      ] }));
    } else {
      // A line's row is drawn again only when the line changed (the rules
      // return a new object for a changed line and keep the others), so a
      // scan into a long basket draws one row.
      let list = box.querySelector('ul[data-basket]');
      if (!list) {
        list = el('ul', { className: 'space-y-2', attrs: { 'aria-label': t('pos_basket', 'Basket'), 'data-basket': '' } });
        box.replaceChildren(list);
      }
      const rows = s.lines.map((line) => {
        let row = drawnRows.get(line);
        if (!row) { row = lineRow(line); drawnRows.set(line, row); }
        return row;
      });
      if (rows.length !== list.children.length || rows.some((r, i) => list.children[i] !== r)) list.replaceChildren(...rows);
    }
    $('saleCartTotal').textContent = fmt.currency(total);
    $('saleCartCounts').textContent = countsText(count, units);
    const badge = $('saleCartCount');
    badge.textContent = String(count);
    badge.classList.toggle('hidden', count === 0);
    // a basket with lines is work in progress: the page must not reload under it
    $('saleForm')?.toggleAttribute('data-holds-input', count > 0);
    if (!s.busy) $('saleSubmit').textContent = submitText();
  }

  // ---- modes -----------------------------------------------------------------------------
  function setSaleMode(mode) {
    s.mode = mode === 'cart' ? 'cart' : 'single';
    const cart = s.mode === 'cart';
    $('saleSinglePanel').hidden = cart;
    $('saleCartPanel').hidden = !cart;
    for (const [id, on] of [['saleModeSingle', !cart], ['saleModeCart', cart]]) {
      const tab = $(id);
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
      tab.classList.toggle('orv-choice-active', on);
    }
    $('saleModeHelp').textContent = cart
      ? t('pos_help_cart', 'Record multiple items in a single transaction & receipt')
      : t('pos_help_single', 'Quick 1-click single product record');
    if (cart) renderBasket();
    else $('saleSubmit').textContent = submitText();
  }

  // ---- customer picker --------------------------------------------------------------------
  const customerInput = $('saleCustomer');
  const customerList = $('saleCustomerList');
  let closeTimer = null;
  function toggleSaleCustomerDropdown(open) {
    clearTimeout(closeTimer);
    customerList.classList.toggle('hidden', !open);
    customerInput.setAttribute('aria-expanded', String(!!open));
  }
  function filterSaleCustomers(text) {
    const shown = pickerEntries(s.customers, text);
    customerList.replaceChildren(...shown.map(({ name, id }, i) => el('li', {
      className: 'cursor-pointer px-3 py-2 text-sm hover:bg-slate-100 dark:hover:bg-slate-700',
      text: name,
      attrs: { role: 'option', id: `saleCustomerOption${i}`, 'data-customer': name, 'data-customer-id': id ?? '', 'aria-selected': 'false' },
    })));
    customerInput.removeAttribute('aria-activedescendant');
    toggleSaleCustomerDropdown(true);
  }
  function selectSaleCustomer(name, id = '') {
    customerInput.value = name;
    customerInput.dataset.customerId = id;
    customerInput.removeAttribute('aria-activedescendant');
    closeTimer = setTimeout(() => toggleSaleCustomerDropdown(false), 200);
  }
  /** Arrow keys walk the open list; returns the option now active. */
  function moveCustomerChoice(step) {
    if (customerList.classList.contains('hidden')) filterSaleCustomers(customerInput.value);
    const options = [...customerList.querySelectorAll('[role="option"]')];
    if (!options.length) return null;
    const now = options.findIndex((o) => o.id === customerInput.getAttribute('aria-activedescendant'));
    const next = options[(now + step + options.length + (now < 0 && step < 0 ? 1 : 0)) % options.length];
    options.forEach((o) => {
      o.setAttribute('aria-selected', String(o === next));
      o.classList.toggle('bg-slate-100', o === next);
    });
    customerInput.setAttribute('aria-activedescendant', next.id);
    next.scrollIntoView?.({ block: 'nearest' });
    return next;
  }

  // ---- barcode -------------------------------------------------------------------------------
  async function handleBarcodeScan(code) {
    const text = String(code ?? '').trim();
    if (!text) return null;
    try {
      let item = findByCode(s.items, text);
      if (!item && deps.lookupMissing) {
        item = await deps.lookupMissing(text);
        if (item) {
          // An item beyond the loaded list joins it (and the price map) for this sale.
          if (!s.priceMap.has(String(item.id))) setItems([...s.items, item]);
        }
      }
      if (!item) {
        toast(t('pos_code_not_found', 'No catalog product found for SKU / Barcode: "{code}"', { code: text }), 'warning');
        return null;
      }
      const price = fmt.currency(retailPriceOf(item));
      if (s.mode === 'cart') {
        const field = $('cartBarcode');
        // One message per scan: the basket's refusal (sold out, at its
        // stock) as it is, a line added or raised as the scan's own
        // confirmation with the price.
        const result = addItem(s.lines, s.priceMap.get(String(item.id)), 1);
        const added = result.notice?.kind === 'success';
        apply(result, added ? { text: t('pos_scan_added', '✓ Added to Cart: {name} ({price})', { name: item.name, price }), kind: 'success' } : result.notice);
        field.value = '';
        cartReader.reset();
        field.focus();
      } else {
        singlePicker.choose(item);
        $('saleBarcode').value = item.sku || text;
        toast(t('pos_scan_matched', '✓ Product Matched: {name} · {price}', { name: item.name, price }), 'success');
        updateTotal();
        $('saleQty').focus();
      }
      return item;
    } catch (err) {
      toast(t('pos_scan_error', 'Error matching barcode: {error}', { error: err?.message ?? err }), 'error');
      return null;
    }
  }
  const singleReader = createCodeReader({ onCode: handleBarcodeScan });
  const cartReader = createCodeReader({ onCode: handleBarcodeScan });

  // ---- submit ---------------------------------------------------------------------------------
  function setBusy(busy) {
    s.busy = busy;
    const button = $('saleSubmit');
    button.disabled = busy;
    if (busy) button.setAttribute('aria-busy', 'true');
    else button.removeAttribute('aria-busy');
    button.textContent = busy ? t('pos_saving', 'Saving…') : submitText();
  }
  async function handleAddSale(event) {
    event?.preventDefault?.();
    if (s.busy) return;
    clearFieldErrors(form);
    const customer = customerInput.value;
    const typed = s.mode === 'cart'
      ? basketDraft(s.lines, { customer, payment: $('cartPayment').value })
      : singleDraft({
        entry: chosen(), amountText: $('saleAmount').value, qtyText: $('saleQty').value,
        priceType: chosen() ? priceType() : 'custom', payment: $('salePayment').value, customer,
      });
    const built = typed.error ? typed : withCreditCustomer(typed.draft, s.customers, customer, customerInput.dataset.customerId,
      t('pos_credit_needs_customer', 'Choose a customer from the list to sell on credit'));
    if (built.error) {
      const kind = built.kind ?? 'warning';
      toast(built.error, kind);
      showFieldError(s.mode === 'cart' ? $('cartBarcode') : $('saleAmount'), built.error);
      return;
    }
    setBusy(true);
    let outcome = { done: false };
    try {
      outcome = await deps.submit(built.draft) ?? { done: false };
    } finally {
      if (!outcome.done && root.isConnected) setBusy(false);
    }
  }

  /** The basket index of the line a control belongs to (rows carry their item's id). */
  function lineIndexOf(node) {
    const id = node.closest('[data-cart-line]')?.getAttribute('data-cart-line');
    return s.lines.findIndex((l) => l.productId === id);
  }

  // ---- wiring (one place) -------------------------------------------------------------------------
  form.addEventListener('submit', handleAddSale);
  wireTabKeys(form.querySelector('[role="tablist"]'), (tab) => setSaleMode(tab.dataset.saleMode));
  form.addEventListener('click', (e) => {
    const target = e.target.closest?.('button, li[data-customer]');
    if (!target) return;
    if (target.dataset.saleMode) setSaleMode(target.dataset.saleMode);
    else if (target.id === 'cartAdd') addSaleCartItemFromQuickBar();
    else if (target.dataset.openCamera) void deps.openCamera?.((code) => handleBarcodeScan(code));
    else if (target.id === 'saleRefresh') refreshSaleProducts();
    else if (target.id === 'cartClear') apply(clearBasket());
    else if (target.dataset.lineStep) {
      const i = lineIndexOf(target);
      if (s.lines[i]) apply(setQuantity(s.lines, i, s.lines[i].qty + Number(target.dataset.lineStep)));
    } else if (target.dataset.lineRemove !== undefined) apply(removeLine(s.lines, lineIndexOf(target)));
    else if (target.dataset.customer !== undefined) selectSaleCustomer(target.dataset.customer, target.dataset.customerId);
  });
  form.addEventListener('change', (e) => {
    const t0 = e.target;
    if (t0.name === 'salePriceType') setSalePriceType(t0.value);
    else if (t0.dataset.lineQty !== undefined) apply(setQuantity(s.lines, lineIndexOf(t0), t0.value));
    else if (t0.dataset.lineType !== undefined) {
      const i = lineIndexOf(t0);
      if (t0.value === 'custom') apply(setCustomPrice(s.lines, i, s.lines[i]?.unitPrice));
      else apply(setPriceType(s.lines, i, t0.value));
    } else if (t0.dataset.linePrice !== undefined) apply(setCustomPrice(s.lines, lineIndexOf(t0), t0.value));
  });
  form.addEventListener('input', (e) => {
    const t0 = e.target;
    if (t0.id === 'saleQty') updateTotal();
    else if (t0.id === 'saleBarcode') singleReader.input(t0.value);
    else if (t0.id === 'cartBarcode') cartReader.input(t0.value);
    else if (t0.id === 'saleCustomer') filterSaleCustomers(t0.value);
  });
  form.addEventListener('keydown', (e) => {
    if (e.target.id === 'saleCustomer' && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      moveCustomerChoice(e.key === 'ArrowDown' ? 1 : -1);
      return;
    }
    if (e.target.id === 'saleCustomer' && e.key === 'Escape' && !customerList.classList.contains('hidden')) {
      e.preventDefault();
      e.stopPropagation();
      toggleSaleCustomerDropdown(false);
      return;
    }
    if (e.key !== 'Enter') return;
    const t0 = e.target;
    // A scanner ends its code with Enter: that is a lookup, never a submit.
    if (t0.id === 'saleBarcode') { e.preventDefault(); singleReader.enter(t0.value); }
    else if (t0.id === 'cartBarcode') { e.preventDefault(); cartReader.enter(t0.value); }
    else if (t0.id === 'saleCustomer') {
      e.preventDefault();
      const active = customerInput.getAttribute('aria-activedescendant');
      const option = active && !customerList.classList.contains('hidden') ? root.querySelector(`#${active}`) : null;
      if (option) selectSaleCustomer(option.dataset.customer, option.dataset.customerId);
      else toggleSaleCustomerDropdown(false);
    }
    else if (t0.id === 'cartQty') { e.preventDefault(); addSaleCartItemFromQuickBar(); }
    else if (t0.id === 'saleProduct' || t0.id === 'cartProduct') e.preventDefault();
  });
  customerInput.addEventListener('focus', () => filterSaleCustomers(''));
  const outside = (e) => {
    if (!root.isConnected) { document.removeEventListener('click', outside); return; }
    if (!$('saleCustomerPicker').contains(e.target)) toggleSaleCustomerDropdown(false);
  };
  document.addEventListener('click', outside);

  function addSaleCartItemFromQuickBar() {
    const id = cartPicker.value();
    if (!id) {
      toast(t('pos_pick_first', 'Please select a product or service offering'), 'warning');
      return;
    }
    const qty = parseFloat(String($('cartQty').value).replace(/,/g, ''));
    addSaleCartItem(id, Number.isFinite(qty) && qty > 0 ? qty : 1);
    $('cartQty').value = '1';
    cartPicker.clear();
  }

  async function refreshSaleProducts() {
    try {
      const items = await deps.refreshItems();
      setItems(items);
      if (items.length) toast(t('pos_items_refreshed', 'Items refreshed!'), 'success');
      else toast(t('pos_no_items_found', 'No products or services found.'), 'warning');
    } catch (err) {
      toast(t('pos_refresh_failed', 'Failed to refresh: {error}', { error: err?.message ?? err }), 'error');
    }
  }

  setSaleMode('single');
  $('saleAmount').readOnly = false;
  indexSoon();

  return {
    get mode() { return s.mode; },
    get lines() { return s.lines; },
    get priceMap() { return s.priceMap; },
    setSaleMode, addSaleCartItem, addSaleCartItemFromQuickBar, handleBarcodeScan, handleAddSale,
    onSaleProductChange: onProductChange, setSalePriceType, updateSaleTotal: updateTotal,
    updateSaleCartItemQty: (i, v) => apply(setQuantity(s.lines, i, v)),
    updateSaleCartItemPriceType: (i, type) => apply(setPriceType(s.lines, i, type)),
    updateSaleCartItemCustomPrice: (i, v) => apply(setCustomPrice(s.lines, i, v)),
    removeSaleCartItem: (i) => apply(removeLine(s.lines, i)),
    clearSaleCart: () => apply(clearBasket()),
    renderSaleCartTable: renderBasket,
    toggleSaleCustomerDropdown, filterSaleCustomers, selectSaleCustomer, refreshSaleProducts,
    setItems,
  };
}

// The item rows of the quotation and document forms: a row is a name, a
// quantity and a price with a remove button; every change recomputes the
// total through onChange. Rows are built as elements (typed text stays
// text).
import { el, t } from '../../shell/ui/index.js';

/** Adds one item row to `list`; `labels` = { name, qty, price }. */
export function addItemRow(list, { labels, qtyStep = 'any', qtyDefault = '1', onChange }) {
  const n = list.children.length + 1;
  const input = (cls, attrs) => el('input', { className: `orv-input ${cls}`, attrs });
  const name = input('no-number-format', { type: 'text', 'data-item-name': '', placeholder: labels.name, 'aria-label': `${labels.name} ${n}`, autocomplete: 'off' });
  const qty = input('', { type: 'number', min: '0', step: qtyStep, 'data-item-qty': '', value: qtyDefault, 'aria-label': `${labels.qty} ${n}` });
  const price = input('', { type: 'number', min: '0', step: 'any', 'data-item-price': '', placeholder: '0', 'aria-label': `${labels.price} ${n}` });
  const remove = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text: '×', attrs: { type: 'button', 'aria-label': t('doc_remove_item', 'Remove item {n}', { n }) } });
  const row = el('div', { className: 'grid grid-cols-12 gap-2', attrs: { 'data-item-row': '' }, children: [
    el('div', { className: 'col-span-6', children: [name] }),
    el('div', { className: 'col-span-2', children: [qty] }),
    el('div', { className: 'col-span-3', children: [price] }),
    el('div', { className: 'col-span-1 flex items-center', children: [remove] }),
  ] });
  qty.addEventListener('input', onChange);
  price.addEventListener('input', onChange);
  remove.addEventListener('click', () => { row.remove(); onChange(); });
  list.appendChild(row);
  return row;
}

/** The rows as typed: [{ item_name, quantity, unit_price }]. */
export function readItemRows(list) {
  return [...(list?.querySelectorAll('[data-item-row]') ?? [])].map((row) => ({
    item_name: row.querySelector('[data-item-name]')?.value ?? '',
    quantity: row.querySelector('[data-item-qty]')?.value ?? '',
    unit_price: row.querySelector('[data-item-price]')?.value ?? '',
  }));
}

// The multi-item basket as plain data: every operation takes the lines and
// returns the new lines with the notice the seller should see ({ text, kind }
// or null). At most one line per item; a product line never holds more than
// the stock it was made with, a service line takes any quantity.
import { t } from '../../shell/ui/language.js';
import { cents, readDecimal } from './price-map.js';

const notice = (text, kind) => ({ text, kind });
const withSubtotal = (line) => ({ ...line, subtotal: cents(line.unitPrice * line.qty) });
const isProduct = (line) => line.item_type !== 'service';

/** A new line for a price-map entry, at the retail price. */
function newLine(entry, qty) {
  return withSubtotal({
    productId: entry.id,
    name: entry.name,
    item_type: entry.item_type,
    availableStock: entry.quantity,
    price_type: 'retail',
    unitPrice: entry.retail,
    retailPrice: entry.retail,
    wholesalePrice: entry.wholesale,
    qty,
  });
}

/** Adds `qty` units of an item (a price-map entry, or undefined when the id is unknown). */
export function addItem(lines, entry, qty = 1) {
  if (!entry) return { lines, notice: notice(t('pos_item_not_found', 'Item details not found'), 'warning') };
  const want = Number.isFinite(Number(qty)) && Number(qty) > 0 ? Number(qty) : 1;
  const product = entry.item_type !== 'service';
  if (product && entry.quantity <= 0) {
    return { lines, notice: notice(t('pos_item_sold_out', '"{name}" is out of stock (0 available).', { name: entry.name }), 'warning') };
  }
  const at = lines.findIndex((l) => l.productId === entry.id);
  if (at >= 0) {
    const line = lines[at];
    if (isProduct(line) && line.qty >= line.availableStock) {
      return { lines, notice: notice(t('pos_item_at_limit', 'Maximum stock limit reached for {name} ({stock} in stock).', { name: line.name, stock: line.availableStock }), 'warning') };
    }
    const qtyNow = isProduct(line) ? Math.min(line.availableStock, line.qty + want) : line.qty + want;
    const next = lines.slice();
    next[at] = withSubtotal({ ...line, qty: qtyNow });
    return { lines: next, notice: notice(t('pos_item_updated', 'Updated {name} ({qty}x in basket)', { name: line.name, qty: qtyNow }), 'success') };
  }
  const first = product ? Math.min(entry.quantity, Math.max(1, want)) : Math.max(1, want);
  return { lines: [...lines, newLine(entry, first)], notice: notice(t('pos_item_added', 'Added {name} to basket', { name: entry.name }), 'success') };
}

function replaceLine(lines, index, change) {
  if (!lines[index]) return { lines, notice: null };
  const next = lines.slice();
  const { line, notice: n = null } = change(lines[index]);
  next[index] = withSubtotal(line);
  return { lines: next, notice: n };
}

/** The quantity typed into a line (or its minus and plus buttons): at least 1, at most the stock of a product. */
export function setQuantity(lines, index, value) {
  return replaceLine(lines, index, (line) => {
    const qty = Math.max(1, readDecimal(value) ?? 1);
    if (isProduct(line) && qty > line.availableStock) {
      return {
        line: { ...line, qty: Math.max(1, line.availableStock) },
        notice: notice(t('pos_only_units', 'Only {stock} units available for {name}', { stock: line.availableStock, name: line.name }), 'warning'),
      };
    }
    return { line: { ...line, qty } };
  });
}

export function setPriceType(lines, index, type) {
  if (type !== 'retail' && type !== 'wholesale') return { lines, notice: null };
  return replaceLine(lines, index, (line) => ({
    line: { ...line, price_type: type, unitPrice: type === 'wholesale' ? line.wholesalePrice : line.retailPrice },
  }));
}

export function setCustomPrice(lines, index, value) {
  return replaceLine(lines, index, (line) => ({
    line: { ...line, price_type: 'custom', unitPrice: Math.max(0, readDecimal(value) ?? 0) },
  }));
}

export function removeLine(lines, index) {
  const line = lines[index];
  if (!line) return { lines, notice: null };
  return { lines: lines.filter((_, i) => i !== index), notice: notice(t('pos_item_removed', 'Removed {name}', { name: line.name }), 'info') };
}

export function clearBasket() {
  return { lines: [], notice: notice(t('pos_basket_cleared', 'Basket cleared'), 'info') };
}

/** Lines, units and total of the basket. */
export function summary(lines) {
  return {
    count: lines.length,
    units: lines.reduce((n, l) => n + l.qty, 0),
    total: cents(lines.reduce((n, l) => n + l.subtotal, 0)),
  };
}

/** "Insufficient stock: Soap (has 3, requested 4), ..." for product lines above their stock, else null. */
export function stockProblem(lines) {
  const short = lines.filter((l) => isProduct(l) && l.qty > l.availableStock);
  if (!short.length) return null;
  const parts = short.map((l) => t('pos_short_line', '{name} (has {has}, requested {want})', { name: l.name, has: l.availableStock, want: l.qty }));
  return t('pos_short_stock', 'Insufficient stock: {lines}', { lines: parts.join(', ') });
}

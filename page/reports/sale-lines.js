// The goods of a sale as report lines. A sale made at the till carries its
// basket as items text ("2x Soap, 1x Rice"); older or imported sales carry a
// JSON list, or only an item name. Lines from text have no prices of their
// own, so each unit is priced from the sale: unit price = amount ÷ units
// (and cost likewise from the sale's cost_amount), which keeps the lines of
// a sale adding up to the sale.
import { parseItemsText } from '../sales/pos/items-text.js';
import { num } from './text.js';
import { storedLines, saleProfit } from '../data/stored-sale-lines.js';

function fromJson(text) {
  const t = String(text).trim();
  if (!t.startsWith('[') && !t.startsWith('{')) return null;
  try {
    const parsed = JSON.parse(t);
    if (Array.isArray(parsed)) return parsed;
    return parsed && typeof parsed === 'object' ? [parsed] : null;
  } catch {
    return null;
  }
}

function fromListed(items) {
  return items.filter((i) => i && typeof i === 'object').map((i) => ({
    name: String(i.name ?? i.item_name ?? '').trim() || 'Unnamed Product',
    qty: num(i.qty ?? i.quantity) || 1,
    price: num(i.price ?? i.unit_price),
    cost: num(i.cost_price),
    sku: i.sku ?? null,
  }));
}

/** Lines of a sale: [{ name, qty, price, cost, sku }], price and cost per unit. */
export function saleLines(sale, knownNames = []) {
  // the lines the server kept with the sale: each at its own price and cost
  const stored = storedLines(sale);
  if (stored.length) {
    return stored.map((l) => ({ name: l.name, qty: l.qty, price: l.subtotal / l.qty, cost: l.unitCost, sku: null }));
  }
  const items = sale?.items;
  let listed = Array.isArray(items) ? items : (typeof items === 'string' ? fromJson(items) : null);
  let lines;
  if (listed) {
    lines = fromListed(listed);
  } else if (typeof items === 'string' && items.trim()) {
    const parts = parseItemsText(items, [...knownNames, sale?.product_name, sale?.item_name]);
    // A single part without "<n>x" is one product sold `quantity` times.
    if (parts.length === 1 && !/^\d+(?:\.\d+)?x/.test(items.trim())) parts[0].qty = num(sale.quantity) || 1;
    lines = parts.map((p) => ({ name: p.name, qty: p.qty, price: null, cost: null, sku: null }));
  } else {
    const name = sale?.item_name || sale?.product_name;
    lines = name ? [{ name: String(name), qty: num(sale.quantity) || 1, price: null, cost: null, sku: null }] : [];
  }
  const units = lines.reduce((s, l) => s + l.qty, 0);
  const priced = lines.reduce((s, l) => s + l.qty * num(l.price), 0);
  const amount = num(sale?.amount);
  // Lines without their own prices (text, or a list whose prices are all
  // missing) share the sale's amount and cost by units.
  if (units > 0 && (priced === 0 || lines.some((l) => l.price === null))) {
    const unitPrice = amount / units;
    const unitCost = num(sale?.cost_amount) / units;
    for (const l of lines) {
      l.price = unitPrice;
      if (!l.cost) l.cost = unitCost;
    }
  }
  for (const l of lines) {
    l.price = num(l.price);
    l.cost = num(l.cost);
  }
  return lines;
}

/** "Soap (2x), Rice (1x)" as the sales tables show a sale's goods. */
export function linesText(lines, joiner = ', ') {
  return lines.map((l) => `${l.name} (${l.qty}x)`).join(joiner);
}

/** The profit of a period's sales, each by the business's sale profit rule. */
export function grossProfitOf(sales) {
  return (Array.isArray(sales) ? sales : []).reduce((s, sale) => s + saleProfit(sale), 0);
}

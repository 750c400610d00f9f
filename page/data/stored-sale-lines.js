// The lines of a sale as the server keeps them (`sale_items`, read embedded
// with the sale: `select('*, sale_items(*)')`). They carry what the items
// text cannot: each line's exact quantity, price, cost and item type, so a
// receipt opened on another device, a sale's profit, an item's sales and the
// best sellers read figures instead of guessing them from the text.

/** What a sale is read with wherever its lines matter. */
export const SALE_WITH_LINES = '*, sale_items(*)';

const finite = (v) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : null);

/**
 * The stored lines in sale order: [{ productId, name, qty, unitPrice,
 * subtotal, unitCost, cost, itemType }]; an empty list when the sale came
 * without them (older sales, rows from a realtime change).
 */
export function storedLines(sale) {
  const rows = Array.isArray(sale?.sale_items) ? sale.sale_items : [];
  return rows
    .filter((r) => r && finite(r.quantity) !== null && Number(r.quantity) > 0)
    .sort((a, b) => (Number(a.line_no) || 0) - (Number(b.line_no) || 0))
    .map((r) => {
      const qty = Number(r.quantity);
      const unitPrice = finite(r.unit_price) ?? 0;
      const unitCost = finite(r.unit_cost) ?? 0;
      return {
        productId: r.product_id != null ? String(r.product_id) : null,
        name: String(r.name ?? '').trim() || 'Item',
        qty,
        unitPrice,
        subtotal: finite(r.subtotal) ?? unitPrice * qty,
        unitCost,
        cost: finite(r.cost_amount) ?? unitCost * qty,
        itemType: r.item_type === 'service' ? 'service' : 'product',
      };
    });
}

/** Whether the sale itself says what it cost (the server's figures or its stored lines). */
export function hasKnownCost(sale) {
  return finite(sale?.gross_profit) !== null || finite(sale?.cost_amount) !== null || storedLines(sale).length > 0;
}

/**
 * A sale's profit by the business's rule: its `gross_profit` when numeric,
 * else amount − its cost (cost_amount, else the stored lines' cost), not
 * below 0.
 */
export function saleProfit(sale) {
  const gross = finite(sale?.gross_profit);
  if (gross !== null) return gross;
  const amount = finite(sale?.amount) ?? 0;
  const lines = storedLines(sale);
  const cost = finite(sale?.cost_amount) ?? lines.reduce((s, l) => s + l.cost, 0);
  return Math.max(0, amount - cost);
}

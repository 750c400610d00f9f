// How a sale reaches the server: one `create_sale` call that names every
// basket line, so the server lowers each line's stock in the same
// transaction and the client never writes stock figures from its cache.
// Online recording and the offline replay build their parameters here, so a
// replay sends exactly what the first attempt sent.
import { isValidUUID } from './repo-helpers.js';

// A quantity as sold: the exact figure (2.5 kg is 2.5), one unit when unreadable or not positive.
const units = (v) => {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : 1;
};
const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const text = (v) => (v === undefined || v === null || String(v) === '' ? null : v);

/** A moment as an ISO text, or null when there is none to send. */
export function momentOf(v) {
  if (v === undefined || v === null || v === '') return null;
  const t = typeof v === 'number' ? v : Date.parse(String(v));
  return Number.isFinite(t) ? new Date(t).toISOString() : null;
}

/** The basket lines as the server reads them; an empty list for a single-item sale. */
export function cartLines(sale) {
  const lines = Array.isArray(sale?.cart_items) ? sale.cart_items : [];
  return lines.map((l) => ({
    product_id: text(l?.product_id ?? l?.productId),
    name: l?.name ?? null,
    qty: Number.isFinite(Number(l?.qty ?? l?.quantity)) && Number(l?.qty ?? l?.quantity) > 0 ? Number(l?.qty ?? l?.quantity) : 1,
    unit_price: num(l?.unit_price ?? l?.unitPrice),
    price_type: l?.price_type ?? 'retail',
    item_type: l?.item_type ?? 'product',
    subtotal: num(l?.subtotal),
  }));
}

/**
 * The parameters of `create_sale` for a sale draft or a queued record.
 * `p_cart_items` is sent for every basket (even of one line) so the server
 * deducts each line itself. `p_created_at` is the moment the sale was made
 * on this device, so a sale replayed after an outage counts when it happened.
 */
export function createSaleParams(sale, branchId, clientTxId) {
  const lines = cartLines(sale);
  return {
    p_branch_id: branchId ?? sale?.branch_id ?? null,
    p_customer: text(sale?.customer ?? sale?.customer_name),
    p_items: text(sale?.items),
    p_amount: num(sale?.amount),
    p_payment: text(sale?.payment ?? sale?.payment_method) ?? 'cash',
    p_product_id: text(sale?.product_id ?? sale?.productId),
    p_qty: lines.length ? lines.reduce((n, l) => n + l.qty, 0) : units(sale?.qty ?? sale?.quantity),
    p_price_type: text(sale?.price_type) ?? 'retail',
    p_client_tx_id: clientTxId ?? sale?.client_tx_id ?? null,
    p_cart_items: lines.length ? lines : null,
    p_created_at: momentOf(sale?.created_at),
    // a sale on credit names the customer who owes it
    ...(isValidUUID(String(sale?.customer_id ?? '')) ? { p_customer_id: String(sale.customer_id) } : {}),
  };
}

/** The local `sales` row of a sale the server confirmed (or of a queued one). */
export function localSaleRow(sale, { id, branchId, clientTxId, serverRow = null, syncStatus = 'SYNCED' }) {
  return {
    ...(serverRow ?? {}),
    id: serverRow?.id ?? id,
    branch_id: serverRow?.branch_id ?? branchId,
    client_tx_id: clientTxId,
    customer_name: sale?.customer ?? serverRow?.customer ?? null,
    customer: sale?.customer ?? serverRow?.customer ?? null,
    amount: serverRow?.amount != null ? Number(serverRow.amount) : num(sale?.amount),
    payment_method: sale?.payment ?? serverRow?.payment_method ?? 'cash',
    items: sale?.items ?? serverRow?.items ?? null,
    cart_items: Array.isArray(sale?.cart_items) ? sale.cart_items : null,
    product_id: sale?.productId ?? sale?.product_id ?? serverRow?.product_id ?? null,
    quantity: sale?.qty ?? sale?.quantity ?? serverRow?.quantity ?? 1,
    price_type: sale?.price_type ?? serverRow?.price_type ?? 'retail',
    created_at: serverRow?.created_at ?? sale?.created_at ?? new Date().toISOString(),
    sync_status: syncStatus,
  };
}

/**
 * The stock a sale takes from each product line: [{ id, qty }]. Services
 * take none. Used to lower (and, on a final refusal, restore) cached stock.
 */
export function stockLines(sale) {
  const lines = cartLines(sale);
  if (lines.length) {
    return lines.filter((l) => l.product_id && l.item_type !== 'service').map((l) => ({ id: String(l.product_id), qty: l.qty }));
  }
  const pid = text(sale?.productId ?? sale?.product_id);
  if (!pid || sale?.item_type === 'service') return [];
  return [{ id: String(pid), qty: units(sale?.qty ?? sale?.quantity) }];
}

// The arithmetic and choices of the requests views, as pure functions.

/** Requests with the given status; "all" keeps every one. */
export function byStatus(requests, status) {
  const list = Array.isArray(requests) ? requests : [];
  return status === 'all' ? list : list.filter((r) => r?.status === status);
}

export const isPending = (r) => r?.status === 'pending';

/** The card layout of a request on the owner's side. */
export function cardKind(type) {
  return ['sales_add', 'expenses_add', 'till_close_summary', 'restock_request', 'stock_take'].includes(type) ? type : 'other';
}

/** The metadata as an object, whatever was stored. */
export function metaOf(request) {
  const m = request?.metadata;
  if (m && typeof m === 'object' && !Array.isArray(m)) return m;
  if (typeof m === 'string') {
    try { const parsed = JSON.parse(m); return parsed && typeof parsed === 'object' ? parsed : {}; } catch { return {}; }
  }
  return {};
}

/** A variance with its sign: "+" for zero and above. */
export function signed(n) {
  const v = Number(n) || 0;
  return v >= 0 ? `+${v}` : String(v);
}

/** The stock-take rows that differ from the system count. */
export function varianceRows(meta) {
  return (Array.isArray(meta?.items) ? meta.items : []).filter((i) => Number(i?.variance) !== 0 && Number.isFinite(Number(i?.variance)));
}

/**
 * The fields a rejection writes: the status, and the reason only when one
 * was typed (an empty reason stores no response). `undefined` = the prompt
 * was cancelled, and nothing is written.
 */
export function rejectionPatch(reason) {
  if (reason === undefined || reason === null) return null;
  const text = String(reason).trim();
  return text ? { status: 'rejected', admin_response: text } : { status: 'rejected' };
}

/** A request's status as a badge shows it, as [text key, English]. */
export function statusLabel(status) {
  return {
    pending: ['req_status_pending', 'Pending'], approved: ['req_approved', 'Approved'], rejected: ['req_rejected', 'Rejected'],
    resolved: ['req_resolved', 'Resolved'],
  }[status] ?? ['', String(status ?? '')];
}

/** The status line of a request that offers no buttons, as [text key, English]. */
export function decidedLine(status) {
  return {
    approved: ['req_approved', 'Approved'], rejected: ['req_rejected', 'Rejected'], resolved: ['req_resolved', 'Resolved'],
  }[status] ?? ['req_awaiting', 'Awaiting Approval...'];
}

/**
 * The edited stock request: metadata, subject and message as the owner reads
 * them. The form edits only some of the facts; the others the request was
 * filed with (wholesale price, type, unit ...) stay as they were. The sale
 * price edited here is the retail price approval uses.
 */
export function stockRequestEdit(values, money, previous = {}) {
  const qty = Number(values.quantity) || 0;
  const cost = Number(values.cost_price) || 0;
  const threshold = String(values.min_threshold ?? '').trim() === '' ? 10 : Number(values.min_threshold) || 10;
  const name = String(values.name ?? '').trim();
  const supplier = String(values.supplier ?? '').trim();
  const price = Number(values.price) || 0;
  const kept = previous && typeof previous === 'object' && !Array.isArray(previous) ? previous : {};
  return {
    metadata: {
      ...kept,
      name, sku: String(values.sku ?? '').trim(), category: values.category || 'General',
      price, retail_price: price, quantity: qty, min_threshold: threshold, cost_price: cost, supplier,
    },
    subject: `New Stock Request: ${name} (Updated)`,
    message: `Requesting to add ${qty} units of ${name}.Supplier: ${supplier}. Total Cost Basis: ${money(qty * cost)} `,
  };
}

/**
 * What approving the request will perform, line by line, read from the same
 * metadata the server's approval reads (never from the branch's free text):
 * the sale's basket lines, or the new item with its units and prices.
 */
export function approvalLines(request) {
  const m = metaOf(request);
  const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : null; };
  if (request?.type === 'sales_add') {
    const cart = Array.isArray(m.cart_items) && m.cart_items.length ? m.cart_items : null;
    if (cart) {
      return cart.map((l) => ({ name: String(l?.name ?? 'Item'), qty: num(l?.qty ?? l?.quantity) ?? 1, subtotal: num(l?.subtotal) }));
    }
    return [{ name: String(m.items || 'Item'), qty: Math.max(Math.floor(num(m.qty ?? m.quantity) ?? 1), 1), subtotal: num(m.amount) }];
  }
  if (request?.type === 'inventory_add') {
    return [{
      name: String(m.name ?? ''), qty: num(m.quantity) ?? 0, cost: num(m.cost_price) ?? 0,
      retail: num(m.retail_price ?? m.price), wholesale: num(m.wholesale_price) ?? 0, unit: m.unit || null,
      type: m.item_type === 'service' ? 'service' : 'product',
    }];
  }
  return [];
}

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

/** The status line of a request that offers no buttons, as [text key, English]. */
export function decidedLine(status) {
  return {
    approved: ['req_approved', 'Approved'], rejected: ['req_rejected', 'Rejected'], resolved: ['req_resolved', 'Resolved'],
  }[status] ?? ['req_awaiting', 'Awaiting Approval...'];
}

/** The edited stock request: metadata, subject and message as the owner reads them. */
export function stockRequestEdit(values, money) {
  const qty = Number(values.quantity) || 0;
  const cost = Number(values.cost_price) || 0;
  const threshold = String(values.min_threshold ?? '').trim() === '' ? 10 : Number(values.min_threshold) || 10;
  const name = String(values.name ?? '').trim();
  const supplier = String(values.supplier ?? '').trim();
  return {
    metadata: {
      name, sku: String(values.sku ?? '').trim(), category: values.category || 'General',
      price: Number(values.price) || 0, quantity: qty, min_threshold: threshold, cost_price: cost, supplier,
    },
    subject: `New Stock Request: ${name} (Updated)`,
    message: `Requesting to add ${qty} units of ${name}.Supplier: ${supplier}. Total Cost Basis: ${money(qty * cost)} `,
  };
}

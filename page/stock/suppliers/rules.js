// What the supplier and purchase order screens compute, kept apart from the
// screens so it can be checked on its own.

export const PO_STATUSES = ['draft', 'pending', 'approved', 'received', 'cancelled'];

const number = (v) => {
  const n = Number(String(v ?? '').replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : 0;
};

/**
 * The PO's items from the rows typed into the form: a row counts when it has
 * a name and a quantity above 0; the price defaults to 0.
 */
export function poItemsFromRows(rows) {
  return (rows ?? []).map((r) => ({ name: String(r?.name ?? '').trim(), qty: number(r?.qty), price: number(r?.price) }))
    .filter((r) => r.name && r.qty > 0)
    .map((r) => ({ item_name: r.name, quantity: r.qty, unit_price: Math.max(0, r.price), total_price: r.qty * Math.max(0, r.price) }));
}

/** Σ quantity × price over the rows that count. */
export function poTotal(rows) {
  return poItemsFromRows(rows).reduce((sum, i) => sum + i.total_price, 0);
}

/** "PO-" and the last six digits of the time in milliseconds. */
export function poNumber(nowMs = Date.now()) {
  return `PO-${String(Math.floor(nowMs)).slice(-6)}`;
}

/** The supplier name a PO shows: the stored one, else its supplier's, else `fallback`. */
export function poSupplierName(po, fallback) {
  return po?.supplier_name || po?.suppliers?.name || fallback;
}

/** A supplier row from the form: the trimmed fields, empty ones left out as null. */
export function supplierFromForm(values, { withStatus = false } = {}) {
  const text = (k) => String(values?.[k] ?? '').trim() || null;
  const row = { name: text('name'), contact_person: text('contact_person'), phone: text('phone'), email: text('email'), address: text('address') };
  if (withStatus) row.status = values?.status === 'inactive' ? 'inactive' : 'active';
  return row;
}

export const isInactive = (s) => s?.status === 'inactive';

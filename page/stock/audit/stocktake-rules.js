// A stock take's report, apart from the screen: which counts were entered,
// their variances, and the request row that carries them to the owner.
// Quantities never change here; the owner decides on the report.

/** A count typed into a box: a whole number ≥ 0, null when blank, NaN when it is not one. */
export function countOf(text) {
  const s = String(text ?? '').trim();
  if (!s) return null;
  return /^\d+$/.test(s) ? Number(s) : Number.NaN;
}

/** "+n" for n ≥ 0, "-n" below. */
export const signed = (n) => (n >= 0 ? `+${n}` : String(n));

/**
 * Entries of the counted items: `counts` maps an item id to the typed text.
 * Blank boxes are left out (a 0 is a count). Raises with `key` 'none' when
 * nothing was counted and 'bad' (with the item) when a box holds no whole number.
 */
export function stockTakeEntries(items, counts) {
  const entries = [];
  for (const item of items ?? []) {
    const physical = countOf(counts.get(String(item.id)));
    if (physical === null) continue;
    if (Number.isNaN(physical)) throw Object.assign(new Error('not a whole number'), { key: 'bad', item });
    const system = Math.round(Number(item.quantity) || 0);
    entries.push({ id: String(item.id), name: String(item.name ?? ''), system_qty: system, physical_qty: physical, variance: physical - system });
  }
  if (!entries.length) throw Object.assign(new Error('nothing counted'), { key: 'none' });
  return entries;
}

/** The `requests` row of a stock take; `t` gives the texts, `now` the time. */
export function stockTakeRequest(entries, { branchId, ownerId, t, now = new Date(), locale = 'en-US' }) {
  const varied = entries.filter((e) => e.variance !== 0);
  const day = now.toLocaleDateString(locale, { weekday: 'short', month: 'short', day: 'numeric' });
  const lines = [
    `${t('items_counted', 'Items Counted')}: ${entries.length}`,
    `${t('items_with_variance', 'Items with Variance')}: ${varied.length}`,
    '',
    ...varied.map((e) => `${e.name}: system=${e.system_qty} physical=${e.physical_qty} (${signed(e.variance)})`),
  ];
  return {
    branch_id: branchId,
    owner_id: ownerId,
    type: 'stock_take',
    status: 'pending',
    subject: `${t('stock_take', 'Stock Take')} — ${day}`,
    message: lines.join('\n'),
    metadata: { items: entries, total_counted: entries.length, items_with_variance: varied.length, date: now.toISOString() },
  };
}

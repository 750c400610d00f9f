// Finding an item by a scanned or typed code. The index is built once per
// item list (kept beside the list object, so a refreshed list gets a new
// one) and answers each code from a Map, instead of reading and scanning
// the branch's items for every keystroke.

const indexes = new WeakMap();
const codeKey = (v) => String(v ?? '').trim().toLowerCase();

function buildIndex(items) {
  const index = new Map();
  for (const item of items) {
    // The first item of the list that carries a code keeps it, as a scan of
    // the list in order would find it.
    for (const code of [item?.sku, item?.barcode, item?.name]) {
      const key = codeKey(code);
      if (key && !index.has(key)) index.set(key, item);
    }
  }
  return index;
}

/** The index of an item list (built on first use). */
export function barcodeIndex(items) {
  const list = Array.isArray(items) ? items : [];
  let index = indexes.get(list);
  if (!index) {
    index = buildIndex(list);
    indexes.set(list, index);
  }
  return index;
}

/** The first item whose SKU, barcode or name equals the code (trimmed, any case), or null. */
export function findByCode(items, code) {
  const key = codeKey(code);
  if (!key) return null;
  return barcodeIndex(items).get(key) ?? null;
}

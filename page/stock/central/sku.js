// A code for an item saved without one: CAT-NAM-<4 digits>, from the first
// three letters of category and name. The shared generator of the
// spreadsheet import replaces this once it is in place.
export function localSku(category, name) {
  const part = (s, fallback) => (String(s ?? '').toUpperCase().replace(/[^A-Z0-9]/g, '').slice(0, 3) || fallback);
  const n = String(Math.floor(Math.random() * 10000)).padStart(4, '0');
  return `${part(category, 'GEN')}-${part(name, 'ITM')}-${n}`;
}

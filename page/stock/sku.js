// Item codes. A generated SKU reads CCC-NNN-DDDD: three letters or digits of
// the category, three of the name, four digits. The digits come from a seed
// when the caller has one (an import numbers its rows, so a re-import of the
// same file gives the same codes and finds the items it made before), else
// they are random.

function block(text, fallback) {
  const source = String(text ?? '').trim() || fallback;
  return source.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, 3).padEnd(3, 'X');
}

function digitsOf(seed) {
  if (seed === undefined || seed === null) return null;
  const digits = String(seed).replace(/\D/g, '');
  if (!digits) return null;
  return digits.length >= 4 ? digits.slice(-4) : digits.padStart(4, '0');
}

/** The SKU for an item of `category` named `name`; `random` is a 0 ≤ x < 1 source. */
export function generateAutoSKU(category, name, seed, random = Math.random) {
  const tail = digitsOf(seed) ?? String(1000 + Math.floor(random() * 9000));
  return `${block(category, 'GEN')}-${block(name, 'ITM')}-${tail}`;
}

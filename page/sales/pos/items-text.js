// The items text of a sale: one "<qty>x <name>" per line joined by ", "
// ("2x Soap, 1x Rice"), or "Custom Item" for an amount typed without an
// item. The register, the sale details and the receipt read it back with
// parseItemsText, so both directions live here.

export const CUSTOM_ITEM = 'Custom Item';

/** A quantity as the text shows it: 2 → "2", 1.5 → "1.5"; anything unreadable counts as 1. */
export function quantityText(qty) {
  const n = Number(qty);
  return Number.isFinite(n) && n > 0 ? String(n) : '1';
}

export function lineText(qty, name) {
  return `${quantityText(qty)}x ${String(name ?? '').trim() || 'Item'}`;
}

/** Items text of a basket, in basket order. */
export function basketItemsText(lines) {
  return (Array.isArray(lines) ? lines : []).map((l) => lineText(l.qty, l.name)).join(', ');
}

/** Items text of a single-item sale: the item with its quantity, or "Custom Item" without one. */
export function singleItemsText(name, qty) {
  return name ? lineText(qty, name) : CUSTOM_ITEM;
}

// "<digits>[.<digits>]x" at the start of a part, spaces after the x skipped.
const LEADING_QTY = /^(\d+(?:\.\d+)?)x\s*(.*)$/;

/** One part of an items text: { qty, name }; without a leading quantity it is one unit of the whole part. */
export function parseItemPart(part) {
  const text = String(part ?? '').trim();
  const m = LEADING_QTY.exec(text);
  if (m && m[2]) return { qty: Number(m[1]), name: m[2].trim() };
  return { qty: 1, name: text };
}

/**
 * The lines of an items text: split at commas, parts trimmed, empty parts
 * dropped. A name that holds a comma itself ("Salt, 500g") is kept whole
 * when it is one of `knownNames` (the catalogue's names, the sale's own
 * product name): the longest known name wins.
 */
export function parseItemsText(text, knownNames = []) {
  const parts = String(text ?? '').split(',').map((p) => p.trim()).filter(Boolean);
  const known = new Set((knownNames ?? []).map((n) => String(n ?? '').trim().toLowerCase()).filter((n) => n.includes(',')));
  const lines = [];
  for (let i = 0; i < parts.length; i += 1) {
    let end = i;
    if (known.size) {
      for (let j = parts.length - 1; j > i; j -= 1) {
        if (known.has(parseItemPart(parts.slice(i, j + 1).join(', ')).name.toLowerCase())) { end = j; break; }
      }
    }
    lines.push(parseItemPart(parts.slice(i, end + 1).join(', ')));
    i = end;
  }
  return lines;
}

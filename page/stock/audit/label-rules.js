// Names around a bar-code image: its file name, its caption, and a caption
// cut to the image's width.

/** The image's file name: SKU, "_", the name as a short slug (or "barcode"), ".png". */
export function barcodeFileName(sku, name) {
  const slug = String(name ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '_').slice(0, 20) || 'barcode';
  return `${String(sku).replace(/[\\/:*?"<>|\s]+/g, '_')}_${slug}.png`;
}

/** The caption under the bars: none for an empty name or the placeholder "product". */
export function captionOf(name) {
  const text = String(name ?? '').trim();
  return !text || text.toLowerCase() === 'product' ? '' : text;
}

/** `text` shortened with "..." until `fits(text)`; never below four characters. */
export function shorten(text, fits) {
  let out = String(text);
  if (fits(out)) return out;
  while (out.length > 4 && !fits(`${out}...`)) out = out.slice(0, -1);
  return `${out}...`;
}

// Safe markup building. Everything that comes from data is escaped; markup
// that the kit itself produced is marked trusted with raw().

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;', '`': '&#96;' };

export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"'`]/g, (ch) => ESCAPES[ch]);
}

class TrustedHtml {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

/** Marks kit-made markup as safe to insert unescaped into html``. */
export function raw(text) {
  return new TrustedHtml(String(text ?? ''));
}

function interpolate(value) {
  if (value instanceof TrustedHtml) return value.text;
  if (Array.isArray(value)) return value.map(interpolate).join('');
  return escapeHtml(value);
}

/**
 * Tagged template that escapes every interpolated value unless it is raw()
 * or the result of another html`` call. Returns a string-like trusted value.
 */
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += interpolate(values[i]) + strings[i + 1];
  return new TrustedHtml(out);
}

/** document.createElement with class, attributes and text content. */
export function el(tag, { className, text, attrs, children } = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (attrs) for (const [k, v] of Object.entries(attrs)) if (v !== undefined && v !== null && v !== false) node.setAttribute(k, v === true ? '' : String(v));
  if (children) for (const c of children) if (c) node.append(c);
  return node;
}

/** Session storage that never throws (private mode, disabled storage). */
export const runStore = {
  get(key) {
    try { return sessionStorage.getItem(key); } catch { return null; }
  },
  set(key, value) {
    try { sessionStorage.setItem(key, value); } catch { /* storage unavailable */ }
  },
  remove(key) {
    try { sessionStorage.removeItem(key); } catch { /* storage unavailable */ }
  },
};

/** Persistent key-value store that never throws. */
export const keepStore = {
  get(key) {
    try { return localStorage.getItem(key); } catch { return null; }
  },
  set(key, value) {
    try { localStorage.setItem(key, value); } catch { /* storage unavailable */ }
  },
};

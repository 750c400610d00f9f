// Small builders shared by the owner's and the branch's settings forms:
// labelled fields, selects, time selects and the save indicator.
import { el, t } from '../../shell/ui/index.js';
import { timeOptions } from '../../shell/ui/select.js';

/** A labelled control; `control` carries the id the label points at. */
export function field(label, control, hint) {
  return el('div', { className: 'space-y-1', children: [
    el('label', { className: 'orv-label', text: label, attrs: { for: control.id } }),
    control,
    hint ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: hint }) : null,
  ] });
}

export function input(id, value, { col, inv, type = 'text', readOnly = false, placeholder } = {}) {
  const node = el('input', { className: 'orv-input no-number-format', attrs: {
    id, type, placeholder, 'data-col': col, 'data-inv': inv, readonly: readOnly || undefined, autocomplete: 'off',
  } });
  node.value = value === undefined || value === null ? '' : String(value);
  return node;
}

export function textarea(id, value, { col, inv, maxLength } = {}) {
  const node = el('textarea', { className: 'orv-input', attrs: { id, 'data-col': col, 'data-inv': inv, maxlength: maxLength, rows: 3 } });
  node.value = value ?? '';
  return node;
}

/** options: [[value, label]] */
export function select(id, options, value, { col, inv } = {}) {
  const node = el('select', { className: 'orv-input', attrs: { id, 'data-col': col, 'data-inv': inv } });
  for (const [v, label] of options) {
    const o = el('option', { text: label, attrs: { value: v } });
    if (String(v) === String(value ?? '')) o.selected = true;
    node.append(o);
  }
  return node;
}

/** A time select from 04:00 to 23:45 in 15-minute steps. */
export function timeSelect(id, value, attrs = {}) {
  return select(id, timeOptions({ interval: 15, startHour: 4, endHour: 23 }).map((o) => [o.value, o.label]), value, attrs);
}

export function card(title, children, attrs) {
  return el('section', { className: 'orv-card space-y-4', attrs, children: [el('h3', { className: 'orv-card-title', text: title }), ...children] });
}

export const grid = (children) => el('div', { className: 'grid gap-4 md:grid-cols-2', children });

/** The "Saving..." / "Saved!" / "Failed" indicator. */
export function saveIndicator(id) {
  return el('span', { className: 'text-sm font-semibold text-slate-600 dark:text-slate-300', attrs: { id, role: 'status', 'aria-live': 'polite' } });
}

export function showSaveState(id, key) {
  const node = document.getElementById(id);
  if (!node) return;
  const texts = { saving: t('set_saving', 'Saving...'), saved: t('set_saved', 'Saved!'), failed: t('set_failed', 'Failed') };
  node.textContent = texts[key] ?? '';
  node.dataset.saveState = key;
}

// The tag dialog of lists: a text box with "Add" (Enter adds too),
// suggestion buttons, and for one record its current tags, each removable.
// The caller does the writing (onAdd, onRemove) and may redraw the dialog
// with new tags; closing calls onClose once. bulkTagDialog is its use for a
// list's selection: one tag for every selected record.
import { el } from './dom.js';
import { iconElement } from './icons.js';
import { t } from './language.js';
import { trapFocus } from './focus-trap.js';
import { showToast } from './toast.js';

let open = null;

/** Closes the tag dialog when one is open. */
function closeTagDialog() {
  open?.close();
}

/**
 * @param title        dialog title (text)
 * @param tags         current tags [{ id, tag }] or null when not shown (bulk mode)
 * @param suggestions  texts offered as one-click tags
 * @param onAdd(tag)   async; answer false to keep the dialog open without clearing
 * @param onRemove(row) async
 * @param onClose()    after the dialog has gone
 * Returns { close(), setTags(tags) }.
 */
export function openTagDialog({ title, tags = null, suggestions = [], onAdd, onRemove, onClose } = {}) {
  closeTagDialog();
  const titleId = 'orvTagDialogTitle';
  const overlay = el('div', { className: 'orv-dialog-overlay', attrs: { 'data-tag-dialog': '' } });
  const box = el('div', { className: 'orv-dialog-box w-full max-w-md', attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': titleId } });
  const head = el('div', { className: 'orv-dialog-head' });
  const badge = el('span', { className: 'orv-dialog-icon orv-tone-blue' });
  badge.append(iconElement('tag', 'w-5 h-5'));
  const closeX = el('button', { className: 'orv-dialog-x', attrs: { type: 'button', 'aria-label': t('btn_close', 'Close') } });
  closeX.append(iconElement('x', 'w-4 h-4'));
  head.append(badge, el('h3', { className: 'orv-dialog-title', text: title, attrs: { id: titleId } }), closeX);

  const input = el('input', { className: 'orv-input no-number-format', attrs: { type: 'text', maxlength: '40', autocomplete: 'off', placeholder: t('tag_new_placeholder', 'New tag name...'), 'aria-label': t('tag_new_label', 'New tag') } });
  const addBtn = el('button', { className: 'orv-btn orv-btn-primary', text: t('tag_add', 'Add'), attrs: { type: 'button', 'data-tag-add': '' } });
  const entry = el('div', { className: 'mt-4 flex gap-2', children: [input, addBtn] });
  const current = el('ul', { className: 'mt-4 flex flex-wrap gap-2', attrs: { 'aria-label': t('tag_current', 'Current tags') } });
  const hints = el('div', { className: 'mt-4 flex flex-wrap gap-2' });
  for (const s of suggestions) {
    const b = el('button', { className: 'orv-badge orv-badge-slate cursor-pointer', text: `+ ${s}`, attrs: { type: 'button', 'data-tag-suggestion': s } });
    b.addEventListener('click', () => { input.value = s; void add(); });
    hints.append(b);
  }
  const done = el('button', { className: 'orv-btn orv-btn-ghost', text: t('done', 'Done'), attrs: { type: 'button' } });
  box.append(head, entry, current, el('p', { className: 'mt-4 text-xs font-semibold text-slate-600 dark:text-slate-300', text: t('tag_suggestions', 'Suggestions') }), hints,
    el('div', { className: 'orv-dialog-actions', children: [done] }));
  overlay.append(box);
  document.body.append(overlay);

  function setTags(list) {
    current.replaceChildren();
    if (!Array.isArray(list)) { current.hidden = true; return; }
    current.hidden = false;
    if (!list.length) current.append(el('li', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('tag_none', 'No tags yet') }));
    for (const row of list) {
      const remove = el('button', { className: 'ml-1', attrs: { type: 'button', 'aria-label': t('tag_remove', 'Remove tag {tag}', { tag: row.tag }) } });
      remove.append(iconElement('x', 'w-3 h-3'));
      remove.addEventListener('click', async () => { remove.disabled = true; await onRemove?.(row); });
      current.append(el('li', { className: 'orv-badge orv-badge-blue', children: [el('span', { text: `#${row.tag}` }), remove] }));
    }
  }

  let busy = false;
  async function add() {
    const text = input.value.trim();
    if (!text || busy) return;
    busy = true;
    addBtn.disabled = true;
    try {
      const kept = await onAdd?.(text);
      if (kept !== false) input.value = '';
    } finally {
      busy = false;
      addBtn.disabled = false;
    }
  }
  addBtn.addEventListener('click', () => void add());
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); void add(); } });

  let closed = false;
  const trap = trapFocus(box, { initial: input, onEscape: () => close() });
  function close() {
    if (closed) return;
    closed = true;
    trap.release();
    overlay.remove();
    if (open?.close === close) open = null;
    onClose?.();
  }
  closeX.addEventListener('click', close);
  done.addEventListener('click', close);
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });

  setTags(tags);
  open = { close, setTags };
  return open;
}

/**
 * One tag for every record of `selection` (see createSelection): addTag(id,
 * tag) writes one; when all are written the selection is cleared, done(n)
 * is shown and the dialog closes. A failure keeps the dialog and the text.
 */
export function bulkTagDialog({ selection, title, suggestions, addTag, done, onClose }) {
  const ids = selection.ids();
  if (!ids.length) return;
  openTagDialog({
    title: title(ids.length),
    suggestions,
    onAdd: async (tag) => {
      try {
        await Promise.all(ids.map((id) => addTag(id, tag)));
        selection.clear();
        showToast(done(ids.length), 'success');
        closeTagDialog();
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onClose,
  });
}

// Form errors shown beside the field at fault. The toast of the same message
// still appears, but it goes after a few seconds and far from the form; the
// note stays under the field until the user changes it, the field is marked
// invalid for assistive technology and takes focus, and the note is
// announced as it appears.
import { el } from './dom.js';

const byIdOrNode = (field) => (typeof field === 'string' ? document.getElementById(field) : field);

function noteIdOf(field) {
  return `${field.id || 'orvField'}-error`;
}

function describedBy(field) {
  return (field.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
}

/** Where the note goes: after the field, or after the row it shares with its buttons. */
function anchorOf(field) {
  const wrap = field.closest('[data-field-wrap]');
  if (wrap) return wrap;
  const parent = field.parentElement;
  if (parent && (parent.classList.contains('relative') || parent.classList.contains('flex'))) return parent;
  return field;
}

/** Removes the note of one field and its invalid mark. */
export function clearFieldError(field) {
  const input = byIdOrNode(field);
  if (!input) return;
  const noteId = noteIdOf(input);
  document.getElementById(noteId)?.remove();
  input.removeAttribute('aria-invalid');
  const rest = describedBy(input).filter((x) => x !== noteId);
  if (rest.length) input.setAttribute('aria-describedby', rest.join(' '));
  else input.removeAttribute('aria-describedby');
}

/** Removes every note inside `scope` (a form or panel). */
export function clearFieldErrors(scope = document) {
  const root = byIdOrNode(scope);
  root?.querySelectorAll('[aria-invalid="true"]').forEach((input) => clearFieldError(input));
}

/**
 * Shows `message` under `field` (an element or its id), marks it invalid
 * and, unless told otherwise, moves focus to it. The note stays until the
 * field's value changes.
 */
export function showFieldError(field, message, { focus = true } = {}) {
  const input = byIdOrNode(field);
  if (!input) return null;
  const noteId = noteIdOf(input);
  let note = document.getElementById(noteId);
  if (!note) {
    note = el('p', { className: 'orv-field-error', attrs: { id: noteId, role: 'alert', 'data-field-error': '' } });
    anchorOf(input).insertAdjacentElement('afterend', note);
  }
  note.textContent = String(message ?? '');
  input.setAttribute('aria-invalid', 'true');
  const ids = describedBy(input);
  if (!ids.includes(noteId)) input.setAttribute('aria-describedby', [...ids, noteId].join(' '));
  if (!input.dataset.fieldErrorWatch) {
    input.dataset.fieldErrorWatch = 'true';
    const onChange = () => { if (input.getAttribute('aria-invalid') === 'true') clearFieldError(input); };
    input.addEventListener('input', onChange);
    input.addEventListener('change', onChange);
  }
  if (focus && typeof input.focus === 'function') input.focus();
  return note;
}

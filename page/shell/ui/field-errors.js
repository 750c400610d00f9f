// Form errors shown beside the field at fault. The toast of the same message
// still appears, but it goes after a few seconds and far from the form; the
// note stays under the field until the user changes it, the field is marked
// invalid for assistive technology and takes focus, and the note is
// announced as it appears.
import { el } from './dom.js';

const byIdOrNode = (field) => (typeof field === 'string' ? document.getElementById(field) : field);

/**
 * The control the user sees for a field. The kit's selects and date
 * pickers keep their value in a hidden input: the note, the invalid mark
 * and focus go to their button, the note after the whole control.
 */
function shownControl(input) {
  if (input?.type !== 'hidden' || !input.id) return input;
  return document.getElementById(`trigger-${input.id}`) || input;
}

let unnamed = 0;

/** The note's id, from the field's id (a field without one is given one, so two notes never share an id). */
function noteIdOf(field) {
  if (!field.id) field.id = `orvField${++unnamed}`;
  return `${field.id}-error`;
}

function describedBy(field) {
  return (field.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
}

/** Where the note goes: after the field, or after the row it shares with its buttons. */
function anchorOf(field) {
  const wrap = field.closest('[data-field-wrap], [data-orv-select], [data-orv-date]');
  if (wrap) return wrap;
  const parent = field.parentElement;
  if (parent && (parent.classList.contains('relative') || parent.classList.contains('flex'))) return parent;
  return field;
}

/** Removes the note of one field and its invalid mark. */
export function clearFieldError(field) {
  let source = byIdOrNode(field);
  if (!source) return;
  const owner = source.getAttribute('data-dropdown-trigger');
  if (owner && document.getElementById(owner)?.type === 'hidden') source = document.getElementById(owner);
  const input = shownControl(source);
  const noteId = noteIdOf(source);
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
  const source = byIdOrNode(field);
  if (!source) return null;
  const input = shownControl(source);
  const noteId = noteIdOf(source);
  let note = document.getElementById(noteId);
  if (!note) {
    note = el('p', { className: 'orv-field-error', attrs: { id: noteId, role: 'alert', 'data-field-error': '' } });
    anchorOf(input).insertAdjacentElement('afterend', note);
  }
  note.textContent = String(message ?? '');
  input.setAttribute('aria-invalid', 'true');
  const ids = describedBy(input);
  if (!ids.includes(noteId)) input.setAttribute('aria-describedby', [...ids, noteId].join(' '));
  if (!source.dataset.fieldErrorWatch) {
    source.dataset.fieldErrorWatch = 'true';
    const onChange = () => { if (input.getAttribute('aria-invalid') === 'true') clearFieldError(source); };
    source.addEventListener('input', onChange);
    source.addEventListener('change', onChange);
  }
  if (focus && typeof input.focus === 'function') input.focus();
  return note;
}

/**
 * The first of `names` (field names of `form`, in the order the user meets
 * them) whose value is empty, or null. Forms check their required fields
 * with it so the note lands on the field that is missing.
 */
export function firstEmptyField(form, names) {
  if (!form) return null;
  for (const name of names) {
    const field = form.elements?.namedItem(name) ?? form.querySelector(`[name="${name}"]`);
    const one = field && typeof field.length === 'number' && !field.tagName ? field[0] : field;
    if (one && String(one.value ?? '').trim() === '') return one;
  }
  return null;
}

// A note's add, edit and details pages. A note the server cannot take now
// (the device offline, or the write failing) goes to the offline operation
// queue and is written when the device is back online.
import {
  html, raw, t, modalPageFrame, registerModalPage, registerEditPage, registerDetailsKind, registerDeleteKind,
  openModal, closeModal, openEditModal, confirmDelete, showToast, setFormBusy, showFieldError, clearFieldErrors,
} from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbNotes, queueOfflineOperation, generateClientUUID } from '../../data/index.js';
import { noteFields, NOTE_TAGS } from '../../data/note-rules.js';
import { failureKind } from '../../data/failure-kind.js';
import { noteTagText } from './list.js';

const ADD = 'addNote';
const EDIT = 'editNote';
const DETAILS = 'noteDetails';

function fields(prefix, note = {}) {
  const label = (forId, text) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const chosen = NOTE_TAGS.includes(note.tag) ? note.tag : 'general';
  return html`<div class="orv-card grid gap-4">
    <div class="space-y-1">${label(`${prefix}Title`, `${t('note_title', 'Title')} *`)}
      <input id="${prefix}Title" name="title" type="text" class="orv-input no-number-format" required autocomplete="off" value="${note.title ?? ''}"></div>
    <div class="space-y-1">${label(`${prefix}Content`, `${t('note_content', 'Content')} *`)}
      <textarea id="${prefix}Content" name="content" rows="5" class="orv-input no-number-format" required>${note.content ?? ''}</textarea></div>
    <div class="space-y-1">${label(`${prefix}Tag`, t('note_tag', 'Tag'))}
      <select id="${prefix}Tag" name="tag" class="orv-input">${NOTE_TAGS.map((tg) => html`<option value="${tg}" ${raw(tg === chosen ? 'selected' : '')}>${noteTagText(tg)}</option>`)}</select></div>
  </div>`;
}

function buildAdd() {
  const body = html`<form id="addNoteForm" class="mx-auto max-w-2xl" novalidate>${fields('addNote')}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="addNoteForm" class="orv-btn orv-btn-primary">${t('note_save', 'Save Note')}</button>`;
  return modalPageFrame({ title: t('note_add', 'Add Note'), subtitle: t('note_add_sub', 'Create a new branch note or reminder'), icon: 'notebook-pen', body: String(body), footer: String(footer) });
}

function buildEdit(note) {
  const body = html`<form id="editNoteForm" class="mx-auto max-w-2xl" novalidate data-note-id="${note.id}">${fields('editNote', note)}</form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editNoteForm" class="orv-btn orv-btn-primary">${t('note_update', 'Update Note')}</button>`;
  return modalPageFrame({ title: t('note_edit', 'Edit Note'), subtitle: note.title ?? '', icon: 'pencil', body: String(body), footer: String(footer) });
}

function buildDetails(note) {
  const body = html`<div class="mx-auto max-w-2xl space-y-4" data-note-details="${note.id}">
    <div class="orv-card space-y-2">
      <span class="orv-badge orv-badge-slate">${noteTagText(note.tag)}</span>
      <h3 class="text-xl font-bold text-slate-900 dark:text-white">${note.title ?? ''}</h3>
      ${note.details ? html`<p class="text-sm text-slate-600 dark:text-slate-300">${note.details}</p>` : ''}
    </div>
    <div class="orv-card space-y-2"><h4 class="font-semibold text-slate-900 dark:text-white">${t('note_content', 'Content')}</h4>
      <p class="whitespace-pre-wrap text-sm text-slate-700 dark:text-slate-200">${note.content ?? ''}</p></div>
  </div>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-note-action="edit">${t('edit', 'Edit')}</button>
    <button type="button" class="orv-btn orv-btn-red" data-note-action="delete">${t('delete', 'Delete')}</button>`;
  return modalPageFrame({ title: t('note_details', 'Note Details'), subtitle: note.title ?? '', icon: 'notebook-pen', body: String(body), footer: String(footer) });
}

function readForm(form, prefix) {
  clearFieldErrors(form);
  const values = noteFields(Object.fromEntries(new FormData(form).entries()));
  const missing = !values.title ? 'Title' : !values.content ? 'Content' : null;
  if (missing) {
    const message = t('note_required', 'Title and content are required');
    showToast(message, 'warning');
    showFieldError(`${prefix}${missing}`, message);
    return null;
  }
  return values;
}

export async function handleAddNote(event) {
  event?.preventDefault?.();
  const form = document.getElementById('addNoteForm');
  if (!form) return;
  const values = readForm(form, 'addNote');
  if (!values) return;
  const record = { id: generateClientUUID(), branch_id: state.branchId, ...values };
  setFormBusy(form, true);
  try {
    if (globalThis.navigator?.onLine === false) {
      await queueOfflineOperation('notes', record);
    } else {
      try {
        await dbNotes.add(record.branch_id, values, record.id);
      } catch (err) {
        // A refusal is said at once; a write that could not reach the server waits in the queue.
        if (failureKind(err) === 'refused') throw err;
        await queueOfflineOperation('notes', record);
      }
    }
    showToast(t('note_saved', 'Note saved!'), 'success');
    await closeModal();
    showView('notes');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('note_save_failed', 'Failed to save note:')} ${err?.message ?? err}`, 'error');
  }
}

export async function handleEditNote(event, noteId) {
  event?.preventDefault?.();
  const form = document.getElementById('editNoteForm');
  if (!form) return;
  const values = readForm(form, 'editNote');
  if (!values) return;
  setFormBusy(form, true);
  try {
    await dbNotes.update(noteId ?? form.getAttribute('data-note-id'), values);
    showToast(t('note_updated', 'Note updated successfully'), 'success');
    showView('notes');
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('note_update_failed', 'Failed to update note:')} ${err?.message ?? err}`, 'error');
  }
}

export async function deleteNote(id) {
  try {
    await dbNotes.delete(id);
    showToast(t('note_deleted', 'Note deleted'), 'info');
    showView('notes');
  } catch (err) {
    showToast(`${t('note_delete_failed', 'Failed to delete note:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerNoteForms() {
  registerModalPage(ADD, buildAdd);
  registerEditPage(EDIT, (id) => dbNotes.fetchOne(id));
  registerModalPage(EDIT, buildEdit);
  registerDetailsKind('note', { fetch: (id) => dbNotes.fetchOne(id) });
  registerModalPage(DETAILS, buildDetails);
  registerDeleteKind('note', { remove: (id) => dbNotes.delete(id), done: t('note_deleted', 'Note deleted'), view: 'notes' });
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'addNoteForm') void handleAddNote(e);
    else if (e.target?.id === 'editNoteForm') void handleEditNote(e);
  });
  document.addEventListener('click', async (e) => {
    const button = e.target.closest?.('[data-note-action]');
    if (!button?.closest(`.orv-modal-page[data-modal-type="${DETAILS}"]`)) return;
    const id = button.closest('.orv-modal-page').querySelector('[data-note-details]')?.getAttribute('data-note-details');
    if (!id) return;
    if (button.getAttribute('data-note-action') === 'edit') await openEditModal(EDIT, id);
    else {
      const note = await dbNotes.fetchOne(id).catch(() => null);
      await confirmDelete('note', id, note?.title || t('note_this_note', 'this note'));
    }
  });
}

export const openAddNote = () => openModal(ADD, {});

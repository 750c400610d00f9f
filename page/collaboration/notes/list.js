// The branch's notes, page by page, with a search over the rows on screen,
// selection with bulk tag and delete, and each note's tags.
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../../shell/ui/index.js';
import {
  listFrame, pager, pageCount, pageStep, primaryButton, searchBox, drawRows, filterRows, tagsByRecord, tagChips,
  confirmBulkDelete, loadSequence, opensOnClick, createSelection,
} from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbNotes, dbNoteTags } from '../../data/index.js';

const ROOT = '[data-view="notes"]';
const loads = loadSequence();
export const notesPageState = { page: 1, pageSize: 5, totalCount: 0, search: '' };
export const notesSelection = createSelection();
let actions = {};

export const notesRoot = () => document.querySelector(`#mainContent > ${ROOT}`);

const NOTE_TAG_LABELS = { general: 'General', important: 'Important', reminder: 'Reminder', incident: 'Incident' };
export const noteTagText = (tag) => t(`note_tag_${NOTE_TAG_LABELS[tag] ? tag : 'general'}`, NOTE_TAG_LABELS[tag] ?? 'General');

function buildFrame(container) {
  const root = listFrame({
    view: 'notes', idPrefix: 'note',
    title: t('note_branch_notes', 'Branch Notes'), date: t('note_archive', 'Note Archive'),
    action: primaryButton({ id: 'noteAddBtn', icon: 'plus', text: t('note_add', 'Add Note'), onClick: () => actions.openAdd() }),
    stats: 0, statsGrid: '',
    listTitle: t('note_archive', 'Note Archive'),
    search: searchBox({ id: 'noteSearch', value: notesPageState.search, placeholder: t('note_search', 'Search notes...'), label: t('note_search_label', 'Search notes'),
      onInput: (text) => { notesPageState.search = text; filterRows(notesRoot()?.querySelector('#noteRows'), text); notesSelection.update(); } }),
    selection: notesSelection,
    bulkActions: [
      { id: 'noteBulkDelete', text: t('tsk_delete_selected', 'Delete Selected'), icon: 'trash-2', tone: 'red', onClick: () => bulkDeleteSelectedNotes() },
      { id: 'noteBulkTag', text: t('apply_tag', 'Apply Tag'), icon: 'tag', onClick: () => actions.openBulkTag() },
    ],
  });
  root.querySelector('#noteStats')?.remove();
  container.replaceChildren(root);
  return root;
}

function rowOf(note, tags) {
  const id = String(note.id);
  const check = notesSelection.checkbox(id, t('tsk_select', 'Select {name}', { name: note.title || '' }));
  const open = el('button', { className: 'text-left font-semibold text-slate-900 hover:text-indigo-600 dark:text-white', text: note.title || '—', attrs: { type: 'button', 'data-open-note': id } });
  const meta = el('div', { className: 'flex flex-wrap items-center gap-2 text-xs text-slate-600 dark:text-slate-300', children: [
    el('span', { className: 'orv-badge orv-badge-slate', text: noteTagText(note.tag) }),
    el('span', { text: fmt.dateTime(note.created_at) }),
    note.details ? el('span', { text: `- ${note.details}` }) : null,
    ...tagChips(tags),
  ] });
  const li = el('li', {
    className: 'flex cursor-pointer flex-wrap items-center gap-3 py-3 hover:bg-slate-50 dark:hover:bg-slate-800/40',
    attrs: { 'data-note-id': id, 'data-search': `${note.title ?? ''} ${note.details || note.content || ''}` },
    children: [check, el('div', { className: 'min-w-0 flex-1 space-y-1', children: [open, meta] })],
  });
  return opensOnClick(li, 'data-open-note', () => actions.openDetails(id));
}

export function drawNotesView(container, handlers) {
  actions = handlers;
  buildFrame(container);
  return loadNotes(container, handlers);
}

export async function loadNotes(container, handlers = actions) {
  actions = handlers;
  const root = notesRoot() && container.contains(notesRoot()) ? notesRoot() : buildFrame(container);
  const isLatest = loads.begin();
  notesSelection.clear();
  const branchId = state.branchId;
  try {
    const [list, tags] = await Promise.all([
      dbNotes.fetchAll(branchId, { page: notesPageState.page, pageSize: notesPageState.pageSize }),
      dbNoteTags.fetchAll(branchId).catch(() => []),
    ]);
    if (!isLatest() || !root.isConnected) return;
    notesPageState.totalCount = list.count;
    const pages = pageCount(list.count, notesPageState.pageSize);
    if (notesPageState.page > pages) {
      notesPageState.page = pages;
      return loadNotes(container, handlers);
    }
    const tagsOf = tagsByRecord(tags, 'note_id');
    drawRows(root.querySelector('#noteRows'), list.items, {
      rowOf: (x) => rowOf(x, tagsOf.get(String(x.id))), emptyText: t('note_empty_page', 'No notes history found for this page'),
      search: notesPageState.search, selection: notesSelection,
    });
    root.querySelector('#noteFooter').replaceChildren(
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('note_showing', 'Showing {n} of {total} notes', { n: list.items.length, total: list.count }) }),
      pager({ page: notesPageState.page, pages, onPage: (n) => goToPage(n), label: t('note_pages', 'Note pages') }),
    );
    root.querySelector('#notePageLabel').textContent = t('inv_page_of', 'Page {p} of {n}', { p: notesPageState.page, n: pages });
    refreshIcons(root);
  } catch (err) {
    console.error('[Notes] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({
      viewId: 'notes', title: 'Quick Notes', entityName: 'Branch Notes & Records', retryAction: () => void loadNotes(container, handlers),
    }));
  }
}

export function reloadNotes() {
  const root = notesRoot();
  return root ? loadNotes(root.parentElement, actions) : null;
}

function goToPage(n) {
  notesPageState.page = n;
  void reloadNotes();
}

export function changeNotesPage(delta) {
  const next = pageStep(notesPageState.page, delta, pageCount(notesPageState.totalCount, notesPageState.pageSize));
  if (next !== null) goToPage(next);
}

export const toggleNoteSelection = (id, checked) => notesSelection.toggle(id, checked);
export const toggleSelectAllNotes = (checked) => notesSelection.toggleAll(checked);
export const updateNoteBulkActionBar = () => notesSelection.update();

export function bulkDeleteSelectedNotes() {
  return confirmBulkDelete({
    selection: notesSelection,
    remove: (ids) => dbNotes.bulkDelete(ids),
    done: (n) => t('note_deleted_n', 'Deleted {n} notes', { n }),
    failed: () => t('inv_error', 'Error') + ':',
    onDeleted: () => void reloadNotes(),
  });
}

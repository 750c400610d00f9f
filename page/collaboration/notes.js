// Branch notes (view `notes` of a branch manager): the notebook page by page
// and, as modal pages, adding, reading, editing and deleting a note. The
// parts live in ./notes/.
import { openDetailsModal, t } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { dbNoteTags } from '../data/index.js';
import {
  drawNotesView, notesRoot, reloadNotes, changeNotesPage, toggleNoteSelection, toggleSelectAllNotes,
  updateNoteBulkActionBar, bulkDeleteSelectedNotes, notesSelection,
} from './notes/list.js';
import { registerNoteForms, openAddNote, handleAddNote, handleEditNote, deleteNote } from './notes/forms.js';
import { openRecordTags } from './tasks/tags.js';
import { NOTE_TAG_SUGGESTIONS } from './tasks/rules.js';

export function redraw() {
  return notesRoot() ? reloadNotes() : null;
}

const noteTags = {
  repo: dbNoteTags, column: 'note_id', selection: notesSelection, suggestions: NOTE_TAG_SUGGESTIONS,
  bulkTitle: (n) => t('note_tag_n', 'Tag {n} Notes', { n }), singleTitle: t('note_manage_tags', 'Manage Note Tags'),
  done: (n) => t('inv_tagged_n', 'Tagged {n} items', { n }),
};
const openNotesTagModal = (noteId, bulk = false) => openRecordTags(noteTags, noteId, bulk, () => void redraw());

const handlers = {
  openAdd: () => openAddNote(),
  openDetails: (id) => openDetailsModal('note', id),
  openBulkTag: () => openNotesTagModal(null, true),
};

registerNoteForms();
registerViewRefresh('branch', 'notes', 'notes', redraw);
registerViewRefresh('branch', 'note_tags', 'notes', redraw);

export function render(container, context = {}) {
  const drawn = drawNotesView(container, handlers);
  return context.open === 'addNote' ? drawn.then(() => openAddNote()) : drawn;
}

export const renderNotesModule = drawsInMainArea(render);

Object.assign(window, {
  renderNotesModule, changeNotesPage, toggleNoteSelection, toggleSelectAllNotes, updateNoteBulkActionBar,
  bulkDeleteSelectedNotes, openNotesTagModal, deleteNote, handleAddNote, handleEditNote,
});

// A branch's notebook (`notes`) and the free tags on its notes (`note_tags`).
// A note that could not be written goes to the offline operation queue
// (the form does that); its replay keeps the note's id, so a replay of a
// note the server already holds is the same note.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID, pageRange, pageLocal, rowsById, tagRepository } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { noteFields } from './note-rules.js';

export { noteFields, NOTE_TAGS } from './note-rules.js';

const TABLE = 'notes';
const READ_MS = 3500;
const LIST_MS = 7000;
const WRITE_MS = 5000;
const noteRows = rowsById(supabase, TABLE);
const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));
const branchOfSession = () => scopeIdentity().branchId ?? null;

export const dbNotes = {
  /**
   * One page of the branch's notes, newest first, with the exact total. The
   * cached copies answer when the server does not; a note still waiting in
   * the offline queue is listed once the server holds it.
   */
  async fetchAll(branchId, { page = 1, pageSize = 10 } = {}) {
    if (isMissingId(branchId)) return { items: [], count: 0 };
    const { from, to } = pageRange(page, pageSize);
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*', { count: 'exact' }).eq('branch_id', branchId)
        .order('created_at', { ascending: false }).range(from, to), LIST_MS, 'fetchNotes');
      const rows = unwrapResult(result, 'fetchNotes') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return { items: rows, count: typeof result.count === 'number' ? result.count : rows.length };
    } catch (err) {
      console.warn('[dbNotes] fetchAll error, falling back to localDb:', err?.message ?? err);
      const local = await getLocalItems(TABLE, (r) => String(r?.branch_id) === String(branchId) && r?.sync_status !== 'LOCAL_PENDING');
      return pageLocal(local.sort(newestFirst), page, pageSize);
    }
  },

  fetchOne(id) {
    return noteRows.fetchOne(id, 'fetchNote', READ_MS);
  },

  /** Writes the note (its id made here unless given); raises when the server refuses or cannot be reached. */
  async add(branchId, fields, id = generateClientUUID()) {
    const row = { id, branch_id: branchId, ...noteFields(fields) };
    const result = await withTimeout(supabase.from(TABLE).insert(row).select().single(), WRITE_MS, 'addNote');
    const stored = unwrapResult(result, 'addNote');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    return stored;
  },

  /** The replay of a queued note: a note the server already has (same id) counts as written. */
  async replay(branchId, payload) {
    try {
      return await this.add(branchId, payload, payload.id);
    } catch (err) {
      if (err?.code === '23505') return this.fetchOne(payload.id);
      throw err;
    }
  },

  update(id, fields) {
    return noteRows.update(id, noteFields(fields), 'updateNote', READ_MS);
  },

  delete(id) {
    return this.bulkDelete([id]);
  },

  bulkDelete(ids) {
    return noteRows.remove(ids, 'deleteNotes', { branchId: branchOfSession });
  },
};

export const dbNoteTags = tagRepository(supabase, 'note_tags', 'note_id', 'NoteTag');

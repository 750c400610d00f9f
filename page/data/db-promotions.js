// The owner's discount campaigns (`promotions`). The server keeps each
// campaign inside its business (its branch is one of the owner's) and its
// discount sane (a percentage above 0 and at most 100, a fixed amount
// above 0); branch managers only read them.
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, removeLocalItems, announceMutation } from './local-seam.js';

const TABLE = 'promotions';
const READ_MS = 3500;
const WRITE_MS = 5000;

const newestFirst = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));

export const dbPromotions = {
  /** The owner's campaigns, newest first; the cached ones when the server does not answer. */
  async fetchAll(ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from(TABLE).select('*').eq('owner_id', ownerId)
        .order('created_at', { ascending: false }), READ_MS, 'fetchPromotions');
      const rows = unwrapResult(result, 'fetchPromotions') ?? [];
      if (rows.length) void cacheLocalItems(TABLE, rows);
      return rows;
    } catch (err) {
      console.warn('[dbPromotions] fetchAll error, falling back to localDb:', err?.message ?? err);
      return (await getLocalItems(TABLE, (r) => String(r?.owner_id) === String(ownerId))).sort(newestFirst);
    }
  },

  /** Inserts the campaign (under a client id, so a retried click is one campaign) and answers the stored rows. */
  async create(record) {
    const result = await withTimeout(supabase.from(TABLE).insert({ ...record, id: record?.id ?? generateClientUUID() }).select(),
      WRITE_MS, 'createPromotion');
    const rows = unwrapResult(result, 'createPromotion') ?? [];
    if (rows[0]) {
      void upsertLocalItem(TABLE, rows[0]);
      announceMutation(TABLE, 'INSERT', rows[0]);
    }
    return rows;
  },

  /** Pauses (false) or resumes (true) a campaign and answers the row. */
  async toggleActive(id, active) {
    const result = await withTimeout(supabase.from(TABLE).update({ is_active: Boolean(active) }).eq('id', id).select().single(),
      READ_MS, 'togglePromotion');
    const row = unwrapResult(result, 'togglePromotion');
    void upsertLocalItem(TABLE, row);
    announceMutation(TABLE, 'UPDATE', row);
    return row;
  },

  async delete(id) {
    await removeLocalItems(TABLE, [String(id)]);
    const result = await withTimeout(supabase.from(TABLE).delete().eq('id', id), READ_MS, 'deletePromotion');
    unwrapResult(result, 'deletePromotion');
    announceMutation(TABLE, 'DELETE', { id });
  },
};

// The repositories' view of the local cache database, the sync queue and
// the change announcement. The modules that own those (local cache, sync
// manager) plug themselves in with provideLocalStore(); until they do, or
// when they fail, these answer neutrally and never raise, so a broken local
// database never breaks a view.

const impl = {};

/** Called by the local cache / sync manager modules at load. */
export function provideLocalStore(parts) {
  Object.assign(impl, parts);
}

function pick(name) {
  return typeof impl[name] === 'function' ? impl[name] : null;
}

function warn(op, table, err) {
  console.warn(`${timeTag()} [LOCALDB] ${op} error on table ${table}:`, err?.message ?? err);
}
function timeTag() {
  const d = new Date();
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

export async function cacheLocalItems(table, rows) {
  if (!Array.isArray(rows) || !rows.length) return;
  try { await pick('cacheLocalItems')?.(table, rows); } catch (e) { warn('cacheLocalItems', table, e); }
}

export async function getLocalItems(table, filter, sortKey, ascending = true) {
  const f = pick('getLocalItems');
  if (!f) return [];
  try {
    const rows = await f(table, filter, sortKey, ascending);
    return Array.isArray(rows) ? rows : [];
  } catch (e) { warn('getLocalItems', table, e); return []; }
}

export async function upsertLocalItem(table, row) {
  if (!row || row.id == null) return;
  try { await pick('upsertLocalItem')?.(table, row); } catch (e) { warn('upsertLocalItem', table, e); }
}

/** Drops deleted rows from the cache (bulkDeleteLocalItems of the local database). */
export async function removeLocalItems(table, ids) {
  if (!Array.isArray(ids) || !ids.length) return;
  try { await pick('bulkDeleteLocalItems')?.(table, ids); } catch (e) { warn('bulkDeleteLocalItems', table, e); }
}

/** Puts one entry into the sync queue (store `sync_queue`). */
export async function addToSyncQueue(entry) {
  try { await pick('addToSyncQueue')?.(entry); } catch (e) { warn('addToSyncQueue', 'sync_queue', e); }
}

/** broadcastDataMutation when realtime is there; failures are ignored. */
export function announceMutation(table, eventType, row) {
  try {
    const r = pick('broadcastDataMutation')?.(table, eventType, row);
    if (r && typeof r.catch === 'function') r.catch(() => {});
  } catch { /* announcements are best effort */ }
}

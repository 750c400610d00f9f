// Conventions every repository shares: time limits, unwrapping, ids, the
// tagged sync log, paging, the two fallback patterns and the reads and
// writes of one table's rows by id.
import { backendKnownDown } from './reachability.js';
import { cacheLocalItems, getLocalItems, upsertLocalItem, addToSyncQueue, announceMutation, removeLocalItems } from './local-seam.js';

export const NIL_UUID = '00000000-0000-0000-0000-000000000000';

export function withTimeout(pending, ms = 3500, label = 'DB Query') {
  // known to be out of reach: the caller falls back (cache, queue) at once
  if (backendKnownDown()) {
    Promise.resolve(pending).catch(() => {});
    return Promise.reject(new Error(`${label}: offline, the backend is out of reach`));
  }
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${label} timed out after ${ms}ms`)), ms);
  });
  return Promise.race([Promise.resolve(pending), limit]).finally(() => clearTimeout(timer));
}

export function unwrapResult(result, label) {
  const error = result?.error;
  if (error) {
    const msg = String(error.message ?? error);
    if (error.name !== 'AbortError' && !msg.includes('Lock broken')) console.error(`[DB] ${label}: ${msg}`);
    throw error;
  }
  return result?.data;
}

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
export function isValidUUID(text) {
  return typeof text === 'string' && UUID_RE.test(text);
}

export function generateClientUUID() {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const hex = (n) => Math.floor(Math.random() * n).toString(16);
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (ch) => (ch === 'x' ? hex(16) : (8 + Math.floor(Math.random() * 4)).toString(16)));
}

/** Identifier guard: empty, "null" and "undefined" mean "no id". */
export function isMissingId(id) {
  if (id === null || id === undefined) return true;
  const s = String(id).trim();
  return s === '' || s === 'null' || s === 'undefined';
}

function syncDebugOn() {
  try {
    const host = globalThis.location?.hostname;
    if (host === 'localhost' || host === '127.0.0.1') return true;
    if (globalThis._SYNC_DEBUG === true) return true;
    return globalThis.localStorage?.getItem('orv_sync_debug') === 'true';
  } catch { return false; }
}

function clock() {
  const d = new Date();
  const p = (n) => String(n).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export function syncLine(tag, message) {
  return `${clock()} [${String(tag).toUpperCase()}] ${message}`;
}

export const syncLogger = {
  log(tag, message, detail) {
    if (!syncDebugOn()) return;
    detail === undefined ? console.log(syncLine(tag, message)) : console.log(syncLine(tag, message), detail);
  },
  warn(tag, message, detail) {
    detail === undefined ? console.warn(syncLine(tag, message)) : console.warn(syncLine(tag, message), detail);
  },
  error(tag, message, detail) {
    const tail = detail === undefined ? '' : `: ${detail?.message ?? detail}`;
    console.error(syncLine(tag, message) + tail);
  },
};

/** Rows (page - 1) * size .. that + size - 1, counted from 0, both inclusive. */
export function pageRange(page = 1, pageSize = 10) {
  const p = Math.max(1, Math.floor(Number(page) || 1));
  const s = Math.max(1, Math.floor(Number(pageSize) || 10));
  const from = (p - 1) * s;
  return { from, to: from + s - 1 };
}

export function pagedResult(items, count) {
  const list = Array.isArray(items) ? items : [];
  return { items: list, count: typeof count === 'number' ? count : list.length };
}

export function pageLocal(rows, page, pageSize) {
  const { from, to } = pageRange(page, pageSize);
  return { items: rows.slice(from, to + 1), count: rows.length };
}

/** Case-insensitive substring match on the given columns (the local twin of ilike). */
export function textMatches(row, columns, text) {
  const needle = String(text ?? '').trim().toLowerCase();
  if (!needle) return true;
  return columns.some((c) => String(row?.[c] ?? '').toLowerCase().includes(needle));
}

/** Text safe inside a PostgREST ilike pattern: wildcards typed by a user match literally. */
export function likeLiteral(text) {
  return String(text ?? '').replace(/[\\%_]/g, (ch) => '\\' + ch);
}

/**
 * Cache-first fallback read. `run` builds and sends the scoped query and
 * resolves to the backend result ({data, error, count}). On failure the
 * local table answers with the same tenant filter (`localFilter`).
 */
export async function fallbackRead({
  repository, operation, table, run, timeoutMs, label = operation,
  localFilter, sortKey = 'created_at', ascending = false, paged = false, page = 1, pageSize = 10,
}) {
  try {
    const pending = run();
    const result = timeoutMs ? await withTimeout(pending, timeoutMs, label) : await pending;
    const rows = unwrapResult(result, label) ?? [];
    const list = Array.isArray(rows) ? rows : [rows];
    if (list.length) void cacheLocalItems(table, list);
    return paged ? pagedResult(list, result?.count ?? undefined) : list;
  } catch (err) {
    console.warn(`[${repository}] ${operation} error, falling back to localDb:`, err?.message ?? err);
    const local = await getLocalItems(table, localFilter, sortKey, ascending);
    return paged ? pageLocal(local, page, pageSize) : local;
  }
}

/**
 * Write-through with fallback: the creation goes to the server under a
 * 5000 ms limit; on any failure the row is kept locally and queued, and the
 * caller tells the outcomes apart by `sync_status`.
 */
export async function writeThrough({
  repository, table, fields, label, send, operationType, payload,
  id = generateClientUUID(), hasUpdatedAt = true, syncedStatus = null, timeoutMs = 5000,
}) {
  const now = new Date().toISOString();
  const localRow = { ...fields, id, created_at: now, ...(hasUpdatedAt ? { updated_at: now } : {}), sync_status: 'PENDING' };
  try {
    const result = await withTimeout(send(id, localRow), timeoutMs, label);
    const row = unwrapResult(result, label);
    const stored = syncedStatus ? { ...row, sync_status: syncedStatus } : row;
    void upsertLocalItem(table, stored);
    announceMutation(table, 'INSERT', stored);
    return stored;
  } catch (err) {
    console.warn(`[${repository}.add] Cloud write failed or offline, saving locally to sync queue:`, err?.message ?? err);
    await upsertLocalItem(table, localRow);
    await addToSyncQueue({
      operation_id: id, operation_type: operationType, entity_type: table, entity_id: id,
      payload: payload ?? fields, created_at: now, status: 'PENDING', attempt_count: 0, last_error: null,
    });
    announceMutation(table, 'INSERT', localRow);
    return localRow;
  }
}

/** The id a remote procedure returned, whatever its shape. */
export function idFromRpcResult(result, procedure) {
  const fromObject = (o) => {
    if (!o || typeof o !== 'object') return null;
    if (o.id != null) return o.id;
    if (o.item_id != null) return o.item_id;
    if (procedure && o[procedure] != null) return o[procedure];
    const first = Object.values(o)[0];
    return first ?? null;
  };
  if (typeof result === 'string') return result;
  if (Array.isArray(result)) {
    const el = result[0];
    return typeof el === 'string' ? el : fromObject(el);
  }
  return fromObject(result);
}

/**
 * A table's rows by id, as every list's repository reads, corrects and
 * deletes them: the cache is kept in step and other devices are told of
 * each change. `client` is the backend client; each call names its
 * operation (`label`) for the log and the time limit's message.
 */
export function rowsById(client, table) {
  return {
    /** The row, or null when neither the server nor the cache has it; other failures raise. */
    async fetchOne(id, label, ms = 3500, columns = '*') {
      if (isMissingId(id)) return null;
      try {
        const result = await withTimeout(client.from(table).select(columns).eq('id', id).maybeSingle(), ms, label);
        const row = unwrapResult(result, label);
        if (row) void upsertLocalItem(table, row);
        return row ?? null;
      } catch (err) {
        const local = await getLocalItems(table, (r) => String(r?.id) === String(id));
        if (local[0]) return local[0];
        throw err;
      }
    },

    /** Writes `patch` to the row and answers the row as the server keeps it. */
    async update(id, patch, label, ms = 3500) {
      const result = await withTimeout(client.from(table).update(patch).eq('id', id).select().single(), ms, label);
      const row = unwrapResult(result, label);
      void upsertLocalItem(table, row);
      announceMutation(table, 'UPDATE', row);
      return row;
    },

    /**
     * Deletes the rows and drops their cached copies; answers how many ids
     * were sent. branchId() names the branch in the announcements.
     */
    async remove(ids, label, { branchId = () => null, ms = 7000 } = {}) {
      const list = (Array.isArray(ids) ? ids : []).filter((id) => !isMissingId(id)).map(String);
      if (!list.length) return 0;
      const result = await withTimeout(client.from(table).delete().in('id', list), ms, label);
      unwrapResult(result, label);
      await removeLocalItems(table, list);
      for (const id of list) announceMutation(table, 'DELETE', { id, branch_id: branchId() ?? null });
      return list.length;
    },
  };
}

/**
 * The repository of one tag table (`sale_tags`, `expense_tags`, …): a
 * branch's tag rows, adding one to a record (`column` names the tagged row)
 * and removing one; each change is announced. Every tag table has this shape.
 */
export function tagRepository(client, table, column, label, limitMs = 3500) {
  return {
    async fetchAll(branchId) {
      if (isMissingId(branchId)) return [];
      const result = await withTimeout(client.from(table).select('*').eq('branch_id', branchId), limitMs, `fetch${label}s`);
      return unwrapResult(result, `fetch${label}s`) ?? [];
    },
    async add(branchId, recordId, tag) {
      const text = String(tag ?? '').trim();
      if (!text) throw new Error('Tag is empty');
      const result = await withTimeout(
        client.from(table).insert({ id: generateClientUUID(), branch_id: branchId, [column]: recordId, tag: text }).select().single(),
        limitMs, `add${label}`);
      const row = unwrapResult(result, `add${label}`);
      announceMutation(table, 'INSERT', row);
      return row;
    },
    async delete(id) {
      const result = await withTimeout(client.from(table).delete().eq('id', id), limitMs, `delete${label}`);
      unwrapResult(result, `delete${label}`);
      announceMutation(table, 'DELETE', { id });
    },
  };
}

// The cached session record: what lets the application open without the
// backend. One record per role and user under "orv_session_<role>_<userId>".
import { persist } from '../data/storage.js';

export const ROLES = ['owner', 'branch', 'sysadmin'];
const sessionKey = (role, userId) => `orv_session_${role}_${userId}`;

export function writeSessionRecord(st, store = persist) {
  try {
    const role = st.role;
    const userId = st.currentUserUuid;
    if (!role || !userId) return false;
    const base = {
      userId, role, ownerId: st.ownerId, currentUser: st.currentUser, currentUserUuid: userId,
    };
    const extra = role === 'owner'
      ? { profile: st.profile ?? null, branches: Array.isArray(st.branches) ? st.branches : [] }
      : role === 'branch'
        ? { branchId: st.branchId, branchProfile: st.branchProfile ?? null, profile: st.profile ?? null, enterpriseName: st.enterpriseName }
        : {};
    const ok = store.set(sessionKey(role, userId), JSON.stringify({ ...base, ...extra, cachedAt: Date.now() }));
    if (!ok) throw new Error('storage refused the record');
    store.set('orv_last_active_user', userId);
    store.set('orv_last_active_role', role);
    return true;
  } catch (err) {
    console.warn('[Auth] Failed to cache session offline:', err?.message ?? err);
    return false;
  }
}

export function readSessionRecord(role, userId, store = persist) {
  if (!role || !userId) return null;
  const rec = store.getJSON(sessionKey(role, userId));
  return rec && typeof rec === 'object' && ROLES.includes(rec.role) ? rec : null;
}

function allRecordKeys(store) {
  return store.keys().filter((k) => k && k.startsWith('orv_session_') && k !== 'orv_session_start');
}

/** First stored record, optionally of one role; never an operator record when excludeSysadmin. */
function firstRecord(store, { role = null, excludeSysadmin = false } = {}) {
  for (const key of allRecordKeys(store)) {
    if (role === 'branch' && !key.includes('_branch_')) continue;
    const rec = store.getJSON(key);
    if (!rec || !ROLES.includes(rec.role)) continue;
    if (excludeSysadmin && rec.role === 'sysadmin') continue;
    if (role && rec.role !== role) continue;
    return rec;
  }
  return null;
}

export function lastRole(store = persist) {
  const r = store.get('orv_last_role') || store.get('orv_last_active_role');
  return ROLES.includes(r) ? r : null;
}

/** Record for the optimistic start (never the operator's). */
export function findOptimisticRecord(store = persist) {
  const role = lastRole(store);
  const user = store.get('orv_last_active_user');
  if (role === 'sysadmin') return null;
  if (user) {
    const order = role ? [role, ...(role === 'branch' ? ['owner'] : ['owner', 'branch']).filter((r) => r !== role)] : ['owner', 'branch'];
    for (const r of order) {
      if (r === 'sysadmin') continue;
      const rec = readSessionRecord(r, user, store);
      if (rec) return rec;
    }
  }
  return firstRecord(store, { role, excludeSysadmin: true });
}

/** Record for the cached-session restore (any role). */
export function findRestoreRecord(userId, store = persist) {
  const role = lastRole(store);
  const user = userId || store.get('orv_last_active_user');
  if (user) {
    if (role) {
      const rec = readSessionRecord(role, user, store);
      if (rec) return rec;
    }
    const order = role === 'owner' ? ['owner', 'branch', 'sysadmin'] : ['branch', 'owner', 'sysadmin'];
    for (const r of order) {
      const rec = readSessionRecord(r, user, store);
      if (rec) return rec;
    }
  }
  return firstRecord(store, { role });
}

export function removeAllSessionRecords(store = persist) {
  for (const key of store.keys()) if (key && key.startsWith('orv_session_')) store.remove(key);
}

/** The role to use when state.role may be missing. */
export function authoritativeRole(st, store = persist) {
  if (st.impersonatedTenant) return 'owner';
  if (ROLES.includes(st.role)) return st.role;
  const stored = lastRole(store);
  if (stored) return stored;
  if (st.branchId || st.branchProfile) return 'branch';
  const user = store.get('orv_last_active_user');
  if (user) {
    for (const r of ['sysadmin', 'branch', 'owner']) if (readSessionRecord(r, user, store)) return r;
  }
  return firstRecord(store)?.role ?? null;
}

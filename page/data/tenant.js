// Tenant scope for every query. The backend enforces tenancy itself; this
// keeps requests small and makes an owner without branches see nothing
// rather than everything.
import { NIL_UUID } from './repo-helpers.js';

// The signed-in identity (role, ownerId, branchId, branches) the scope is
// taken from. The shell hands its state in at start; the data layer itself
// knows nothing of the shell.
let identity = () => ({});

/** The identity the shell handed in (an empty object before it did). */
export const scopeIdentity = () => identity() || {};

export function provideScopeIdentity(read) {
  identity = typeof read === 'function' ? read : () => ({});
}

function ownerBranchIds(st = identity()) {
  return (Array.isArray(st.branches) ? st.branches : []).map((b) => b?.id).filter((id) => id != null).map(String);
}

/**
 * @param query  a PostgREST filter builder
 * @param level  "branch" (branch-level table), "owner" (owner-level table) or "branches" (the branches table)
 */
export function scopeQuery(query, level, st = identity()) {
  if (st.role === 'sysadmin') return query;
  if (st.role === 'branch') {
    if (level === 'branches') return query.eq('id', st.branchId);
    if (level === 'branch') return query.eq('branch_id', st.branchId);
    return query.eq('owner_id', st.ownerId);
  }
  if (level === 'branch') {
    const ids = ownerBranchIds(st);
    return ids.length ? query.in('branch_id', ids) : query.eq('branch_id', NIL_UUID);
  }
  return query.eq('owner_id', st.ownerId);
}

/** The same scope as a predicate over local rows (exact text comparison). */
export function scopeFilter(level, st = identity()) {
  if (st.role === 'sysadmin') return () => true;
  if (st.role === 'branch') {
    if (level === 'branches') return (r) => String(r?.id) === String(st.branchId);
    if (level === 'branch') return (r) => String(r?.branch_id) === String(st.branchId);
    return (r) => String(r?.owner_id) === String(st.ownerId);
  }
  if (level === 'branch') {
    const ids = new Set(ownerBranchIds(st));
    return (r) => ids.has(String(r?.branch_id));
  }
  return (r) => String(r?.owner_id) === String(st.ownerId);
}

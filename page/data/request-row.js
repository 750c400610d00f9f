// The `requests` row a branch sends to its owner.
import { isMissingId, isValidUUID, generateClientUUID } from './repo-helpers.js';

/**
 * The row as sent: who asks and who decides come from the signed-in
 * identity, never from the caller; a branch manager can only ask for
 * their own branch.
 */
export function requestRow(row = {}, who = {}) {
  const branchId = who.role === 'branch' ? who.branchId : row.branch_id;
  if (isMissingId(branchId)) throw new Error('No branch for this request');
  if (isMissingId(who.ownerId)) throw new Error('Not signed in to a business');
  const { id: _id, owner_id: _o, branch_id: _b, sync_status: _s, created_at: _c, updated_at: _u, ...fields } = row;
  return {
    ...fields,
    // A caller that retries passes the same id, and the server answers the
    // repeat with the request it already holds.
    id: isValidUUID(String(row.id ?? '')) ? row.id : generateClientUUID(),
    branch_id: branchId,
    owner_id: who.ownerId,
    type: String(fields.type || 'general'),
    priority: fields.priority || 'medium',
    status: fields.status || 'pending',
  };
}

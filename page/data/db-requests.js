// Requests from a branch to its owner (`requests`): approvals of what the
// branch may not do itself, restock requests, reports. Only creation lives
// here for now; the requests views add the rest.
import { supabase } from './client.js';
import { withTimeout, unwrapResult } from './repo-helpers.js';
import { upsertLocalItem, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';
import { requestRow } from './request-row.js';
import { failureKind } from './failure-kind.js';

const TABLE = 'requests';
const WRITE_MS = 3500;

const isOnline = () => globalThis.navigator?.onLine !== false;

/** Raised when a request could not reach the owner; nothing was kept, the caller says so. */
export class RequestNotSentError extends Error {
  constructor(cause) {
    super('No connection: the request was not sent. Try again when you are back online.');
    this.name = 'RequestNotSentError';
    this.code = 'ORV_OFFLINE';
    this.cause = cause;
  }
}

export const dbRequests = {
  /**
   * Sends the request and returns the stored row. Offline, or when the
   * server cannot be reached, it raises RequestNotSentError: a request is
   * someone waiting for an answer, so the branch must know it did not go.
   */
  async add(row) {
    const body = requestRow(row, scopeIdentity());
    if (!isOnline()) throw new RequestNotSentError(null);
    let result;
    try {
      result = await withTimeout(supabase.from(TABLE).insert(body).select().single(), WRITE_MS, 'addRequest');
    } catch (err) {
      throw new RequestNotSentError(err);
    }
    if (result?.error && failureKind(result) === 'transient') throw new RequestNotSentError(result.error);
    const stored = unwrapResult(result, 'addRequest');
    void upsertLocalItem(TABLE, stored);
    announceMutation(TABLE, 'INSERT', stored);
    return stored;
  },
};

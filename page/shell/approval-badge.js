// The owner's sidebar counter of requests waiting for a decision
// ("approvalBadge" on the Approval Queue). Counted on the server at sign-in
// and whenever a request changes, so an owner who signs in later sees at
// once that branches are waiting.
import { dbRequests } from '../data/db-requests.js';
import { state } from './state.js';
import { onShellEvent } from './events.js';

const BADGE_ID = 'approvalBadge';
let timer = null;

/** Sets the counter to `n` (hidden at 0). */
export function showApprovalCount(n) {
  const badge = typeof document === 'undefined' ? null : document.getElementById(BADGE_ID);
  if (!badge) return;
  const count = Math.max(0, Number(n) || 0);
  badge.textContent = count > 99 ? '99+' : String(count);
  badge.classList.toggle('hidden', count === 0);
  badge.setAttribute('aria-label', `${count} pending`);
}

/** Counts the owner's pending requests on the server; a failure leaves the counter as it was. */
export async function refreshApprovalBadge() {
  if (state.role !== 'owner' || !state.ownerId) { showApprovalCount(0); return; }
  const count = await dbRequests.pendingCount(state.ownerId);
  // a failure leaves the counter as it was; the next change counts again
  if (count !== null) showApprovalCount(count);
}

function soon() {
  clearTimeout(timer);
  timer = setTimeout(() => void refreshApprovalBadge(), 300);
}

export function installApprovalBadge() {
  onShellEvent('signed-in', soon);
  onShellEvent('identity-changed', soon);
  onShellEvent('branch-requests-changed', soon);
  onShellEvent('signed-out', () => showApprovalCount(0));
}

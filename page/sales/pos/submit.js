// The three roads of a submitted sale: recorded now, queued for when the
// connection returns, or sent to the owner as an approval request when the
// branch may not record sales itself. Dependencies come in as arguments so
// the decision runs the same in the page and in tests.
import { fmt } from '../../shell/ui/format.js';

/** The `requests` row that asks the owner to record the sale (approval records it with the same client id). */
export function approvalRequestRow(draft, { branchId, ownerId, clientTxId, money = fmt.currency }) {
  const total = money(draft.amount);
  return {
    branch_id: branchId,
    owner_id: ownerId,
    type: 'sales_add',
    subject: `Sale Approval Request: ${total} (${draft.customer})`,
    message: `Branch requested approval to record sale of ${draft.items || 'Items'}. Payment: ${draft.payment}. Total: ${total}.`,
    metadata: { ...draft, client_tx_id: clientTxId },
    priority: 'high',
    status: 'pending',
  };
}

/**
 * Sends a draft down its road. `allowed`: may this session record sales
 * directly. `recordSale(draft, branchId)` records or queues (offline-sync);
 * `addRequest(row)` writes the approval request.
 * Returns { road: 'recorded', sale } | { road: 'queued', record } | { road: 'request', request }.
 * Refusals by the server are raised to the caller.
 */
export async function submitSale(draft, { allowed, branchId, ownerId, newId, recordSale, addRequest }) {
  const clientTxId = newId();
  if (!allowed) {
    const request = await addRequest(approvalRequestRow(draft, { branchId, ownerId, clientTxId }));
    return { road: 'request', request, clientTxId };
  }
  const result = await recordSale({ ...draft, client_tx_id: clientTxId }, branchId);
  return result.queued
    ? { road: 'queued', record: result.record, clientTxId }
    : { road: 'recorded', sale: result.sale, clientTxId };
}

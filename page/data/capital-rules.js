// The arguments the capital and asset procedures take, built from what a
// form or a queued entry holds. No backend client here, so the sync
// manager and tests use them as they are.
import { isMissingId, isValidUUID, generateClientUUID } from './repo-helpers.js';
import { scopeIdentity } from './tenant.js';

// The account id that names money from outside any of the business's accounts.
export const EXTERNAL_SOURCE = 'external';

const todayUtc = () => new Date().toISOString().slice(0, 10);
const clientId = (id) => (isValidUUID(String(id ?? '')) ? String(id) : generateClientUUID());

/** The procedure's arguments for a change of `delta` with its movement. */
export function adjustmentArgs(accountId, delta, movement = {}) {
  const external = String(accountId) === EXTERNAL_SOURCE;
  return {
    p_account_id: external ? null : accountId,
    p_delta: Number(delta) || 0,
    p_notes: movement?.notes ?? null,
    p_reference_no: movement?.reference_no ?? null,
    p_transaction_date: movement?.transaction_date ?? todayUtc(),
    p_movement_id: isValidUUID(String(movement?.id ?? '')) ? String(movement.id) : null,
    p_external: external,
  };
}

/** An asset entry as the registration procedure takes it. */
export function assetEntry(record = {}) {
  const cost = Number(record.purchase_cost) || 0;
  return {
    id: clientId(record.id), owner_id: record.owner_id ?? scopeIdentity().ownerId ?? null,
    branch_id: isMissingId(record.branch_id) ? null : record.branch_id,
    capital_account_id: isMissingId(record.capital_account_id) ? null : record.capital_account_id,
    asset_name: String(record.asset_name ?? '').trim(), category: record.category || 'machinery',
    purchase_cost: cost, purchase_date: record.purchase_date || null,
    useful_life_years: Number(record.useful_life_years) || 5, current_book_value: cost,
    serial_number: String(record.serial_number ?? '').trim() || null, status: record.status || 'active',
  };
}

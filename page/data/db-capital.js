// Capital accounts as other features need them: the owner's accounts to
// choose from, and the one way to change a balance, an atomic add on the
// server (balance + delta; a drawing larger than the balance leaves 0).
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId } from './repo-helpers.js';
import { cacheLocalItems, getLocalItems, announceMutation } from './local-seam.js';
import { scopeIdentity } from './tenant.js';

export const dbCapital = {
  async fetchAll(ownerId = scopeIdentity().ownerId) {
    if (isMissingId(ownerId)) return [];
    try {
      const result = await withTimeout(supabase.from('capital_accounts').select('*').eq('owner_id', ownerId).order('account_name'), 3500, 'fetchCapitalAccounts');
      const rows = unwrapResult(result, 'fetchCapitalAccounts') ?? [];
      if (rows.length) void cacheLocalItems('capital_accounts', rows);
      return rows;
    } catch (err) {
      console.warn('[dbCapital] fetchAll error, falling back to localDb:', err?.message ?? err);
      return getLocalItems('capital_accounts', (r) => String(r?.owner_id) === String(ownerId), 'account_name');
    }
  },

  /** Adds `delta` (signed) to the balance; with notes or a reference the capital ledger gets its row. Answers the new balance. */
  async adjustBalance(accountId, delta, movement = null) {
    if (isMissingId(accountId)) throw new Error('No capital account selected');
    const result = await withTimeout(supabase.rpc('adjust_capital_balance', {
      p_account_id: accountId, p_delta: Number(delta) || 0,
      p_notes: movement?.notes ?? null, p_reference_no: movement?.reference_no ?? null,
    }), 5000, 'adjust_capital_balance');
    const balance = unwrapResult(result, 'adjust_capital_balance');
    announceMutation('capital_accounts', 'UPDATE', { id: accountId, balance });
    return balance;
  },
};

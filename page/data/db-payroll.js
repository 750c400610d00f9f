// The owner's payroll register (`payroll`). The server stamps `paid_at` when
// an entry is saved or marked as paid, and refuses to change a paid entry.
import { supabase } from './client.js';
import { isMissingId, generateClientUUID, fallbackRead, withTimeout, unwrapResult, rowsById } from './repo-helpers.js';
import { upsertLocalItem, announceMutation } from './local-seam.js';

const rows = rowsById(supabase, 'payroll');

export const dbPayroll = {
  /** The owner's entries, newest first; the cached ones when the server does not answer. */
  fetchAll(ownerId) {
    if (isMissingId(ownerId)) return Promise.resolve([]);
    return fallbackRead({
      repository: 'dbPayroll', operation: 'fetchAll', table: 'payroll', timeoutMs: 3500,
      run: () => supabase.from('payroll').select('*').eq('owner_id', ownerId).order('created_at', { ascending: false }),
      localFilter: (r) => String(r?.owner_id) === String(ownerId),
    });
  },

  async create(record) {
    const result = await withTimeout(supabase.from('payroll').insert({ id: generateClientUUID(), ...record }).select(), 5000, 'createPayroll');
    const saved = unwrapResult(result, 'createPayroll') ?? [];
    for (const row of saved) { void upsertLocalItem('payroll', row); announceMutation('payroll', 'INSERT', row); }
    return saved;
  },

  /** Marks a pending entry paid; an entry already paid is not paid again. */
  async markPaid(id) {
    const result = await withTimeout(supabase.from('payroll').update({ status: 'paid', paid_at: new Date().toISOString() })
      .eq('id', id).eq('status', 'pending').select(), 3500, 'markPayrollPaid');
    const saved = unwrapResult(result, 'markPayrollPaid') ?? [];
    if (!saved.length) throw Object.assign(new Error('This entry has already been paid.'), { code: 'ORV_ALREADY_PAID' });
    void upsertLocalItem('payroll', saved[0]);
    announceMutation('payroll', 'UPDATE', saved[0]);
    return saved[0];
  },

  delete(id) {
    return rows.remove([id], 'deletePayroll');
  },
};

// The branch's customers (`customers`). Only the list the point of sale's
// customer picker reads lives here for now; the customers view adds the
// rest (credit, loyalty, tags).
import { supabase } from './client.js';
import { fallbackRead, isMissingId } from './repo-helpers.js';

export const dbCustomers = {
  /** Every customer of the branch by name; from the local cache when the server cannot answer. */
  async fetchAllList(branchId) {
    if (isMissingId(branchId)) return [];
    return fallbackRead({
      repository: 'dbCustomers', operation: 'fetchAllList', table: 'customers', timeoutMs: 7000,
      run: () => supabase.from('customers').select('*').eq('branch_id', branchId).order('name', { ascending: true }),
      localFilter: (r) => String(r.branch_id) === String(branchId), sortKey: 'name', ascending: true,
    });
  },
};

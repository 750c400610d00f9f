// The data layer's public face: the client and the shared repository
// helpers, published once as globals for markup and other modules.
//
// A repository builds on these:
//   reads    fallbackRead({ repository: 'dbSales', operation: 'fetchAll', table: 'sales',
//              timeoutMs: 3500, run: () => scopeQuery(supabase.from('sales').select('*', { count: 'exact' }), 'branch')
//                .order('created_at', { ascending: false }).range(from, to),
//              localFilter: scopeFilter('branch'), paged: true, page, pageSize })
//   creates  writeThrough({ repository: 'dbCustomers', table: 'customers', label: 'addCustomer',
//              fields, operationType: 'CREATE_CUSTOMER', send: (id, row) => supabase.from('customers')
//                .insert({ ...fields, id }).select().single() })
// Guard ids with isMissingId first. The local cache and the sync queue plug
// in through provideLocalStore({ cacheLocalItems, getLocalItems,
// upsertLocalItem, addToSyncQueue, broadcastDataMutation }).
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  isMissingId, pageRange, pagedResult, fallbackRead, writeThrough, idFromRpcResult, NIL_UUID,
} from './repo-helpers.js';
import { scopeQuery, scopeFilter } from './tenant.js';
import { provideLocalStore } from './local-seam.js';
import { dbAuth } from './db-auth.js';
import { dbProfile } from './db-profile.js';
import { dbBranches } from './db-branches.js';
// The local cache, offline queues and sync manager plug into the seam on load.
import {
  localDb, syncManager, recordSale, addSale, queueOfflineSale, queueOfflineOperation, syncAllOfflineData,
  registerOperationReplayer, startOfflineSync,
} from './offline-sync.js';

export {
  supabase, withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  isMissingId, pageRange, pagedResult, fallbackRead, writeThrough, idFromRpcResult, NIL_UUID,
  scopeQuery, scopeFilter, provideLocalStore, dbAuth, dbProfile, dbBranches,
  localDb, syncManager, recordSale, addSale, queueOfflineSale, queueOfflineOperation, syncAllOfflineData,
  registerOperationReplayer, startOfflineSync,
};

Object.assign(globalThis, {
  supabase, supabaseClient: supabase,
  withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  dbAuth, dbProfile, dbBranches,
});

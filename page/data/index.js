// The data layer's public face: the client, the repositories and the shared
// repository helpers. Page modules import them from here (or from their own
// files); the names are also published on window for consoles and scripts,
// never for our own modules to call. The data layer imports nothing from
// the shell: the shell hands in what the layer needs (the signed-in
// identity through provideScopeIdentity, the local cache through
// provideLocalStore).
//
// Every table read goes through a repository (dbProfile, dbBranches,
// dbSettings, dbAccessRequests ...); nothing outside page/data calls
// supabase.from() itself.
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
import { scopeQuery, scopeFilter, provideScopeIdentity } from './tenant.js';
import { provideLocalStore } from './local-seam.js';
import { persist, perRun } from './storage.js';
import { dbAuth } from './db-auth.js';
import { dbProfile } from './db-profile.js';
import { dbBranches } from './db-branches.js';
import { dbSettings } from './db-settings.js';
import { dbAccessRequests } from './db-access-requests.js';
import { dbInventory, dbInventoryTags } from './db-inventory.js';
import { dbSales } from './db-sales.js';
import { dbSaleTags } from './db-sale-tags.js';
import { dbRequests } from './db-requests.js';
import { dbCentralInventory } from './db-central-inventory.js';
import { dbStockMovements, dbStockTransfers } from './db-stock-movements.js';
import { dbCapital } from './db-capital.js';
import { dbAssets, dbAssetMaintenance, dbBusinessLoans } from './db-assets.js';
import { dbExpenses, dbExpenseTags } from './db-expenses.js';
import { dbStaff, dbCustomRoles } from './db-staff.js';
import { dbReports } from './db-reports.js';
import { dbCustomers, dbCustomerTags, dbLoyalty } from './db-customers.js';
import { dbQuotations } from './db-quotations.js';
import { dbDocuments } from './db-documents.js';
import { dbLoans, dbLoanTags } from './db-loans.js';
import { dbCashDrawer } from './db-cash-drawer.js';
import { dbAttendance, dbShifts } from './db-attendance.js';
import { dbPayroll } from './db-payroll.js';
import { dbSuppliers, dbPurchaseOrders } from './db-suppliers.js';
import { dbAudit } from './db-audit.js';
import { dbSecurity } from './db-security.js';
import { dbBackup } from './db-backup.js';
// The local cache, offline queues and sync manager plug into the seam on load.
import {
  localDb, syncManager, recordSale, addSale, queueOfflineSale, queueOfflineOperation, syncAllOfflineData,
  registerOperationReplayer, startOfflineSync,
} from './offline-sync.js';

export {
  supabase, withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  isMissingId, pageRange, pagedResult, fallbackRead, writeThrough, idFromRpcResult, NIL_UUID,
  scopeQuery, scopeFilter, provideScopeIdentity, provideLocalStore, persist, perRun,
  dbAuth, dbProfile, dbBranches, dbSettings, dbAccessRequests,
  dbInventory, dbInventoryTags, dbSales, dbSaleTags, dbRequests,
  dbCentralInventory, dbStockMovements, dbStockTransfers, dbCapital, dbAssets, dbAssetMaintenance, dbBusinessLoans,
  dbExpenses, dbExpenseTags, dbStaff, dbCustomRoles,
  dbReports, dbCashDrawer, dbAttendance, dbShifts, dbPayroll, dbCustomers, dbCustomerTags, dbLoyalty, dbQuotations, dbDocuments, dbLoans, dbLoanTags,
  dbAudit, dbSecurity, dbBackup, dbSuppliers, dbPurchaseOrders,
  localDb, syncManager, recordSale, addSale, queueOfflineSale, queueOfflineOperation, syncAllOfflineData,
  registerOperationReplayer, startOfflineSync,
};

// Deletions drop their cached rows through the seam as well.
provideLocalStore({ bulkDeleteLocalItems: localDb.bulkDeleteLocalItems });

if (typeof window !== 'undefined') {
  Object.assign(window, {
    supabase, supabaseClient: supabase,
    withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
    dbAuth, dbProfile, dbBranches, dbSettings, dbAccessRequests,
    dbInventory, dbInventoryTags, dbSales, dbSaleTags, dbRequests,
    dbCentralInventory, dbStockMovements, dbStockTransfers, dbCapital, dbAssets, dbAssetMaintenance, dbBusinessLoans,
    dbExpenses, dbExpenseTags, dbStaff, dbCustomRoles,
    dbReports, dbCashDrawer, dbAttendance, dbShifts, dbPayroll, dbCustomers, dbCustomerTags, dbLoyalty, dbQuotations, dbDocuments, dbLoans, dbLoanTags,
    dbAudit, dbSecurity, dbBackup, dbSuppliers, dbPurchaseOrders,
  });
}

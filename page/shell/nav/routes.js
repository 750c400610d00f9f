// Route tables: which module holds a view and which render call draws it.
// Each import() below becomes its own chunk, loaded on first use.

export const HOME_VIEW = { owner: 'overview', branch: 'dashboard', sysadmin: 'sysadmin-dashboard' };
export const LAST_VIEW_KEY = { owner: 'lastOwnerView', branch: 'lastBranchView', sysadmin: 'lastSysadminView' };

const m = {
  overview: () => import('../../finance/overview.js'),
  branches: () => import('../../stock/branches.js'),
  tasks: () => import('../../collaboration/tasks.js'),
  analytics: () => import('../../finance/analytics.js'),
  security: () => import('../../collaboration/security.js'),
  settings: () => import('../../collaboration/settings.js'),
  requests: () => import('../../stock/requests.js'),
  chat: () => import('../../collaboration/chat.js'),
  staff: () => import('../../finance/staff.js'),
  suppliers: () => import('../../stock/suppliers.js'),
  quotations: () => import('../../sales/quotations.js'),
  payroll: () => import('../../finance/payroll.js'),
  goals: () => import('../../collaboration/goals.js'),
  shifts: () => import('../../finance/shifts.js'),
  announcements: () => import('../../collaboration/announcements.js'),
  promotions: () => import('../../sales/promotions.js'),
  audit: () => import('../../collaboration/audit.js'),
  centralInventory: () => import('../../stock/central-inventory.js'),
  stockLedger: () => import('../../stock/stock-movements.js'),
  financialReports: () => import('../../finance/financial-reports.js'),
  capital: () => import('../../finance/capital.js'),
  assets: () => import('../../finance/assets.js'),
  ownerLoans: () => import('../../finance/business-loans.js'),
  support: () => import('../../operator/support.js'),
  branchDashboard: () => import('../../sales/branch-dashboard.js'),
  salesRegister: () => import('../../sales/sales-register.js'),
  expenses: () => import('../../finance/expenses.js'),
  inventory: () => import('../../stock/inventory.js'),
  customers: () => import('../../sales/customers.js'),
  branchLoans: () => import('../../sales/loans.js'),
  notes: () => import('../../collaboration/notes.js'),
  branchReports: () => import('../../sales/branch-reports.js'),
  invoices: () => import('../../sales/invoices.js'),
  attendance: () => import('../../finance/attendance.js'),
  cashDrawer: () => import('../../sales/cash-drawer.js'),
  returns: () => import('../../sales/returns.js'),
  console: () => import('../../operator/console.js'),
};

/** Shared map: the same module for every role. */
export const SHARED_MAP = { chat: m.chat, support: m.support, feedback: m.support };

export const OWNER_MAP = {
  overview: m.overview, daily_summary: m.overview, branches: m.branches, tasks: m.tasks,
  analytics: m.analytics, ai_analytics: m.analytics, security: m.security, settings: m.settings,
  requests: m.requests, staff: m.staff, suppliers: m.suppliers, quotations: m.quotations, payroll: m.payroll,
  goals: m.goals, shifts: m.shifts, announcements: m.announcements, promotions: m.promotions, audit: m.audit,
  central_inventory: m.centralInventory, central_dispatch: m.centralInventory, central_restock: m.centralInventory,
  stock_movements: m.stockLedger, financial_reports: m.financialReports, capital: m.capital, assets: m.assets,
  business_loans: m.ownerLoans, loans: m.ownerLoans,
};

export const BRANCH_MAP = {
  dashboard: m.branchDashboard, sales: m.salesRegister, expenses: m.expenses, inventory: m.inventory,
  customers: m.customers, loans: m.branchLoans, loyalty: m.customers, tasks: m.tasks, notes: m.notes,
  reports: m.branchReports, staff: m.staff, quotations: m.quotations, invoices: m.invoices, settings: m.settings,
  requests: m.requests, attendance: m.attendance, cash_drawer: m.cashDrawer, returns: m.returns,
  shift_summary: m.cashDrawer, stock_transfers: m.stockLedger,
};

export const SYSADMIN_MODULE = m.console;

/** View id -> [render function name, passes the context]. */
export const OWNER_ROUTES = {
  overview: ['renderOwnerOverview', false], daily_summary: ['renderDailySummaryView', true],
  branches: ['renderBranchesManagement', false], tasks: ['renderTasksManagement', false],
  analytics: ['renderAnalytics', false], ai_analytics: ['renderAiAnalyticsPageView', true],
  security: ['renderSecurity', false], settings: ['renderSettings', false],
  requests: ['renderRequestsModule', true], chat: ['renderChatModule', false],
  staff: ['renderOwnerStaffModule', false], suppliers: ['renderOwnerSuppliersModule', false],
  quotations: ['renderOwnerQuotationsModule', false], payroll: ['renderPayrollModule', false],
  goals: ['renderGoalsModule', false], shifts: ['renderShiftsModule', false],
  announcements: ['renderAnnouncementsModule', false], promotions: ['renderPromotionsModule', false],
  audit: ['renderAuditModule', false], central_inventory: ['renderOwnerInventoryModule', false],
  central_dispatch: ['openCentralDispatchView', true], central_restock: ['openCentralRestockView', true],
  stock_movements: ['renderStockMovementsModule', false], financial_reports: ['renderFinancialReports', false],
  capital: ['renderOwnerCapitalModule', false], assets: ['renderOwnerAssetsModule', false],
  business_loans: ['renderOwnerLoansModule', false], loans: ['renderOwnerLoansModule', false],
  support: ['renderSupportModule', false], feedback: ['renderSupportModule', false],
};

export const BRANCH_ROUTES = {
  dashboard: ['renderBranchDashboard', false], sales: ['renderSalesModule', false],
  expenses: ['renderExpensesModule', false], inventory: ['renderInventoryModule', false],
  customers: ['renderCustomersModule', false], loans: ['renderLoansModule', false],
  loyalty: ['renderLoyaltyModule', false], tasks: ['renderBranchTasks', false], notes: ['renderNotesModule', false],
  reports: ['renderReportsModule', false], staff: ['renderStaffModule', false],
  quotations: ['renderQuotationsModule', false], invoices: ['renderInvoicesModule', false],
  settings: ['renderBranchSettings', false], requests: ['renderBranchRequestsModule', false],
  chat: ['renderChatModule', false], attendance: ['renderAttendanceModule', false],
  cash_drawer: ['renderCashDrawerModule', false], returns: ['renderReturnsModule', false],
  shift_summary: ['renderShiftSummaryModule', false], stock_transfers: ['renderStockTransfersModule', false],
  support: ['renderSupportModule', false], feedback: ['renderSupportModule', false],
};

/** The view a role actually renders: unknown ids fall back to the home view. */
export function resolveRoute(role, viewId) {
  if (role === 'sysadmin') {
    return String(viewId ?? '').startsWith('sysadmin-') ? { viewId, render: 'renderSysadminView' } : { viewId: HOME_VIEW.sysadmin, render: 'renderSysadminView' };
  }
  const table = role === 'branch' ? BRANCH_ROUTES : OWNER_ROUTES;
  const entry = Object.prototype.hasOwnProperty.call(table, viewId) ? table[viewId] : null;
  if (!entry) {
    const home = HOME_VIEW[role] ?? 'overview';
    return { viewId: home, render: table[home][0], withContext: table[home][1] };
  }
  return { viewId, render: entry[0], withContext: entry[1] };
}

/** The loader for a role's view (shared map first). */
export function moduleLoaderFor(role, viewId) {
  if (role === 'sysadmin') return SYSADMIN_MODULE;
  if (Object.prototype.hasOwnProperty.call(SHARED_MAP, viewId)) return SHARED_MAP[viewId];
  const map = role === 'branch' ? BRANCH_MAP : OWNER_MAP;
  return Object.prototype.hasOwnProperty.call(map, viewId) ? map[viewId] : null;
}

export function allModuleLoaders() {
  return [...new Set([...Object.values(SHARED_MAP), ...Object.values(OWNER_MAP), ...Object.values(BRANCH_MAP), SYSADMIN_MODULE])];
}

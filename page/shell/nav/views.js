// The one table of views. Everything that needs to know which views exist
// reads it: the three sidebars, the routes of switchView, the keyboard
// navigator, the operator's list of disabled views and the pages shown
// when a view fails or is switched off. No other file lists views.
//
// A row is one view of one or more roles:
//   id       the view id passed to switchView
//   roles    who may open it ("owner", "branch", "sysadmin")
//   label    [interface-text key, English text]: the sidebar label. The text
//            is the English dictionary's text of the key (a test holds them equal)
//   icon     sidebar icon
//   group    sidebar group: "main" or a section of GROUPS; rows without a
//            group are reachable but not in the sidebar
//   badge    id of the sidebar counter, when the view has one
//   name, entity   the view's name and what it holds, for the failure page
//   disabledName   the name on the "Feature Temporarily Disabled" page
//   find     entries of the keyboard navigator: { title, keywords, category
//            ("main", "quick", "settings"), open (asks the view to open one of
//            its forms), tab (the settings tab) }
//   module   the import of the view's module. The module exports
//            render(container, context); context carries viewId, role and
//            whatever the caller passed (open, _forceFresh ...).
//
// Adding a view: one row here and one module with render().

/** Section headings of the sidebars: group -> [interface-text key, English text]. */
export const GROUPS = {
  monitor: ['section_inventory', 'Monitor'],
  finance: ['section_finance', 'Finance'],
  operations: ['section_operations', 'Operations'],
  more: ['section_more', 'More'],
};

export const HOME_VIEW = { owner: 'overview', branch: 'dashboard', sysadmin: 'sysadmin-dashboard' };
export const LAST_VIEW_KEY = { owner: 'lastOwnerView', branch: 'lastBranchView', sysadmin: 'lastSysadminView' };

// One loader per module, so views that share a module share its chunk and its cache entry.
const overview = () => import('../../finance/overview.js');
const branches = () => import('../../stock/branches.js');
const tasks = () => import('../../collaboration/tasks.js');
const analytics = () => import('../../finance/analytics.js');
const security = () => import('../../collaboration/security.js');
const settings = () => import('../../collaboration/settings.js');
const requests = () => import('../../stock/requests.js');
const chat = () => import('../../collaboration/chat.js');
const staff = () => import('../../finance/staff.js');
const suppliers = () => import('../../stock/suppliers.js');
const quotations = () => import('../../sales/quotations.js');
const payroll = () => import('../../finance/payroll.js');
const goals = () => import('../../collaboration/goals.js');
const shifts = () => import('../../finance/shifts.js');
const announcements = () => import('../../collaboration/announcements.js');
const promotions = () => import('../../sales/promotions.js');
const audit = () => import('../../collaboration/audit.js');
const centralInventory = () => import('../../stock/central-inventory.js');
const stockMovements = () => import('../../stock/stock-movements.js');
const financialReports = () => import('../../finance/financial-reports.js');
const capital = () => import('../../finance/capital.js');
const assets = () => import('../../finance/assets.js');
const businessLoans = () => import('../../finance/business-loans.js');
const support = () => import('../../operator/support.js');
const branchDashboard = () => import('../../sales/branch-dashboard.js');
const salesRegister = () => import('../../sales/sales-register.js');
const expenses = () => import('../../finance/expenses.js');
const inventory = () => import('../../stock/inventory.js');
const customers = () => import('../../sales/customers.js');
const branchLoans = () => import('../../sales/loans.js');
const notes = () => import('../../collaboration/notes.js');
const branchReports = () => import('../../sales/branch-reports.js');
const invoices = () => import('../../sales/invoices.js');
const attendance = () => import('../../finance/attendance.js');
const cashDrawer = () => import('../../sales/cash-drawer.js');
const returns = () => import('../../sales/returns.js');
const operatorConsole = () => import('../../operator/console.js');

const OWNER = ['owner'];
const BRANCH = ['branch'];
const BOTH = ['owner', 'branch'];
const OPERATOR = ['sysadmin'];

const go = (title, keywords) => ({ title, keywords, category: 'main' });
const quick = (title, keywords, open) => ({ title, keywords, category: 'quick', open });

export const VIEWS = [
  // ---- owner ------------------------------------------------------------------
  { id: 'overview', roles: OWNER, label: ['nav_overview', 'Overview'], icon: 'layout-dashboard', group: 'main', name: 'Business Overview', entity: 'Business Overview Information', find: [go('Business Overview', 'home dashboard')], module: overview },
  { id: 'daily_summary', roles: OWNER, module: overview },
  { id: 'branches', roles: OWNER, label: ['nav_branches', 'Branches'], icon: 'store', group: 'main', name: 'Branches & Network', entity: 'Branch Information', find: [go('Branches & Locations', 'branches outlets'), quick('Add New Branch Outlet', 'branch add new', 'addBranch')], module: branches },
  { id: 'tasks', roles: OWNER, label: ['nav_tasks', 'Tasks & Objectives'], icon: 'list-todo', group: 'main', badge: 'ownerTasksBadge', name: 'Tasks & Projects', entity: 'Task & Project Information', module: tasks },
  { id: 'analytics', roles: OWNER, label: ['nav_analytics', 'Analytics'], icon: 'chart-line', group: 'main', badge: 'navAnalyticsAiBadge', name: 'Business Analytics', entity: 'Analytics & Revenue Data', find: [go('Analytics & AI Insights', 'charts ai')], module: analytics },
  { id: 'ai_analytics', roles: OWNER, module: analytics },
  { id: 'central_inventory', roles: OWNER, label: ['nav_central_inventory', 'Inventory & Services'], icon: 'boxes', group: 'main', name: 'Central Inventory', entity: 'Central Inventory Catalog', disabledName: 'Inventory & Services', restoresStockOperation: true, find: [go('Central Inventory Catalog', 'stock items products')], module: centralInventory },
  { id: 'central_dispatch', roles: OWNER, name: 'Central Dispatch Hub', entity: 'Dispatch Information', find: [go('Central Dispatch Hub', 'dispatch send stock'), quick('Dispatch Stock to Branch', 'dispatch')], module: centralInventory },
  { id: 'central_restock', roles: OWNER, name: 'Restock Central Inventory', entity: 'Restock Shipment Records', module: centralInventory },
  { id: 'financial_reports', roles: OWNER, label: ['nav_financial_reports', 'Financial Reports'], icon: 'file-bar-chart', group: 'main', name: 'Reports & Statements', entity: 'Financial & Business Reports', disabledName: 'Financial Reports', find: [go('Financial Reports & P&L', 'reports profit loss'), quick('Export Full Business Data Report (PDF)', 'export pdf archive', 'exportArchive')], module: financialReports },
  { id: 'capital', roles: OWNER, label: ['nav_capital', 'Capital & Balance Sheet'], icon: 'landmark', group: 'main', name: 'Capital & Balance Sheet', entity: 'Monetary Capital & Balance Sheet', find: [go('Capital & Balance Sheet', 'capital balance'), quick('Record Capital Injection', 'capital', 'addTransaction')], module: capital },
  { id: 'assets', roles: OWNER, label: ['nav_fixed_assets', 'Fixed Assets & Maintenance'], icon: 'building-2', group: 'main', name: 'Fixed Assets & Maintenance', entity: 'Fixed Business Assets & Maintenance', find: [go('Fixed Assets & Maintenance', 'assets'), quick('Register Fixed Asset', 'asset', 'addAsset')], module: assets },
  { id: 'business_loans', roles: OWNER, label: ['nav_liabilities', 'Liabilities & Loans'], icon: 'hand-coins', group: 'main', name: 'Liabilities & Loans', entity: 'Business Loans & Liabilities', find: [go('Liabilities & Business Loans', 'loans debt'), quick('Record Business Loan / Debt', 'loan debt', 'addLoan')], module: businessLoans },
  { id: 'loans', roles: OWNER, module: businessLoans },
  { id: 'requests', roles: OWNER, label: ['nav_approval_queue', 'Approval Queue'], icon: 'inbox', group: 'main', badge: 'approvalBadge', name: 'Branch Requests', entity: 'Branch Requisitions', find: [go('Approval Queue & Requests', 'approvals')], module: requests },
  { id: 'security', roles: OWNER, label: ['nav_security', 'Security'], icon: 'shield-check', group: 'main', name: 'Security & Access', entity: 'Security Settings', module: security },
  { id: 'feedback', roles: OWNER, label: ['nav_support', 'Help & Support'], icon: 'life-buoy', group: 'main', name: 'Help & Support', find: [go('Help & Customer Support', 'help support')], module: support },
  { id: 'chat', roles: OWNER, label: ['nav_messages', 'Messages'], icon: 'messages', group: 'main', name: 'Team Chat', entity: 'Team Messages', disabledName: 'Messages / Live Chat', find: [go('Direct Messages & Chat', 'chat')], module: chat },
  { id: 'staff', roles: OWNER, label: ['nav_staff', 'Staff & HR'], icon: 'users', group: 'monitor', name: 'Staff & HR', entity: 'Staff Information', find: [go('Staff Management & HR', 'employees'), quick('Add New Staff Member', 'staff add', 'addStaff')], module: staff },
  { id: 'suppliers', roles: OWNER, label: ['nav_suppliers', 'Suppliers & POs'], icon: 'truck', group: 'monitor', name: 'Suppliers & POs', entity: 'Supplier & Purchase Order Data', disabledName: 'Suppliers & POs', find: [go('Suppliers & Purchase Orders', 'po vendors')], module: suppliers },
  { id: 'quotations', roles: OWNER, label: ['nav_quotations', 'Quotations'], icon: 'file-signature', group: 'monitor', name: 'Quotations', entity: 'Quotation Records', disabledName: 'Quotations (Kotesheni)', find: [go('Quotations & Invoicing', 'quote invoice'), quick('Create Official Quotation', 'quote', 'addQuotation')], module: quotations },
  { id: 'stock_movements', roles: OWNER, label: ['nav_stock_ledger', 'Stock Ledger & Audit'], icon: 'history', group: 'monitor', name: 'Stock Movement Ledger', entity: 'Stock Movement History', disabledName: 'Stock Ledger & Audit', find: [go('Stock Ledger & Audit Log', 'movements ledger')], module: stockMovements },
  { id: 'payroll', roles: OWNER, label: ['nav_payroll', 'Payroll'], icon: 'wallet', group: 'finance', name: 'Staff Payroll', entity: 'Staff Payroll Records', disabledName: 'Payroll', find: [go('Payroll & Compensation', 'salary')], module: payroll },
  { id: 'promotions', roles: OWNER, label: ['nav_promotions', 'Promotions'], icon: 'tag', group: 'finance', name: 'Promotions & Discounts', entity: 'Promotional Campaigns', disabledName: 'Promotions', find: [go('Promotions & Discounts', 'discount'), quick('Launch Promotion / Discount Campaign', 'promotion', 'addPromotion')], module: promotions },
  { id: 'goals', roles: OWNER, label: ['nav_goals', 'Goals & KPIs'], icon: 'target', group: 'operations', name: 'Business Goals', entity: 'Business Goals & Targets', disabledName: 'Goals & KPIs', find: [go('Goals & Targets (KPIs)', 'kpi')], module: goals },
  { id: 'shifts', roles: OWNER, label: ['nav_shifts', 'Shift Schedule'], icon: 'calendar-clock', group: 'operations', name: 'Shift Schedules', entity: 'Staff Shift Schedules', disabledName: 'Shift Schedule', find: [go('Shift Schedules & Roster', 'roster')], module: shifts },
  { id: 'announcements', roles: OWNER, label: ['nav_announcements', 'Announcements'], icon: 'megaphone', group: 'operations', name: 'Announcements', entity: 'Company Announcements', disabledName: 'Announcements', find: [go('Company Announcements', 'news')], module: announcements },
  { id: 'audit', roles: OWNER, label: ['nav_audit_logs', 'Audit Logs'], icon: 'scroll-text', group: 'operations', name: 'System Audit Logs', entity: 'System Audit Logs', disabledName: 'Audit Logs', find: [go('System Security & Audit Logs', 'audit security')], module: audit },
  {
    id: 'settings', roles: OWNER, name: 'Settings & Security', entity: 'Account & Business Settings',
    find: [
      quick('Cloud Backup Suite & Snapshots', 'backup', 'backup'),
      { title: 'Business & Profile Settings', keywords: 'profile settings', category: 'settings', tab: 'personal' },
      { title: 'Change Password & Security (2FA)', keywords: 'password security 2fa', category: 'settings', tab: 'security', open: 'changePassword' },
      { title: 'Delete Business Account (30-Day Window)', keywords: 'delete account', category: 'settings', open: 'deleteAccount' },
    ],
    module: settings,
  },

  // ---- branch manager ---------------------------------------------------------
  { id: 'dashboard', roles: BRANCH, label: ['nav_dashboard', 'Dashboard'], icon: 'layout-dashboard', group: 'main', name: 'Branch Dashboard', entity: 'Branch Dashboard Metrics', find: [go('Branch Dashboard', 'home dashboard')], module: branchDashboard },
  { id: 'sales', roles: BRANCH, label: ['nav_sales', 'Sales'], icon: 'shopping-cart', group: 'main', name: 'Sales & POS', entity: 'Sales & POS Records', find: [go('POS / Sales Terminal', 'sales pos checkout'), quick('New Sale Checkout', 'sell sale')], module: salesRegister },
  { id: 'expenses', roles: BRANCH, label: ['nav_expenses', 'Expenses'], icon: 'receipt', group: 'main', name: 'Branch Expenses', entity: 'Branch Expense Records', find: [go('Branch Expenses', 'costs spending'), quick('Record Branch Expense', 'expense add', 'addExpense')], module: expenses },
  { id: 'inventory', roles: BRANCH, label: ['nav_inventory', 'Inventory'], icon: 'package', group: 'main', name: 'Branch Inventory', entity: 'Inventory & Stock Information', find: [go('Branch Inventory', 'stock items products')], module: inventory },
  { id: 'customers', roles: BRANCH, label: ['nav_customers', 'Customers'], icon: 'user', group: 'main', name: 'Customers', entity: 'Customer Directory', find: [go('Customers Directory', 'clients credit'), quick('Register New Customer', 'customer add', 'addCustomer')], module: customers },
  { id: 'staff', roles: BRANCH, label: ['nav_staff', 'Staff & HR'], icon: 'users', group: 'main', name: 'Staff & HR', entity: 'Staff Information', find: [go('Staff & Team Roster', 'employees hr')], module: staff },
  { id: 'quotations', roles: BRANCH, label: ['nav_quotations', 'Quotations'], icon: 'file-signature', group: 'main', name: 'Quotations', entity: 'Quotation Records', disabledName: 'Quotations (Kotesheni)', find: [go('Quotations & Proformas', 'quote proforma')], module: quotations },
  { id: 'invoices', roles: BRANCH, label: ['nav_invoices', 'Invoices'], icon: 'file-text', group: 'main', name: 'Invoices', entity: 'Invoices & Receipts', module: invoices },
  { id: 'tasks', roles: BRANCH, label: ['nav_my_tasks', 'My Tasks'], icon: 'list-todo', group: 'main', badge: 'branchTasksBadge', name: 'Tasks & Projects', entity: 'Task & Project Information', find: [go('Tasks & Objectives', 'todo')], module: tasks },
  { id: 'reports', roles: BRANCH, label: ['nav_reports', 'Reports'], icon: 'file-bar-chart', group: 'main', name: 'Branch Reports', entity: 'Branch Performance Reports', module: branchReports },
  { id: 'requests', roles: BRANCH, label: ['nav_my_requests', 'My Requests'], icon: 'inbox', group: 'main', name: 'Branch Requests', entity: 'Branch Requisitions', find: [go('Stock Requests & Requisitions', 'approvals restock'), quick('Request Stock Restock', 'restock stock request')], module: requests },
  { id: 'chat', roles: BRANCH, label: ['nav_messages', 'Messages'], icon: 'messages', group: 'main', name: 'Team Chat', entity: 'Team Messages', disabledName: 'Messages / Live Chat', find: [go('Internal Messages', 'chat messages')], module: chat },
  { id: 'notes', roles: BRANCH, label: ['nav_quick_notes', 'Notes'], icon: 'notebook-pen', group: 'more', name: 'Quick Notes', entity: 'Branch Notes & Records', module: notes },
  { id: 'feedback', roles: BRANCH, label: ['nav_support', 'Help & Support'], icon: 'life-buoy', group: 'more', name: 'Help & Support', module: support },
  { id: 'attendance', roles: BRANCH, label: ['nav_attendance', 'Attendance'], icon: 'clipboard-check', group: 'operations', name: 'Staff Attendance', entity: 'Staff Attendance Records', module: attendance },
  { id: 'cash_drawer', roles: BRANCH, label: ['nav_cash_drawer', 'Cash Drawer'], icon: 'banknote', group: 'operations', name: 'Cash Drawer & Till', entity: 'Till & Cash Drawer Sessions', find: [go('Cash Drawer & Shifts', 'till cash')], module: cashDrawer },
  { id: 'returns', roles: BRANCH, label: ['nav_returns', 'Product Returns'], icon: 'undo', group: 'operations', name: 'Product Returns', entity: 'Product Return Records', disabledName: 'Product Returns', find: [go('Returns & Refunds', 'refund')], module: returns },
  { id: 'shift_summary', roles: BRANCH, label: ['nav_shift_summary', 'Shift Summary'], icon: 'clock', group: 'operations', name: 'Shift Summary', entity: 'Shift Summaries', module: cashDrawer },
  { id: 'shifts', roles: BRANCH, name: 'Shift Schedules', entity: 'Staff Shift Schedules', disabledName: 'Shift Schedule', find: [go('Shift Schedule', 'roster')], module: shifts },
  { id: 'loans', roles: BRANCH, name: 'Credit & Loans', entity: 'Customer Credit & Loan Records', module: branchLoans },
  { id: 'loyalty', roles: BRANCH, name: 'Loyalty Program', entity: 'Customer Loyalty Data', disabledName: 'Customer Loyalty', module: customers },
  { id: 'stock_transfers', roles: BRANCH, label: ['nav_stock_transfers', 'Stock Transfers'], icon: 'arrow-left-right', group: 'operations', name: 'Stock Transfers', entity: 'Stock Transfer Orders', disabledName: 'Stock Transfers', find: [go('Stock Transfers', 'transfer move stock branch')], module: stockMovements },
  { id: 'suppliers', roles: BRANCH, label: ['nav_suppliers', 'Suppliers & POs'], icon: 'truck', group: 'operations', name: 'Suppliers & POs', entity: 'Supplier & Purchase Order Data', disabledName: 'Suppliers & POs', find: [go('Suppliers & Purchase Orders', 'po vendors suppliers')], module: suppliers },
  { id: 'settings', roles: BRANCH, name: 'Settings & Security', entity: 'Account & Business Settings', find: [{ title: 'Branch Settings', keywords: 'settings preferences', category: 'settings' }], module: settings },

  // ---- both -------------------------------------------------------------------
  { id: 'support', roles: BOTH, name: 'Help & Support', module: support },

  // ---- operator: one console module draws every page -----------------------------
  ...[
    ['sysadmin-dashboard', 'nav_dashboard', 'Dashboard', 'gauge', 'System Dashboard'],
    ['sysadmin-controls', 'nav_sys_controls', 'Site Controls', 'settings', 'Site Controls & Maintenance'],
    ['sysadmin-users', 'nav_sys_users', 'User Maintenance', 'users', 'User Maintenance & Tenants'],
    ['sysadmin-tickets', 'nav_sys_tickets', 'Support Tickets', 'life-buoy', 'Support Tickets & Helpdesk'],
    ['sysadmin-communications', 'nav_sys_communications', 'Communications Hub', 'radio', 'Communications Hub'],
    ['sysadmin-surveys', 'nav_sys_surveys', 'Feedback and Survey', 'clipboard-list', 'Feedback & Survey Engine'],
    ['sysadmin-security', 'nav_sys_security', 'Security & Lockout', 'lock', 'Security & Lockout Manager'],
    ['sysadmin-health', 'nav_sys_health', 'Tenant Health', 'heart-pulse', 'Tenant System Health'],
    ['sysadmin-flags', 'nav_sys_flags', 'Feature Flags', 'flag', 'Feature Flags & Rollouts'],
    ['sysadmin-vault', 'nav_sys_vault', 'Compliance Vault', 'archive', 'Compliance & Audit Vault'],
    ['sysadmin-audit', 'nav_audit_logs', 'Audit Logs', 'scroll-text', 'Platform Audit Logs'],
  ].map(([id, key, label, icon, title]) => ({
    id, roles: OPERATOR, label: [key, label], icon, group: 'main', name: label,
    find: [go(title, id.replace('sysadmin-', ''))], module: operatorConsole,
  })),
];

const hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

/** The rows a role may open, in table order ("cashier" works as a branch manager). */
export function viewsOf(role) {
  const r = role === 'cashier' ? 'branch' : role;
  return VIEWS.filter((v) => v.roles.includes(r));
}

/** The row of a view for a role, or null. */
export function findView(role, viewId) {
  const r = role === 'cashier' ? 'branch' : role;
  return VIEWS.find((v) => v.id === viewId && v.roles.includes(r)) ?? null;
}

/**
 * The row a role actually renders for a view id: unknown ids fall back to
 * the role's home view; the operator console draws every "sysadmin-" page.
 */
export function resolveView(role, viewId) {
  const id = String(viewId ?? '');
  const own = findView(role, id);
  if (own) return { viewId: id, view: own };
  if (!hasOwn(HOME_VIEW, role)) return null;
  const home = findView(role, HOME_VIEW[role]);
  if (role === 'sysadmin' && id.startsWith('sysadmin-')) return { viewId: id, view: home };
  return { viewId: home.id, view: home };
}

/** Name and entity of a view for the failure page (first row that names it). */
export function viewNames(viewId) {
  const row = VIEWS.find((v) => v.id === viewId && v.name);
  return row ? { name: row.name, entity: row.entity } : null;
}

/** Name of a view on the disabled-view page; other views show their id. */
export function disabledViewName(viewId) {
  return VIEWS.find((v) => v.id === viewId && v.disabledName)?.disabledName ?? String(viewId ?? '');
}

/** Sidebar of a role: rows with a group, a section heading before each new section. */
export function sidebarOf(role) {
  const out = [];
  let group = 'main';
  for (const v of viewsOf(role)) {
    if (!v.group) continue;
    if (v.group !== group && v.group !== 'main') out.push({ section: GROUPS[v.group][1], key: GROUPS[v.group][0] });
    group = v.group;
    out.push({ view: v.id, key: v.label[0], label: v.label[1], icon: v.icon, badge: v.badge });
  }
  return out;
}

/** Every module loader of the table, once each. */
export function allModuleLoaders() {
  return [...new Set(VIEWS.map((v) => v.module))];
}

export const NAV_IDS = { owner: 'ownerNav', branch: 'branchNav', sysadmin: 'sysadminNav' };

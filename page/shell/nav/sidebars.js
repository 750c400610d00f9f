// The three sidebars. Labels carry interface-text keys so the kit's
// language switch can translate them in place.

const I = (view, label, key, iconName, badge) => ({ view, label, key, icon: iconName, badge });
const S = (label, key) => ({ section: label, key });

export const OWNER_NAV = [
  I('overview', 'Overview', 'nav_overview', 'layout-dashboard'),
  I('branches', 'Branches', 'nav_branches', 'store'),
  I('tasks', 'Tasks & Objectives', 'nav_tasks', 'list-todo', 'ownerTasksBadge'),
  I('analytics', 'Analytics', 'nav_analytics', 'chart-line', 'navAnalyticsAiBadge'),
  I('central_inventory', 'Inventory & Services', 'nav_central_inventory', 'boxes'),
  I('financial_reports', 'Financial Reports', 'nav_financial_reports', 'file-bar-chart'),
  I('capital', 'Capital & Balance Sheet', 'nav_capital', 'landmark'),
  I('assets', 'Fixed Assets & Maintenance', 'nav_fixed_assets', 'building-2'),
  I('business_loans', 'Liabilities & Loans', 'nav_liabilities', 'hand-coins'),
  I('requests', 'Approval Queue', 'nav_approval_queue', 'inbox', 'approvalBadge'),
  I('security', 'Security', 'nav_security', 'shield-check'),
  I('feedback', 'Help & Support', 'nav_support', 'life-buoy'),
  I('chat', 'Messages', 'nav_messages', 'messages'),
  S('Monitor', 'section_inventory'),
  I('staff', 'Staff & HR', 'nav_staff', 'users'),
  I('suppliers', 'Suppliers & POs', 'nav_suppliers', 'truck'),
  I('quotations', 'Quotations', 'nav_quotations', 'file-signature'),
  I('stock_movements', 'Stock Ledger & Audit', 'nav_stock_ledger', 'history'),
  S('Finance', 'section_finance'),
  I('payroll', 'Payroll', 'nav_payroll', 'wallet'),
  I('promotions', 'Promotions', 'nav_promotions', 'tag'),
  S('Operations', 'section_operations'),
  I('goals', 'Goals & KPIs', 'nav_goals', 'target'),
  I('shifts', 'Shift Schedule', 'nav_shifts', 'calendar-clock'),
  I('announcements', 'Announcements', 'nav_announcements', 'megaphone'),
  I('audit', 'Audit Logs', 'nav_audit_logs', 'scroll-text'),
];

export const BRANCH_NAV = [
  I('dashboard', 'Dashboard', 'nav_dashboard', 'layout-dashboard'),
  I('sales', 'Sales', 'nav_sales', 'shopping-cart'),
  I('expenses', 'Expenses', 'nav_expenses', 'receipt'),
  I('inventory', 'Inventory', 'nav_inventory', 'package'),
  I('customers', 'Customers', 'nav_customers', 'user'),
  I('staff', 'Staff & HR', 'nav_staff', 'users'),
  I('quotations', 'Quotations', 'nav_quotations', 'file-signature'),
  I('invoices', 'Invoices', 'nav_invoices', 'file-text'),
  I('tasks', 'My Tasks', 'nav_my_tasks', 'list-todo', 'branchTasksBadge'),
  I('reports', 'Reports', 'nav_reports', 'file-bar-chart'),
  I('requests', 'My Requests', 'nav_my_requests', 'inbox'),
  I('chat', 'Messages', 'nav_messages', 'messages'),
  S('More', 'section_more'),
  I('notes', 'Notes', 'nav_quick_notes', 'notebook-pen'),
  I('feedback', 'Help & Feedback', 'nav_support', 'life-buoy'),
  S('Operations', 'section_operations'),
  I('attendance', 'Attendance', 'nav_attendance', 'clipboard-check'),
  I('cash_drawer', 'Cash Drawer', 'nav_cash_drawer', 'banknote'),
  I('returns', 'Product Returns', 'nav_returns', 'undo'),
  I('shift_summary', 'Shift Summary', 'nav_shift_summary', 'clock'),
];

export const SYSADMIN_NAV = [
  I('sysadmin-dashboard', 'Dashboard', 'nav_dashboard', 'gauge'),
  I('sysadmin-controls', 'Site Controls', 'nav_sys_controls', 'settings'),
  I('sysadmin-users', 'User Maintenance', 'nav_sys_users', 'users'),
  I('sysadmin-tickets', 'Support Tickets', 'nav_sys_tickets', 'life-buoy'),
  I('sysadmin-communications', 'Communications Hub', 'nav_sys_communications', 'radio'),
  I('sysadmin-surveys', 'Feedback and Survey', 'nav_sys_surveys', 'clipboard-list'),
  I('sysadmin-security', 'Security & Lockout', 'nav_sys_security', 'lock'),
  I('sysadmin-health', 'Tenant Health', 'nav_sys_health', 'heart-pulse'),
  I('sysadmin-flags', 'Feature Flags', 'nav_sys_flags', 'flag'),
  I('sysadmin-vault', 'Compliance Vault', 'nav_sys_vault', 'archive'),
  I('sysadmin-audit', 'Audit Logs', 'nav_audit_logs', 'scroll-text'),
];

export const NAV_IDS = { owner: 'ownerNav', branch: 'branchNav', sysadmin: 'sysadminNav' };
export const NAV_ITEMS = { owner: OWNER_NAV, branch: BRANCH_NAV, sysadmin: SYSADMIN_NAV };

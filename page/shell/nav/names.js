// View names used by the failure page and the disabled-view page.
// The kit's offline panel owns the view names; the failure page uses the same ones.
export { MODULE_NAMES } from '../ui/offline-panel.js';

/** Names on the disabled-view page. */
export const DISABLED_NAMES = {
  chat: 'Messages / Live Chat', quotations: 'Quotations (Kotesheni)', suppliers: 'Suppliers & POs',
  central_inventory: 'Inventory & Services', stock_movements: 'Stock Ledger & Audit', payroll: 'Payroll',
  financial_reports: 'Financial Reports', promotions: 'Promotions', goals: 'Goals & KPIs', shifts: 'Shift Schedule',
  announcements: 'Announcements', audit: 'Audit Logs', returns: 'Product Returns', stock_transfers: 'Stock Transfers',
  loyalty: 'Customer Loyalty',
};

/** Operator console pages. */
export const SYSADMIN_TITLES = {
  'sysadmin-dashboard': 'Dashboard', 'sysadmin-controls': 'Site Controls', 'sysadmin-users': 'User Maintenance',
  'sysadmin-tickets': 'Support Tickets', 'sysadmin-communications': 'Communications Hub',
  'sysadmin-surveys': 'Feedback and Survey', 'sysadmin-security': 'Security & Lockout',
  'sysadmin-health': 'Tenant Health', 'sysadmin-flags': 'Feature Flags', 'sysadmin-vault': 'Compliance Vault',
  'sysadmin-audit': 'Audit Logs',
};

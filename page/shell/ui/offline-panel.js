// The panel a view shows when its data could not be read, with a retry.
import { el } from './dom.js';
import { iconElement } from './icons.js';
import { t } from './language.js';

export const MODULE_NAMES = {
  overview: { name: 'Business Overview', entity: 'Business Overview Information' },
  branches: { name: 'Branches & Network', entity: 'Branch Information' },
  tasks: { name: 'Tasks & Projects', entity: 'Task & Project Information' },
  analytics: { name: 'Business Analytics', entity: 'Analytics & Revenue Data' },
  staff: { name: 'Staff & HR', entity: 'Staff Information' },
  suppliers: { name: 'Suppliers & POs', entity: 'Supplier & Purchase Order Data' },
  quotations: { name: 'Quotations', entity: 'Quotation Records' },
  payroll: { name: 'Staff Payroll', entity: 'Staff Payroll Records' },
  goals: { name: 'Business Goals', entity: 'Business Goals & Targets' },
  shifts: { name: 'Shift Schedules', entity: 'Staff Shift Schedules' },
  announcements: { name: 'Announcements', entity: 'Company Announcements' },
  promotions: { name: 'Promotions & Discounts', entity: 'Promotional Campaigns' },
  audit: { name: 'System Audit Logs', entity: 'System Audit Logs' },
  central_inventory: { name: 'Central Inventory', entity: 'Central Inventory Catalog' },
  stock_movements: { name: 'Stock Movement Ledger', entity: 'Stock Movement History' },
  central_dispatch: { name: 'Central Dispatch Hub', entity: 'Dispatch Information' },
  central_restock: { name: 'Restock Central Inventory', entity: 'Restock Shipment Records' },
  financial_reports: { name: 'Reports & Statements', entity: 'Financial & Business Reports' },
  capital: { name: 'Capital & Balance Sheet', entity: 'Monetary Capital & Balance Sheet' },
  assets: { name: 'Fixed Assets & Maintenance', entity: 'Fixed Business Assets & Maintenance' },
  business_loans: { name: 'Liabilities & Loans', entity: 'Business Loans & Liabilities' },
  requests: { name: 'Branch Requests', entity: 'Branch Requisitions' },
  chat: { name: 'Team Chat', entity: 'Team Messages' },
  settings: { name: 'Settings & Security', entity: 'Account & Business Settings' },
  security: { name: 'Security & Access', entity: 'Security Settings' },
  dashboard: { name: 'Branch Dashboard', entity: 'Branch Dashboard Metrics' },
  sales: { name: 'Sales & POS', entity: 'Sales & POS Records' },
  expenses: { name: 'Branch Expenses', entity: 'Branch Expense Records' },
  inventory: { name: 'Branch Inventory', entity: 'Inventory & Stock Information' },
  customers: { name: 'Customers', entity: 'Customer Directory' },
  notes: { name: 'Quick Notes', entity: 'Branch Notes & Records' },
  loans: { name: 'Credit & Loans', entity: 'Customer Credit & Loan Records' },
  reports: { name: 'Branch Reports', entity: 'Branch Performance Reports' },
  invoices: { name: 'Invoices', entity: 'Invoices & Receipts' },
  cash_drawer: { name: 'Cash Drawer & Till', entity: 'Till & Cash Drawer Sessions' },
  attendance: { name: 'Staff Attendance', entity: 'Staff Attendance Records' },
  returns: { name: 'Product Returns', entity: 'Product Return Records' },
  shift_summary: { name: 'Shift Summary', entity: 'Shift Summaries' },
  loyalty: { name: 'Loyalty Program', entity: 'Customer Loyalty Data' },
  stock_transfers: { name: 'Stock Transfers', entity: 'Stock Transfer Orders' },
};

// Retry actions are functions kept here and found by the panel's id; the
// markup carries no code.
const retryActions = new Map();
let nextPanel = 1;

function deviceOffline() {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

function defaultRetry(viewId) {
  return () => {
    if (viewId && typeof globalThis.switchView === 'function') globalThis.switchView(viewId);
    else location.reload();
  };
}

/** Markup of the failure panel of a view. */
export function renderModuleOfflineState({ viewId, title, entityName, icon, retryAction, isOffline = deviceOffline() } = {}) {
  const known = MODULE_NAMES[viewId];
  const name = title || known?.name || 'Information';
  const entity = entityName || known?.entity || 'Information';
  const panelId = `orv-offline-${nextPanel++}`;
  retryActions.set(panelId, typeof retryAction === 'function' ? retryAction : defaultRetry(viewId));
  if (retryActions.size > 50) retryActions.delete(retryActions.keys().next().value);

  const panel = el('div', { className: 'orv-offline-panel', attrs: { id: panelId, 'data-offline-panel': '', 'data-view-id': viewId || '' } });
  const badgeIcon = el('div', { className: 'orv-offline-icon' });
  badgeIcon.appendChild(iconElement(icon || (isOffline ? 'wifi-off' : 'cloud-off'), 'w-8 h-8'));
  const tag = el('span', { className: `orv-badge ${isOffline ? 'orv-badge-amber' : 'orv-badge-red'}`, text: isOffline ? t('offline_mode', 'Offline Mode') : t('network_interrupted', 'Network Interrupted') });
  const heading = el('h2', { className: 'orv-offline-title', text: t('couldnt_load_name', "Couldn't Load {name}", { name }) });
  const message = el('p', {
    className: 'orv-offline-message',
    text: isOffline
      ? t('couldnt_load_offline', "Couldn't load {entity} since you are currently offline. Please check your internet connection.", { entity })
      : t('couldnt_load_network', "Couldn't load {entity} due to a network connection issue. Your local data remains safe.", { entity }),
  });
  const retry = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', 'data-offline-retry': panelId, 'data-no-loader': '' } });
  retry.append(iconElement('refresh-cw', 'w-4 h-4'), el('span', { text: t('retry_loading', 'Retry Loading') }));
  const reload = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', 'data-offline-reload': '', 'data-no-loader': '' } });
  reload.append(iconElement('rotate-ccw', 'w-4 h-4'), el('span', { text: t('reload_page', 'Reload Page') }));
  const actions = el('div', { className: 'orv-offline-actions', children: [retry, reload] });
  panel.append(badgeIcon, tag, heading, message, actions);
  return panel.outerHTML;
}

export function renderOfflineViewPlaceholder(viewId, _unused, isOffline = deviceOffline()) {
  return renderModuleOfflineState({
    viewId,
    isOffline,
    retryAction: () => {
      if (typeof globalThis.clearViewModuleErrors === 'function') globalThis.clearViewModuleErrors();
      if (typeof globalThis.switchView === 'function') globalThis.switchView(viewId);
    },
  });
}

let wired = false;
export function initOfflinePanels() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  document.addEventListener('click', (event) => {
    const retry = event.target.closest?.('[data-offline-retry]');
    if (retry) {
      const action = retryActions.get(retry.getAttribute('data-offline-retry'));
      if (action) action();
      else defaultRetry(retry.closest('[data-offline-panel]')?.getAttribute('data-view-id'))();
      return;
    }
    if (event.target.closest?.('[data-offline-reload]')) location.reload();
  });
}

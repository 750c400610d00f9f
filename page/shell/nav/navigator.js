// The global navigator: a search palette over the role's pages and actions.
import { state } from '../state.js';
import { icon } from '../icons.js';
import { t } from '../kit.js';
import { trapFocus } from '../ui/focus-trap.js';

const callFirst = (...names) => (...args) => {
  for (const n of names) if (typeof globalThis[n] === 'function') return globalThis[n](...args);
  return undefined;
};
const go = (view, ctx) => () => globalThis.switchView(view, ctx ?? null);
const goThen = (view, after) => async () => {
  await globalThis.switchView(view);
  setTimeout(() => { try { after(); } catch (err) { console.error('[Global Navigator] Action execution failed:', err); } }, 150);
};
const openModalType = (type) => () => globalThis.openModal?.(type);
const signOut = () => globalThis.confirmSignOut?.();

const N = (title, category, action, keywords = '', subtitle = '') => ({ title, category, action, keywords, subtitle });

const SYSADMIN_ITEMS = [
  ['System Dashboard', 'sysadmin-dashboard'], ['Site Controls & Maintenance', 'sysadmin-controls'],
  ['User Maintenance & Tenants', 'sysadmin-users'], ['Support Tickets & Helpdesk', 'sysadmin-tickets'],
  ['Communications Hub', 'sysadmin-communications'], ['Feedback & Survey Engine', 'sysadmin-surveys'],
  ['Security & Lockout Manager', 'sysadmin-security'], ['Tenant System Health', 'sysadmin-health'],
  ['Feature Flags & Rollouts', 'sysadmin-flags'], ['Compliance & Audit Vault', 'sysadmin-vault'],
  ['Platform Audit Logs', 'sysadmin-audit'],
].map(([title, view]) => N(title, 'Admin Modules', go(view), view.replace('sysadmin-', '')));

const BRANCH_ITEMS = [
  N('Branch Dashboard', 'Main Navigation', go('dashboard'), 'home dashboard'),
  N('POS / Sales Terminal', 'Main Navigation', go('sales'), 'sales pos checkout'),
  N('Branch Inventory', 'Main Navigation', go('inventory'), 'stock items products'),
  N('Branch Expenses', 'Main Navigation', go('expenses'), 'costs spending'),
  N('Customers Directory', 'Main Navigation', go('customers'), 'clients credit'),
  N('Staff & Team Roster', 'Main Navigation', go('staff'), 'employees hr'),
  N('Cash Drawer & Shifts', 'Main Navigation', go('cash_drawer'), 'till cash'),
  N('Stock Requests & Requisitions', 'Main Navigation', go('requests'), 'approvals restock'),
  N('Returns & Refunds', 'Main Navigation', go('returns'), 'refund'),
  N('Quotations & Proformas', 'Main Navigation', go('quotations'), 'quote proforma'),
  N('Tasks & Objectives', 'Main Navigation', go('tasks'), 'todo'),
  N('Shift Schedule', 'Main Navigation', go('shifts'), 'roster'),
  N('Internal Messages', 'Main Navigation', go('chat'), 'chat messages'),
  N('New Sale Checkout', 'Quick Actions', go('sales'), 'sell sale'),
  N('Record Branch Expense', 'Quick Actions', goThen('expenses', openModalType('addExpense')), 'expense add'),
  N('Register New Customer', 'Quick Actions', goThen('customers', openModalType('addCustomer')), 'customer add'),
  N('Request Stock Restock', 'Quick Actions', go('requests'), 'restock stock request'),
  N('Branch Settings', 'Settings & Account', go('settings'), 'settings preferences'),
  N('Sign Out of Account', 'Settings & Account', signOut, 'logout sign out'),
];

const OWNER_ITEMS = [
  N('Business Overview', 'Main Navigation', go('overview'), 'home dashboard'),
  N('Branches & Locations', 'Main Navigation', go('branches'), 'branches outlets'),
  N('Analytics & AI Insights', 'Main Navigation', go('analytics'), 'charts ai'),
  N('Central Inventory Catalog', 'Main Navigation', go('central_inventory'), 'stock items products'),
  N('Central Dispatch Hub', 'Main Navigation', go('central_dispatch'), 'dispatch send stock'),
  N('Financial Reports & P&L', 'Main Navigation', go('financial_reports'), 'reports profit loss'),
  N('Capital & Balance Sheet', 'Main Navigation', go('capital'), 'capital balance'),
  N('Fixed Assets & Maintenance', 'Main Navigation', go('assets'), 'assets'),
  N('Liabilities & Business Loans', 'Main Navigation', go('business_loans'), 'loans debt'),
  N('Approval Queue & Requests', 'Main Navigation', go('requests'), 'approvals'),
  N('Staff Management & HR', 'Main Navigation', go('staff'), 'employees'),
  N('Suppliers & Purchase Orders', 'Main Navigation', go('suppliers'), 'po vendors'),
  N('Quotations & Invoicing', 'Main Navigation', go('quotations'), 'quote invoice'),
  N('Stock Ledger & Audit Log', 'Main Navigation', go('stock_movements'), 'movements ledger'),
  N('Payroll & Compensation', 'Main Navigation', go('payroll'), 'salary'),
  N('Promotions & Discounts', 'Main Navigation', go('promotions'), 'discount'),
  N('Goals & Targets (KPIs)', 'Main Navigation', go('goals'), 'kpi'),
  N('Shift Schedules & Roster', 'Main Navigation', go('shifts'), 'roster'),
  N('Company Announcements', 'Main Navigation', go('announcements'), 'news'),
  N('System Security & Audit Logs', 'Main Navigation', go('audit'), 'audit security'),
  N('Direct Messages & Chat', 'Main Navigation', go('chat'), 'chat'),
  N('Help & Customer Support', 'Main Navigation', go('feedback'), 'help support'),
  N('Add New Branch Outlet', 'Quick Actions & Creation', goThen('branches', openModalType('addBranch')), 'branch add new'),
  N('Add New Staff Member', 'Quick Actions & Creation', goThen('staff', callFirst('openOwnerAddStaffModal')), 'staff add'),
  N('Create Official Quotation', 'Quick Actions & Creation', goThen('quotations', callFirst('openOwnerQuotationModal', 'openQuotationModal')), 'quote'),
  N('Dispatch Stock to Branch', 'Quick Actions & Creation', go('central_dispatch'), 'dispatch'),
  N('Record Capital Injection', 'Quick Actions & Creation', goThen('capital', callFirst('openAddCapitalTransactionModal')), 'capital'),
  N('Register Fixed Asset', 'Quick Actions & Creation', goThen('assets', callFirst('openAddAssetModal')), 'asset'),
  N('Record Business Loan / Debt', 'Quick Actions & Creation', goThen('business_loans', callFirst('openAddLoanModal')), 'loan debt'),
  N('Launch Promotion / Discount Campaign', 'Quick Actions & Creation', goThen('promotions', callFirst('openPromotionModal', 'openAddPromotionModal')), 'promotion'),
  N('Export Full Business Data Report (PDF)', 'Quick Actions & Creation', callFirst('exportFullBusinessArchive', 'exportBusinessArchive'), 'export pdf archive'),
  N('Cloud Backup Suite & Snapshots', 'Quick Actions & Creation', callFirst('openBackupModal', 'openCloudBackupModal'), 'backup'),
  N('Business & Profile Settings', 'Settings & Security', () => { state.settingsTab = 'personal'; return globalThis.switchView('settings'); }, 'profile settings'),
  N('Change Password & Security (2FA)', 'Settings & Security', () => { state.settingsTab = 'security'; return goThen('settings', callFirst('openChangePasswordForm', 'openChangePasswordModal'))(); }, 'password security 2fa'),
  N('Delete Business Account (30-Day Window)', 'Settings & Security', callFirst('openAccountDeletionModal', 'openDeleteAccountModal'), 'delete account'),
  N('Sign Out of Account', 'Settings & Security', signOut, 'logout sign out'),
];

export function navigatorItems(role) {
  if (role === 'sysadmin') return SYSADMIN_ITEMS;
  if (role === 'branch' || role === 'cashier') return BRANCH_ITEMS;
  if (role === 'owner') return OWNER_ITEMS;
  return [];
}

export function filterNavigatorItems(items, query) {
  const q = String(query ?? '').trim().toLowerCase();
  if (!q) return items;
  return items.filter((it) => [it.title, it.subtitle, it.category, it.keywords].some((f) => String(f ?? '').toLowerCase().includes(q)));
}

let overlay = null;
let shown = [];
let active = 0;
let trap = null;

// Titles and groups are shown in the interface language; the tables above
// stay in English and their keys are made from the English text.
const slug = (text) => String(text ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
export const navigatorTitleKey = (item) => `nav_go_${slug(item.title)}`;
export const navigatorGroupKey = (item) => `nav_group_${slug(item.category)}`;
const shownTitle = (item) => t(navigatorTitleKey(item), item.title);

function isTyping(target) {
  if (!target) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

const optionId = (index) => `globalNavigatorOption-${index}`;

function renderList() {
  const list = overlay.querySelector('[data-nav-list]');
  const input = overlay.querySelector('#globalNavigatorInput');
  list.replaceChildren();
  if (!shown.length) {
    input?.removeAttribute('aria-activedescendant');
    const empty = document.createElement('div');
    empty.className = 'p-6 text-center text-sm text-slate-600 dark:text-slate-300';
    empty.setAttribute('role', 'presentation');
    const p1 = document.createElement('p');
    p1.className = 'font-medium text-slate-700 dark:text-slate-200';
    p1.textContent = t('navigator_no_match', 'No matching pages or actions found');
    const p2 = document.createElement('p');
    p2.className = 'mt-1 text-xs';
    p2.textContent = t('navigator_no_match_hint', 'Try keywords such as branches, password or sales.');
    empty.append(p1, p2);
    list.appendChild(empty);
    return;
  }
  let category = null;
  let group = null;
  shown.forEach((item, index) => {
    if (item.category !== category) {
      category = item.category;
      group = document.createElement('div');
      group.setAttribute('role', 'group');
      const h = document.createElement('div');
      h.id = `globalNavigatorGroup-${index}`;
      h.setAttribute('role', 'presentation');
      h.className = 'px-3 pt-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-slate-600 dark:text-slate-300';
      h.textContent = t(navigatorGroupKey(item), category);
      group.setAttribute('aria-labelledby', h.id);
      group.appendChild(h);
      list.appendChild(group);
    }
    const b = document.createElement('button');
    b.type = 'button';
    b.id = optionId(index);
    b.tabIndex = -1;
    b.setAttribute('role', 'option');
    b.setAttribute('aria-selected', index === active ? 'true' : 'false');
    b.dataset.navIndex = String(index);
    b.className = `w-full flex items-center gap-2 rounded-lg px-3 py-2 text-left text-sm ${index === active ? 'bg-indigo-600 text-white' : 'text-slate-700 dark:text-slate-200 hover:bg-slate-100 dark:hover:bg-slate-700'}`;
    b.append(icon('chevron-right', 'w-3.5 h-3.5 opacity-60'));
    const s = document.createElement('span');
    s.textContent = shownTitle(item);
    b.append(s);
    b.addEventListener('pointerdown', (e) => { e.preventDefault(); executeNavigatorItem(index); });
    group.appendChild(b);
  });
  input?.setAttribute('aria-activedescendant', optionId(active));
}

export function setNavigatorActiveIndex(index) {
  if (!overlay || !shown.length) return;
  active = ((index % shown.length) + shown.length) % shown.length;
  renderList();
  overlay.querySelector(`[data-nav-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
}

export function executeNavigatorItem(index) {
  const item = shown[index];
  // The chosen page takes focus (a dialog the action opens takes it from there).
  closeGlobalNavigator({ restoreFocus: !item });
  if (!item) return;
  document.getElementById('mainContent')?.focus({ preventScroll: true });
  try {
    const r = item.action();
    if (r && typeof r.catch === 'function') r.catch((err) => console.error('[Global Navigator] Action execution failed:', err));
  } catch (err) {
    console.error('[Global Navigator] Action execution failed:', err);
  }
}

export function closeGlobalNavigator({ restoreFocus = true } = {}) {
  overlay?.remove();
  overlay = null;
  trap?.release(restoreFocus);
  trap = null;
}

export function openGlobalNavigator() {
  if (overlay) return;
  const role = state.role;
  // Matches the shown (translated) title as well as the English words.
  const items = navigatorItems(role).map((it) => ({ ...it, subtitle: [it.subtitle, shownTitle(it)].filter(Boolean).join(' ') }));
  const opener = document.activeElement;
  overlay = document.createElement('div');
  overlay.id = 'globalNavigator';
  overlay.className = 'fixed inset-0 z-[120] bg-slate-900/50 flex items-start justify-center p-4 pt-[10vh]';
  const box = document.createElement('div');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-label', t('navigator_title', 'Go to page or action'));
  box.className = 'w-full max-w-lg rounded-2xl bg-white dark:bg-slate-800 shadow-2xl ring-1 ring-slate-200 dark:ring-slate-700 overflow-hidden';
  const head = document.createElement('div');
  head.className = 'flex items-center gap-2 border-b border-slate-200 dark:border-slate-700 px-3';
  head.appendChild(icon('search', 'w-4 h-4 text-slate-500 dark:text-slate-400'));
  const input = document.createElement('input');
  input.id = 'globalNavigatorInput';
  input.className = 'flex-1 bg-transparent py-3 text-sm outline-none text-slate-900 dark:text-white placeholder-slate-500 dark:placeholder-slate-400';
  input.placeholder = t('navigator_placeholder', 'Go to page, feature, or action... (Type to filter)');
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-expanded', 'true');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-controls', 'globalNavigatorList');
  input.setAttribute('aria-label', t('navigator_title', 'Go to page or action'));
  input.autocomplete = 'off';
  const tag = document.createElement('span');
  tag.className = 'rounded bg-indigo-50 dark:bg-indigo-500/20 px-2 py-0.5 text-[10px] font-bold text-indigo-700 dark:text-indigo-200';
  tag.textContent = role ? String(role).toUpperCase() : 'PORTAL';
  head.append(input, tag);
  const list = document.createElement('div');
  list.id = 'globalNavigatorList';
  list.dataset.navList = 'true';
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', t('navigator_results', 'Pages and actions'));
  list.className = 'max-h-[60vh] overflow-y-auto p-2';
  box.append(head, list);
  overlay.appendChild(box);
  overlay.addEventListener('pointerdown', (e) => { if (e.target === overlay) closeGlobalNavigator(); });
  input.addEventListener('input', () => { shown = filterNavigatorItems(items, input.value); active = 0; renderList(); });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); setNavigatorActiveIndex(active + 1); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); setNavigatorActiveIndex(active - 1); }
    else if (e.key === 'Enter') { e.preventDefault(); executeNavigatorItem(active); }
  });
  shown = items;
  active = 0;
  document.body.appendChild(overlay);
  renderList();
  trap = trapFocus(box, { initial: input, returnTo: opener, onEscape: () => closeGlobalNavigator() });
}

export function installNavigatorKeys() {
  document.addEventListener('keydown', (e) => {
    if (overlay) return;
    const slash = e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey;
    const ctrlK = (e.ctrlKey || e.metaKey) && String(e.key).toLowerCase() === 'k';
    if (!slash && !ctrlK) return;
    if (isTyping(e.target)) return;
    e.preventDefault();
    openGlobalNavigator();
  });
}

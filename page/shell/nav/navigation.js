// switchView and the role switch: one view at a time in the main area.
import { state } from '../state.js';
import { persist, perRun } from '../storage.js';
import { authoritativeRole, lastRole } from '../session-cache.js';
import { supabase } from '../../data/client.js';
import { toast, t } from '../kit.js';
import { renderModuleOfflineState, clearModalHistory } from '../ui/index.js';
import { labelKitControls } from '../ui/control-labels.js';
import { icon } from '../icons.js';
import { HOME_VIEW, LAST_VIEW_KEY, resolveRoute } from './routes.js';
import { ensureOrvViewModule, forgetViewModule, clearViewModuleErrors } from './modules.js';
import { DISABLED_NAMES } from './names.js';
import { NAV_IDS } from './sidebars.js';
import { syncDrawer } from './drawer.js';

const main = () => document.getElementById('mainContent');
let firstNavigationDone = false;

function isElement(x) {
  return !!x && typeof x === 'object' && typeof x.nodeType === 'number';
}

export function isMainBlank() {
  const el = main();
  if (!el) return true;
  if (!el.children.length) return !el.textContent.trim();
  return el.children.length === 1 && el.firstElementChild.hasAttribute('data-orv-loading');
}

function loadingPanel() {
  const wrap = document.createElement('div');
  wrap.setAttribute('data-orv-loading', 'true');
  wrap.className = 'flex flex-col items-center justify-center gap-3 py-24 text-sm text-slate-500';
  wrap.appendChild(icon('loader', 'w-6 h-6 animate-spin text-indigo-500'));
  const p = document.createElement('p');
  p.textContent = t('loading_view', 'Loading view...');
  wrap.appendChild(p);
  return wrap;
}

// ---- sidebar -------------------------------------------------------------

export function ensureSidebarNavVisible(role) {
  const r = NAV_IDS[role] ? role : lastRole();
  for (const [navRole, id] of Object.entries(NAV_IDS)) {
    document.getElementById(id)?.classList.toggle('hidden', navRole !== r || !r);
  }
}

export function toggleSidebar(open) {
  const sidebar = document.getElementById('sidebar');
  const overlay = document.getElementById('sidebarOverlay');
  if (!sidebar) return;
  const isOpen = !sidebar.classList.contains('-translate-x-full');
  const next = typeof open === 'boolean' ? open : !isOpen;
  sidebar.classList.toggle('-translate-x-full', !next);
  overlay?.classList.toggle('hidden', !next);
  syncDrawer({ opened: next && !isOpen, closed: !next && isOpen });
  if (globalThis.supportHandshakeActive) globalThis.broadcastSupportEvent?.('sidebar_state', { isOpen: next });
}

export function isSidebarOverlayOpen() {
  const sidebar = document.getElementById('sidebar');
  return !!sidebar && globalThis.innerWidth < 1024 && !sidebar.classList.contains('-translate-x-full');
}

function markActive(viewId, button) {
  document.querySelectorAll('#sidebarNavs .nav-item').forEach((b) => {
    b.classList.remove('bg-indigo-600', 'text-white', 'hover:bg-indigo-600');
    b.removeAttribute('aria-current');
    b.querySelector('[data-nav-spinner]')?.remove();
  });
  const role = state.role || lastRole();
  const nav = document.getElementById(NAV_IDS[role] || '');
  const target = (isElement(button) && button.closest?.('.nav-item')) || nav?.querySelector(`[data-switch-view="${CSS.escape(viewId)}"]`);
  if (target) {
    target.classList.add('bg-indigo-600', 'text-white', 'hover:bg-indigo-600');
    target.setAttribute('aria-current', 'page');
    const spin = icon('loader', 'w-3.5 h-3.5 animate-spin');
    spin.setAttribute('data-nav-spinner', 'true');
    target.appendChild(spin);
  }
}

function clearSpinners() {
  document.querySelectorAll('[data-nav-spinner]').forEach((s) => s.remove());
}

// ---- pages for failures and disabled views -------------------------------

export function renderViewFailurePage({ viewId, retryAction } = {}) {
  const el = main();
  if (!el) return;
  el.innerHTML = renderModuleOfflineState({ viewId, retryAction });
}

function renderDisabledPage(viewId, role) {
  const el = main();
  if (!el) return;
  const name = DISABLED_NAMES[viewId] || String(viewId);
  const box = document.createElement('section');
  box.className = 'max-w-lg mx-auto mt-12 rounded-2xl bg-white dark:bg-slate-800 shadow ring-1 ring-slate-200 dark:ring-slate-700 p-8 text-center space-y-3';
  box.dataset.viewDisabled = String(viewId);
  box.appendChild(icon('ban', 'w-8 h-8 mx-auto text-rose-500'));
  const h = document.createElement('h2');
  h.className = 'text-lg font-semibold text-slate-900 dark:text-white';
  h.textContent = t('feature_disabled_title', 'Feature Temporarily Disabled');
  const p = document.createElement('p');
  p.className = 'text-sm text-slate-500 dark:text-slate-400';
  const template = t('feature_disabled_msg', 'Access to the {name} module has been temporarily disabled by the system administrator.');
  const [before, after] = template.includes('{name}') ? template.split('{name}') : ['Access to the ', ' module has been temporarily disabled by the system administrator.'];
  const b = document.createElement('strong');
  b.textContent = name;
  p.append(document.createTextNode(before), b, document.createTextNode(after ?? ''));
  const back = document.createElement('button');
  back.type = 'button';
  back.className = 'rounded-lg bg-indigo-600 hover:bg-indigo-700 text-white text-sm font-semibold px-4 py-2';
  back.textContent = t('back_to_dashboard', 'Back to Dashboard');
  back.onclick = () => switchView(role === 'owner' ? 'overview' : 'dashboard');
  box.append(h, p, back);
  el.replaceChildren(box);
}

// ---- operator's module switch ---------------------------------------------

export async function loadDisabledModules() {
  let set = new Set();
  try {
    const { data, error } = await supabase.from('sys_settings').select('value').eq('key', 'disabled_modules').maybeSingle();
    if (!error && data) {
      const raw = data.value;
      const list = Array.isArray(raw) ? raw : JSON.parse(String(raw ?? '[]'));
      if (Array.isArray(list)) set = new Set(list.map(String));
    }
  } catch { /* absent or unreadable: nothing disabled */ }
  state.disabledModules = set;
  applyModuleRestrictions();
}

export function applyModuleRestrictions() {
  if (state.impersonatedTenant) { ensureSidebarNavVisible('owner'); return; }
  const role = state.role || lastRole();
  ensureSidebarNavVisible(role);
  const disabled = state.disabledModules instanceof Set ? state.disabledModules : new Set();
  for (const navRole of ['owner', 'branch']) {
    const nav = document.getElementById(NAV_IDS[navRole]);
    if (!nav) continue;
    let heading = null;
    let headingHasItems = false;
    for (const el of nav.children) {
      if (el.dataset.navSection) {
        if (heading) heading.classList.toggle('hidden', !headingHasItems);
        heading = el; headingHasItems = false;
        continue;
      }
      const off = disabled.has(el.dataset.switchView);
      el.classList.toggle('hidden', off);
      if (!off) headingHasItems = true;
    }
    if (heading) heading.classList.toggle('hidden', !headingHasItems);
  }
  document.querySelectorAll('[data-switch-view]').forEach((el) => {
    if (el.closest('#sidebarNavs')) return;
    el.classList.toggle('hidden', disabled.has(el.dataset.switchView));
  });
}

// ---- scheduled platform toasts ---------------------------------------------

async function checkScheduledToastsOnce() {
  if (perRun.get('orv_checked_toasts') || !state.profile) return;
  perRun.set('orv_checked_toasts', 'true');
  try {
    const now = new Date().toISOString();
    const { data, error } = await supabase.from('sys_scheduled_toasts').select('*')
      .lte('scheduled_at', now).or(`expires_at.is.null,expires_at.gt.${now}`)
      .order('scheduled_at', { ascending: false }).limit(1);
    if (error || !data?.[0]) return;
    const row = data[0];
    setTimeout(() => toast(String(row.message ?? ''), row.type || 'info', 10000), 2000);
  } catch { /* best effort */ }
}

// ---- switchView ------------------------------------------------------------

export async function switchView(viewId, contextOrButton = null, isRestore = false) {
  const button = isElement(contextOrButton) ? contextOrButton : null;
  const context = button ? null : (contextOrButton && typeof contextOrButton === 'object' ? contextOrButton : null);
  viewId = String(viewId ?? '');
  persist.set('orv_session_start', String(Date.now()));
  ensureSidebarNavVisible(state.role || lastRole());

  const history = Array.isArray(state.viewHistory) ? state.viewHistory.slice() : [];
  if (isRestore) {
    if (!history.includes(viewId)) history.push(viewId);
    if (!globalThis.history.state?.orvApp) {
      // First view of the run: anchor the history so a back step stays in the application.
      try {
        globalThis.history.replaceState({ orvApp: true, view: viewId, isRoot: true }, '', `#view=${encodeURIComponent(viewId)}`);
        globalThis.history.pushState({ orvApp: true, view: viewId }, '', `#view=${encodeURIComponent(viewId)}`);
      } catch { /* ignore */ }
    }
  } else {
    clearModalHistory();
    if (history[history.length - 1] !== viewId) history.push(viewId);
    try { globalThis.history.pushState({ orvApp: true, view: viewId }, '', `#view=${encodeURIComponent(viewId)}`); } catch { /* ignore */ }
  }
  state.viewHistory = history;
  state.activeView = viewId;
  state.activeViewContext = context;
  const el = main();
  if (el) el.style.overflowY = 'auto';
  // A view chosen in the drawer takes focus, so the keyboard user goes on there.
  const fromDrawer = !!button && globalThis.innerWidth < 1024 && !!document.getElementById('sidebar')?.contains(document.activeElement);
  if (globalThis.innerWidth < 1024) toggleSidebar(false);
  if (fromDrawer) el?.focus({ preventScroll: true });
  document.querySelectorAll('[data-dropdown-open]').forEach((d) => d.removeAttribute('data-dropdown-open'));

  void checkScheduledToastsOnce();
  if (!isRestore && firstNavigationDone) {
    perRun.remove('orv_active_details_modal');
    perRun.remove('orv_active_stock_ops');
  }
  markActive(viewId, button);
  if (el && isMainBlank()) el.replaceChildren(loadingPanel());

  const role = authoritativeRole(state);
  if (!role) {
    console.warn('[View Navigation] No role yet; the start sequence will navigate later.');
    clearSpinners();
    return;
  }
  if (!state.role) state.role = role;

  // Until the view's own render runs, what the main area shows belongs to the previous view.
  let renderStarted = false;
  try {
    if ((role === 'owner' || role === 'branch') && state.disabledModules instanceof Set && state.disabledModules.has(viewId)) {
      renderDisabledPage(viewId, role);
      return;
    }
    if (role !== 'owner' || !state.impersonatedTenant) persist.set(LAST_VIEW_KEY[role], viewId);
    const route = resolveRoute(role, viewId);
    const mod = await ensureOrvViewModule(role, route.viewId);
    if (role === 'sysadmin') {
      const fn = mod?.renderSysadminView || globalThis.renderSysadminView;
      renderStarted = true;
      await fn(route.viewId, context);
    } else {
      const fn = mod?.[route.render] || globalThis[route.render];
      if (typeof fn !== 'function') throw new Error(`${route.render} is not available`);
      renderStarted = true;
      const out = route.withContext ? await fn(context) : await fn();
      if (typeof out === 'string' && el) el.innerHTML = out; // a view that returns its own page markup
    }
    if (globalThis.supportHandshakeActive) globalThis.broadcastSupportEvent?.('navigate', { viewId, context });
  } catch (err) {
    console.error(`[View Navigation Error] Failed to render "${viewId}":`, err);
    forgetViewModule(role, resolveRoute(role, viewId).viewId);
    if (!renderStarted || isMainBlank()) renderViewFailurePage({ viewId });
    else toast(t('cloud_update_incomplete', 'Unable to complete cloud update. Displaying local cached data.'), 'warning', 3500);
  } finally {
    clearSpinners();
    labelKitControls(main());
    ensureSidebarNavVisible(state.role || role);
    const aiButton = document.getElementById('aiAssistantButton');
    if (aiButton) aiButton.classList.toggle('hidden', viewId === 'financial_reports' || viewId === 'reports');
    if (!firstNavigationDone) {
      firstNavigationDone = true;
      setTimeout(() => { try { globalThis.restoreActiveDetailsModal?.(); } catch { /* ignore */ } }, 120);
    }
    if (isMainBlank() && !context?._hasAutoRetried) {
      setTimeout(() => switchView(viewId, { ...(context || {}), _hasAutoRetried: true }, isRestore), 100);
    }
    if (globalThis.innerWidth < 768) toggleSidebar(false);
  }
}

// ---- role switch -----------------------------------------------------------

function setRoleLabels(role) {
  const label = state.impersonatedTenant ? t('role_owner_inspecting', 'BSO (Inspecting)')
    : role === 'owner' ? t('role_owner_short', 'BSO') : role === 'branch' ? t('role_branch_short', 'BR') : role === 'sysadmin' ? t('system_admin', 'System Admin') : '';
  const h = document.getElementById('headerRoleLabel');
  if (h) h.textContent = label;
  const s = document.getElementById('sidebarRoleLabel');
  if (s) s.textContent = label;
}

export function applyDashboardRole(role) {
  if (state.impersonatedTenant) {
    ensureSidebarNavVisible('owner');
    setRoleLabels('owner');
    return;
  }
  ensureSidebarNavVisible(role);
  setRoleLabels(role);
  setTimeout(() => { try { globalThis.showActiveSystemBanners?.(); } catch { /* ignore */ } }, 800);
  const restoring = perRun.get('orv_active_details_modal') || perRun.get('orv_active_stock_ops');
  if (!restoring && HOME_VIEW[role]) {
    const last = persist.get(LAST_VIEW_KEY[role]) || HOME_VIEW[role];
    void switchView(last, null, true);
  }
  if (role === 'owner') {
    try { globalThis.checkNotifications?.(true); } catch { /* ignore */ }
    try { globalThis.updateAnalyticsBadge?.(); } catch { /* ignore */ }
  }
}

export { setRoleLabels };

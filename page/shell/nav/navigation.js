// switchView and the role switch: one view at a time in the main area.
import { state } from '../state.js';
import { persist, perRun } from '../../data/storage.js';
import { authoritativeRole, lastRole } from '../session-cache.js';
import { dbSettings } from '../../data/db-settings.js';
import { toast, t } from '../kit.js';
import {
  moduleOfflinePanel, clearModalHistory, closeAllDropdowns, restoreActiveDetailsModal, provideNavigation, provideViewNames, el,
} from '../ui/index.js';
import { labelKitControls } from '../ui/control-labels.js';
import { icon } from '../icons.js';
import { emitShellEvent } from '../events.js';
import {
  HOME_VIEW, LAST_VIEW_KEY, NAV_IDS, VIEWS, resolveView, disabledViewName, viewNames,
} from './views.js';
import { loadViewModule, forgetViewModule, clearViewModuleErrors } from './loader.js';
import { syncDrawer, WIDE_MIN_PX } from './drawer.js';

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
  return el('div', {
    className: 'flex flex-col items-center justify-center gap-3 py-24 text-sm text-slate-500',
    attrs: { 'data-orv-loading': 'true' },
    children: [icon('loader', 'w-6 h-6 animate-spin text-indigo-500'), el('p', { text: t('loading_view', 'Loading view...') })],
  });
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
  emitShellEvent('sidebar-toggled', next);
}

export function isSidebarOverlayOpen() {
  const sidebar = document.getElementById('sidebar');
  return !!sidebar && globalThis.innerWidth < WIDE_MIN_PX && !sidebar.classList.contains('-translate-x-full');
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

function renderViewFailurePage({ viewId, retryAction } = {}) {
  main()?.replaceChildren(moduleOfflinePanel({ viewId, retryAction }));
}

function renderDisabledPage(viewId, role) {
  const area = main();
  if (!area) return;
  const template = t('feature_disabled_msg', 'Access to the {name} module has been temporarily disabled by the system administrator.');
  const [before, after] = template.includes('{name}') ? template.split('{name}') : ['Access to the ', ' module has been temporarily disabled by the system administrator.'];
  const back = el('button', {
    className: 'rounded-lg bg-indigo-600 hover:bg-indigo-700 text-white text-sm font-semibold px-4 py-2',
    text: t('back_to_dashboard', 'Back to Dashboard'),
    attrs: { type: 'button' },
  });
  back.addEventListener('click', () => switchView(HOME_VIEW[role] ?? 'dashboard'));
  area.replaceChildren(el('section', {
    className: 'max-w-lg mx-auto mt-12 rounded-2xl bg-white dark:bg-slate-800 shadow ring-1 ring-slate-200 dark:ring-slate-700 p-8 text-center space-y-3',
    attrs: { 'data-view-disabled': String(viewId) },
    children: [
      icon('ban', 'w-8 h-8 mx-auto text-rose-500'),
      el('h2', { className: 'text-lg font-semibold text-slate-900 dark:text-white', text: t('feature_disabled_title', 'Feature Temporarily Disabled') }),
      el('p', {
        className: 'text-sm text-slate-500 dark:text-slate-400',
        children: [before, el('strong', { text: disabledViewName(viewId) }), after ?? ''],
      }),
      back,
    ],
  }));
}

// ---- operator's module switch ---------------------------------------------

export async function loadDisabledModules() {
  // Absent or unreadable: nothing disabled.
  const list = await dbSettings.getJSON('disabled_modules');
  state.disabledModules = new Set(Array.isArray(list) ? list.map(String) : []);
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
    const row = await dbSettings.dueScheduledToast();
    if (!row) return;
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
  const fromDrawer = !!button && globalThis.innerWidth < WIDE_MIN_PX && !!document.getElementById('sidebar')?.contains(document.activeElement);
  if (globalThis.innerWidth < WIDE_MIN_PX) toggleSidebar(false);
  if (fromDrawer) el?.focus({ preventScroll: true });
  closeAllDropdowns();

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
  let route = null;
  try {
    if ((role === 'owner' || role === 'branch') && state.disabledModules instanceof Set && state.disabledModules.has(viewId)) {
      renderDisabledPage(viewId, role);
      return;
    }
    if (role !== 'owner' || !state.impersonatedTenant) persist.set(LAST_VIEW_KEY[role], viewId);
    route = resolveView(role, viewId);
    if (!route) throw new Error(`No views for the role "${role}"`);
    const mod = await loadViewModule(route.view, role === 'sysadmin' ? 'sysadmin' : `${role}:${route.viewId}`);
    if (typeof mod?.render !== 'function') throw new Error(`The module of "${route.viewId}" has no render()`);
    renderStarted = true;
    await mod.render(el, { ...(context || {}), viewId: route.viewId, role });
    emitShellEvent('navigated', viewId, context);
  } catch (err) {
    console.error(`[View Navigation Error] Failed to render "${viewId}":`, err);
    forgetViewModule(route?.view);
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
      setTimeout(() => { void restoreOpenPage(role); }, 120);
    }
    if (isMainBlank() && !context?._hasAutoRetried) {
      // Only while that view is still the one asked for: a user (or script)
      // who went on to another view meanwhile is not taken back.
      setTimeout(() => {
        if (state.activeView === viewId) void switchView(viewId, { ...(context || {}), _hasAutoRetried: true }, isRestore);
      }, 100);
    }
    // The drawer was folded when the switch began; one the user opened while
    // the view was still loading stays open.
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
  setTimeout(() => emitShellEvent('role-shown', role), 800);
  // The last view is drawn even when a page is to be restored over it: its
  // module registers the record kinds the restore needs, and the restore
  // (after the first navigation) puts the page back on top. Skipping the
  // view left a reload on a details page with an empty main area.
  if (HOME_VIEW[role]) {
    const last = persist.get(LAST_VIEW_KEY[role]) || HOME_VIEW[role];
    void switchView(last, null, true);
  }
}

/**
 * After a reload, the page that was open comes back. A stock operation
 * belongs to a view module that registers its own restore with the kit, so
 * that module is loaded first.
 */
async function restoreOpenPage(role) {
  try {
    if (perRun.get('orv_active_stock_ops')) {
      for (const v of VIEWS) if (v.restoresStockOperation && v.roles.includes(role)) await loadViewModule(v);
    }
    await restoreActiveDetailsModal();
  } catch { /* the page stays on the view */ }
}

// The kit navigates (retry panels, closing the last modal page, refreshing
// a view after a language or theme change) through this.
provideNavigation({
  show: (viewId, context = null, isRestore = false) => switchView(viewId, context, isRestore),
  retry: (viewId) => { clearViewModuleErrors(); return switchView(viewId); },
  lastView: (role) => persist.get(LAST_VIEW_KEY[role]) || HOME_VIEW[role] || 'overview',
});
provideViewNames(viewNames);

export { setRoleLabels };

// The application behind the first screen (main.js): every subsystem of the
// page, started in order, and the restore of the signed-in user. main.js
// loads it right after drawing the sign-in form, or at once when someone may
// be signed in; nothing here runs before the first screen is on the page.
//
// Every table of texts first: nothing below draws before t() knows them.
import './i18n/index.js';
import { toggleAppLanguage, toggleTheme, toggleHeaderMoreMenu, showLoader } from './ui/index.js';
import { provideScopeIdentity } from '../data/index.js';
import { initialLocationHash } from '../data/client.js';
import { state, onStateChange } from './state.js';
import { perRun } from '../data/storage.js';
import { authoritativeRole } from './session-cache.js';
import { buildLayout } from './layout.js';
import { hideInitialLoader } from './app-shell.js';
import { hideLoader, t } from './kit.js';
import { emitShellEvent, onShellEvent } from './events.js';
import {
  switchView, applyDashboardRole, ensureSidebarNavVisible, toggleSidebar, loadDisabledModules,
  applyModuleRestrictions,
} from './nav/navigation.js';
import { clearViewModuleErrors, prefetchAllViewModules } from './nav/loader.js';
import {
  openGlobalNavigator, closeGlobalNavigator, executeNavigatorItem, setNavigatorActiveIndex, installNavigatorKeys, provideSignOut,
} from './nav/navigator.js';
import { installBackButton } from './nav/back.js';
import {
  setLoginRole, toggleRegistration, toggleResetPassword, toggleBranchPinReset, togglePasswordVisibility,
  unlockAdminPortalUI, hideRegistrationLink,
} from './signin/screen.js';
import { login } from './signin/login.js';
import { register, registrationsAllowed } from './signin/register.js';
import {
  handlePasswordReset, openSetNewPasswordModal, handleUpdatePassword, requestPinReset, approveReset, denyReset,
} from './signin/recovery.js';
import { setupAdminPasscodeListener } from './signin/portal.js';
import { confirmSignOut, logout } from './signin/signout.js';
import { boot, tryRestoreOfflineSession } from './boot.js';
import { registerShellListener, registerAuthEvents } from './listeners.js';
import { startOfflineSync, syncManager } from '../data/offline-sync.js';
import { installSyncBadge } from './sync-badge.js';
import { installApprovalBadge } from './approval-badge.js';
import { installDrawer } from './nav/drawer.js';
import { installNetworkMonitor, recheckBackend } from './connectivity/index.js';
import { installLazyFaces } from './lazy-faces.js';
// Realtime joins on the shell's events; importing it is starting it.
import './realtime/realtime.js';
// The idle sign-out after the business's session length.
import './session-timeout.js';
// Activity lines go to the audit log; the reactivation offer follows a sign-in.
import './activity-log.js';

// Tenant filters of the repositories follow the signed-in identity.
provideScopeIdentity(() => state);

const root = document.getElementById('app');
buildLayout(root);
installNetworkMonitor();
installSyncBadge();
installApprovalBadge();
installDrawer(toggleSidebar);

function triggerAppRefresh(button) {
  button?.querySelector('svg')?.classList.add('animate-spin');
  showLoader(t('just_a_moment', 'Just a moment'));
  setTimeout(() => location.reload(), 120);
}

// Clicks on the application's own controls (the sign-in screen's are wired
// by main.js). Only names in this table run: markup never turns into code.
const ACTIONS = {
  confirmSignOut, toggleSidebar: () => toggleSidebar(), openGlobalNavigator,
  toggleAppLanguage: () => { document.getElementById('headerMoreMenu')?.classList.add('hidden'); toggleAppLanguage(); },
  toggleTheme: () => { document.getElementById('headerMoreMenu')?.classList.add('hidden'); toggleTheme(); },
  triggerAppRefresh: (e) => triggerAppRefresh(e?.target?.closest?.('button')),
};
document.addEventListener('click', (e) => {
  const target = e.target instanceof Element ? e.target : null;
  if (!target) return;
  const sv = target.closest('[data-switch-view]');
  if (sv) { e.preventDefault(); void switchView(sv.dataset.switchView, sv); return; }
  const act = target.closest('[data-action]');
  if (act && Object.prototype.hasOwnProperty.call(ACTIONS, act.dataset.action)) { e.preventDefault(); ACTIONS[act.dataset.action](e); }
});
document.getElementById('sidebarOverlay')?.addEventListener('click', () => toggleSidebar(false));
// On the button itself: the kit's menu stops the click there, so its own outside-click close does not see it.
document.getElementById('headerMoreButton')?.addEventListener('click', (e) => toggleHeaderMoreMenu(e));

// Start-up, in order. The shell's own parts start here; subsystems built on
// their own (service worker, update checker, inactivity manager, push,
// network monitor, lifecycle watcher, support handshake) start on the
// 'start' event, which they listen to when this module imports them.
installBackButton();
// The local cache, the offline queues and the sync manager; a shown
// workspace starts from a fresh reconciliation.
try { startOfflineSync({ onIdentityChange: onStateChange }); } catch (err) { console.warn('[Lifecycle] syncManager.init failed:', err); }
onShellEvent('signed-in', () => syncManager.reconcile(false, 'startup_dashboard'));
prefetchAllViewModules();
registerShellListener();
registerAuthEvents();
emitShellEvent('start');
provideSignOut(confirmSignOut);
installNavigatorKeys();
perRun.remove('orv_chunk_heal_attempt');
perRun.remove('orv_was_offline');

// The sign-in screen's operations that need the backend, for main.js to
// wire. A sign-in made while the start-up check still runs waits for it:
// the check would otherwise put the sign-in screen back over the
// application the sign-in had just shown.
let startup = Promise.resolve();
const afterStartup = (operation) => () => startup.then(() => operation());
export const screenOperations = {
  login: afterStartup(login), register: afterStartup(register),
  handlePasswordReset: afterStartup(handlePasswordReset), requestPinReset: afterStartup(requestPinReset),
};

async function start(signInShown) {
  setupAdminPasscodeListener();
  if (initialLocationHash.includes('type=recovery')) setTimeout(openSetNewPasswordModal, 500);
  try { await boot({ signInShown }); } catch (err) { console.error('[Auth] Start-up failed:', err); }
  hideLoader();
  hideInitialLoader();
  if (state.role && state.role !== 'sysadmin') void loadDisabledModules();
  if (state.role) void recheckBackend();
  if (!state.role && globalThis.navigator?.onLine !== false) {
    registrationsAllowed().then((open) => { if (!open) hideRegistrationLink(); });
  }
}

/**
 * Restores the signed-in user or settles on the sign-in screen. signInShown:
 * the first screen already shows the form (nobody can be signed in), which
 * then stays as the user may have left it.
 */
export function startApplication({ signInShown = false } = {}) {
  startup = new Promise((resolve) => {
    const run = () => { start(signInShown).finally(resolve); };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
    else run();
  });
}

// The page's operations under their global names, for consoles and scripts
// (and the stale-bundle guard of the page, which reads orvAppInitialized).
// None of our modules calls another through these.
Object.assign(window, {
  state, onStateChange,
  getAuthoritativeActiveRole: () => authoritativeRole(state),
  _tryRestoreOfflineSession: tryRestoreOfflineSession,
  switchView, applyDashboardRole, ensureSidebarNavVisible, toggleSidebar, loadDisabledModules, applyModuleRestrictions,
  clearViewModuleErrors, prefetchAllViewModules,
  openGlobalNavigator, closeGlobalNavigator, executeNavigatorItem, setNavigatorActiveIndex,
  login, setLoginRole, register, toggleRegistration, toggleResetPassword, handlePasswordReset,
  openSetNewPasswordModal, handleUpdatePassword, toggleBranchPinReset, requestPinReset, togglePasswordVisibility,
  setupAdminPasscodeListener, unlockAdminPortalUI, approveReset, denyReset,
  confirmSignOut, promptSignOut: confirmSignOut, logout, orvBoot: boot, triggerAppRefresh,
  orvAppInitialized: true,
});
installLazyFaces(window);

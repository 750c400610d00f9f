// Entry of the application page: builds the shell, starts the page's
// subsystems in order, then restores the signed-in user.
import './ui/index.js';
import '../data/index.js';
import { initialLocationHash } from '../data/client.js';
import { state, onStateChange } from './state.js';
import { perRun } from './storage.js';
import { authoritativeRole } from './session-cache.js';
import { buildLayout } from './layout.js';
import { callOptional, hideInitialLoader } from './app-shell.js';
import { hideLoader, t } from './kit.js';
import {
  switchView, applyDashboardRole, ensureSidebarNavVisible, toggleSidebar, loadDisabledModules,
  applyModuleRestrictions,
} from './nav/navigation.js';
import { ensureOrvViewModule, clearViewModuleErrors, prefetchAllViewModules } from './nav/modules.js';
import {
  openGlobalNavigator, closeGlobalNavigator, executeNavigatorItem, setNavigatorActiveIndex, installNavigatorKeys,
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
import { installDrawer } from './nav/drawer.js';
import { installNetworkStatus, recheckBackend } from './network-status.js';
import { onRoleTabKey } from './signin/screen.js';

const root = document.getElementById('app');
buildLayout(root);
installDrawer(toggleSidebar);
installNetworkStatus();
document.getElementById('roleTabs')?.addEventListener('keydown', onRoleTabKey);

const globals = {
  state, onStateChange,
  getAuthoritativeActiveRole: () => authoritativeRole(state),
  _tryRestoreOfflineSession: tryRestoreOfflineSession,
  switchView, applyDashboardRole, ensureSidebarNavVisible, toggleSidebar, loadDisabledModules, applyModuleRestrictions,
  ensureOrvViewModule, clearViewModuleErrors, prefetchAllViewModules,
  openGlobalNavigator, closeGlobalNavigator, executeNavigatorItem, setNavigatorActiveIndex,
  login, setLoginRole, register, toggleRegistration, toggleResetPassword, handlePasswordReset,
  openSetNewPasswordModal, handleUpdatePassword, toggleBranchPinReset, requestPinReset, togglePasswordVisibility,
  setupAdminPasscodeListener, unlockAdminPortalUI, approveReset, denyReset,
  confirmSignOut, promptSignOut: confirmSignOut, logout, orvBoot: boot,
  triggerAppRefresh(button) {
    button?.querySelector('svg')?.classList.add('animate-spin');
    globalThis.showLoader?.(t('just_a_moment', 'Just a moment'));
    setTimeout(() => location.reload(), 120);
  },
};
Object.assign(globalThis, globals);

// Clicks on the shell's own controls. Only names in this table run: markup
// never turns into code.
const ACTIONS = {
  toggleRegistration, toggleResetPassword, toggleBranchPinReset, requestPinReset, confirmSignOut,
  toggleSidebar: () => toggleSidebar(), openGlobalNavigator,
  toggleAppLanguage: () => { document.getElementById('headerMoreMenu')?.classList.add('hidden'); globalThis.toggleAppLanguage?.(); },
  toggleTheme: () => { document.getElementById('headerMoreMenu')?.classList.add('hidden'); globalThis.toggleTheme?.(); },
  triggerAppRefresh: (e) => globalThis.triggerAppRefresh(e?.target?.closest?.('button')),
};
document.addEventListener('click', (e) => {
  const target = e.target instanceof Element ? e.target : null;
  if (!target) return;
  const sv = target.closest('[data-switch-view]');
  if (sv) { e.preventDefault(); void switchView(sv.dataset.switchView, sv); return; }
  const role = target.closest('[data-login-role]');
  if (role) { setLoginRole(role.dataset.loginRole); return; }
  const pw = target.closest('[data-toggle-password]');
  if (pw) { togglePasswordVisibility(pw.dataset.togglePassword, pw); return; }
  const act = target.closest('[data-action]');
  if (act && Object.prototype.hasOwnProperty.call(ACTIONS, act.dataset.action)) { e.preventDefault(); ACTIONS[act.dataset.action](e); }
});
document.getElementById('sidebarOverlay')?.addEventListener('click', () => toggleSidebar(false));
// On the button itself: the kit's menu stops the click there, so its own outside-click close does not see it.
document.getElementById('headerMoreButton')?.addEventListener('click', (e) => globalThis.toggleHeaderMoreMenu?.(e));
document.getElementById('mainLoginBtn')?.addEventListener('click', () => { void login(); });
for (const id of ['loginForm', 'branchLoginForm']) {
  document.getElementById(id)?.addEventListener('submit', (e) => { e.preventDefault(); void login(); });
}
document.getElementById('registerForm')?.addEventListener('submit', (e) => { e.preventDefault(); void register(); });
document.getElementById('resetPasswordForm')?.addEventListener('submit', (e) => { e.preventDefault(); void handlePasswordReset(); });

// Start-up, in order. Subsystems owned by other modules are started through
// these global names when their modules have published them:
//   registerServiceWorker, initUpdateChecker, initInactivityManager,
//   refreshPushSubscription, initNetworkMonitor, syncManager.init,
//   initOfflineQueueListeners, initLifecycleWatcher, initSupportHandshakeListener
// and, after sign-in, initRealtimeSync, checkAndShowActiveSurveys,
// checkReleaseNotes, showActiveSystemBanners, showMaintenanceScreen.
// (Tooltips are the interface kit's and start with it.)
callOptional('registerServiceWorker');
installBackButton();
callOptional('initUpdateChecker');
callOptional('initInactivityManager');
callOptional('refreshPushSubscription');
callOptional('initNetworkMonitor');
if (globalThis.syncManager?.init) { try { globalThis.syncManager.init(); } catch (err) { console.warn('[Lifecycle] syncManager.init failed:', err); } }
prefetchAllViewModules();
registerShellListener();
registerAuthEvents();
callOptional('initOfflineQueueListeners');
callOptional('initLifecycleWatcher');
setTimeout(() => callOptional('initSupportHandshakeListener'), 1200);
installNavigatorKeys();
globalThis.orvAppInitialized = true;
perRun.remove('orv_chunk_heal_attempt');
perRun.remove('orv_was_offline');

async function start() {
  setupAdminPasscodeListener();
  if (initialLocationHash.includes('type=recovery')) setTimeout(openSetNewPasswordModal, 500);
  try { await boot(); } catch (err) { console.error('[Auth] Start-up failed:', err); }
  hideLoader();
  hideInitialLoader();
  if (state.role && state.role !== 'sysadmin') void loadDisabledModules();
  if (state.role) void recheckBackend();
  if (!state.role && globalThis.navigator?.onLine !== false) {
    registrationsAllowed().then((open) => { if (!open) hideRegistrationLink(); });
  }
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else void start();

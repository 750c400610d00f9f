// Sign-in of owners, branch managers and the operator.
import { state } from '../state.js';
import { persist, perRun } from '../../data/storage.js';
import { supabase, backendUrl, anonKey } from '../../data/client.js';
import { withTimeout } from '../../data/repo-helpers.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbProfile } from '../../data/db-profile.js';
import { decideLogin, withBranchDefaults, ownerDisplayName, minimalOwnerProfile } from '../roles.js';
import { applyDashboardRole, loadDisabledModules } from '../nav/navigation.js';
import { setAppLanguage } from '../ui/index.js';
import { boot } from '../boot.js';
import { writeSessionRecord, readSessionRecord } from '../session-cache.js';
import { toast, showLoader, hideLoader, t } from '../kit.js';
import { showFieldError } from '../ui/field-errors.js';
import { OWNER_TAB_DENIED, BRANCH_TAB_DENIED } from '../roles.js';
import {
  showAppArea, showSignInScreen, setHeaderUser, setHeaderGreeting, postSignInStart,
  applyTheme, applyCustomBranding, updateSidebarAvatar, touchSessionStart,
} from '../app-shell.js';
import { setLoginRole, currentLoginRole, fillEmail, setMainButtonLabel } from './screen.js';
import { ensureFirstBusinessSetup } from './register.js';

const $ = (id) => document.getElementById(id);

let loginRunning = false;
let quietSignOutDepth = 0;

/** True while the page itself is signing out (a failed sign-in); auth events then stay quiet. */
export function isQuietSignOut() {
  return quietSignOutDepth > 0 || loginRunning;
}

export async function quietSignOut() {
  quietSignOutDepth++;
  try {
    // Revoke the session the failed attempt created; the local copy goes in any case.
    await withTimeout(supabase.auth.signOut(), 2000, 'signOut');
  } catch { /* unreachable backend: the local sign-out below still runs */ }
  try { await supabase.auth.signOut({ scope: 'local' }); } catch { /* ignore */ }
  finally { setTimeout(() => { quietSignOutDepth--; }, 50); }
}

// A failure carries its text key (and values) so it shows in the interface
// language; the English text stays the message.
class LoginFailure extends Error {
  constructor(message, switchTo = null, key = null, vars = undefined) {
    super(message); this.switchTo = switchTo; this.key = key; this.vars = vars;
  }
  shown() { return this.key ? t(this.key, this.message, this.vars) : this.message; }
}

const KNOWN_DENIALS = { [OWNER_TAB_DENIED]: 'owner_tab_denied', [BRANCH_TAB_DENIED]: 'branch_tab_denied' };

async function requestToken(email, password) {
  let res;
  try {
    res = await fetch(`${backendUrl}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', apikey: anonKey, Authorization: `Bearer ${anonKey}` },
      body: JSON.stringify({ email, password }),
    });
  } catch {
    throw new LoginFailure('Unable to reach the server. Check your connection and try again.', null, 'login_unreachable');
  }
  const type = res.headers.get('content-type') || '';
  if (!type.includes('application/json')) {
    throw new LoginFailure('Authentication server returned an unexpected response. Please check your credentials.', null, 'login_unexpected');
  }
  let body;
  try { body = await res.json(); } catch {
    throw new LoginFailure('Authentication server returned an unexpected response. Please check your credentials.', null, 'login_unexpected');
  }
  if (body?.error || body?.error_code || !body?.access_token) {
    const reason = body?.error_description || body?.message || t('invalid_email_or_password', 'Invalid email or password.');
    throw new LoginFailure(`Login failed: ${reason}`, null, 'login_failed_reason', { reason });
  }
  if (!body.user?.id) throw new LoginFailure('Login failed: Invalid user profile returned from auth server.', null, 'login_invalid_profile');
  return body;
}

function clearIdentity() {
  state.role = null;
  state.currentUser = null;
  state.currentUserUuid = null;
  state.ownerId = null;
  state.branchId = null;
  state.profile = null;
  state.branchProfile = null;
}

function setLastRoleKeys(role, userId) {
  persist.set('orv_last_role', role);
  persist.set('orv_last_active_role', role);
  if (userId) persist.set('orv_last_active_user', userId);
  touchSessionStart();
}

/** Sets the role: the state listener runs the role switch when it changes. */
function settleRole(role) {
  if (state.role !== role) state.role = role;
  else applyDashboardRole(role);
}

async function finishOwner(user) {
  const userId = user.id;
  const email = user.email || '';
  state.ownerId = userId;
  state.currentUserUuid = userId;
  state.currentUser = email;
  setLastRoleKeys('owner', userId);
  hideLoader();
  showAppArea();
  postSignInStart();
  state.role = 'owner';
  void loadDisabledModules();
  writeSessionRecord(state);
  setHeaderUser(email);

  // Profile and branches follow without holding up the first view.
  (async () => {
    try {
      await ensureFirstBusinessSetup(user);
      const [profile, branches] = await Promise.all([dbProfile.fetch(userId), dbBranches.fetchAll(userId)]);
      const cached = readSessionRecord('owner', userId);
      state.profile = profile || cached?.profile || minimalOwnerProfile(user);
      const lang = state.profile?.preferred_language || state.profile?.language;
      if (lang) setAppLanguage(lang);
      state.branches = Array.isArray(branches) ? branches : [];
      writeSessionRecord(state);
      setLastRoleKeys('owner', userId);
      persist.remove('lastBranchView');
      persist.remove('lastSysadminView');
      if (!persist.get('lastOwnerView')) persist.set('lastOwnerView', 'overview');
      applyTheme(state.profile?.theme);
      updateSidebarAvatar();
      applyCustomBranding(state.profile);
      const name = ownerDisplayName(state.profile, email);
      setHeaderGreeting('welcome_back_name', 'Welcome back, {name}', { name });
      toast(t('welcome_back_toast', 'Welcome back, {name}!', { name }), 'success');
    } catch (err) {
      console.warn('[Auth] Owner background load failed:', err?.message ?? err);
      toast(t('signed_in_as', 'Signed in as {name}', { name: email }), 'info');
    }
  })();
}

async function finishBranch(user, branch) {
  const b = withBranchDefaults(branch);
  state.branchProfile = b;
  state.branchId = b.id;
  state.ownerId = b.owner_id;
  state.currentUser = `${b.name} (Manager)`;
  state.currentUserUuid = user.id;
  state.branchProfile = b;
  state.profile = { currency: b.currency || 'TZS' };
  setLastRoleKeys('branch', user.id);
  hideLoader();
  showAppArea();
  postSignInStart();
  state.role = 'branch';
  void loadDisabledModules();
  writeSessionRecord(state);
  setHeaderUser(state.currentUser);

  (async () => {
    try {
      const owner = await dbProfile.fetch(b.owner_id);
      state.enterpriseName = owner?.business_name || 'ORV Enterprise';
      state.profile = { ...(owner || { currency: b.currency || 'TZS' }), ...(b.currency ? { currency: b.currency } : {}) };
      writeSessionRecord(state);
      persist.remove('lastOwnerView');
      persist.remove('lastSysadminView');
      // The branch manager's home view is the dashboard ("overview" is an owner view).
      if (!persist.get('lastBranchView')) persist.set('lastBranchView', 'dashboard');
      applyTheme(b.theme);
      updateSidebarAvatar();
      applyCustomBranding(state.profile);
      setHeaderGreeting('welcome_back_name', 'Welcome back, {name}', { name: b.name });
      toast(t('welcome_back_toast', 'Welcome back, {name}!', { name: b.name }), 'success');
    } catch (err) {
      console.warn('[Auth] Branch background load failed:', err?.message ?? err);
      toast(t('signed_in_as', 'Signed in as {name}', { name: state.currentUser }), 'info');
    }
  })();
}

/** The owner and branch-manager sign-in procedure. Runs once at a time. */
export async function executePendingLogin(tab, email, password) {
  if (loginRunning) return false;
  loginRunning = true;
  clearIdentity();
  persist.remove('orv_last_role');
  persist.remove('orv_last_active_role');
  try {
    const session = await requestToken(email, password);
    const user = session.user;
    try {
      const { error } = await supabase.auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
      if (error) console.warn('[Auth] setSession:', error.message);
    } catch (err) { console.warn('[Auth] setSession:', err?.message ?? err); }

    let managedBranch = null;
    try { managedBranch = await dbBranches.fetchByManager(user.id, user.email || email); } catch (err) {
      console.warn('[Auth] Managed branch lookup failed:', err?.message ?? err);
    }

    try {
      const { error } = await supabase.rpc('validate_user_login_role', { p_expected_role: tab });
      if (error) {
        if (String(error.message).includes('Access Denied')) {
          throw new LoginFailure(error.message, tab === 'owner' ? 'branch' : 'owner', KNOWN_DENIALS[error.message] ?? null);
        }
        console.warn('[Auth] validate_user_login_role:', error.message);
      }
    } catch (err) {
      if (err instanceof LoginFailure) throw err;
      console.warn('[Auth] validate_user_login_role:', err?.message ?? err);
    }

    const profileRow = await dbProfile.fetch(user.id);
    const outcome = decideLogin(tab, {
      userId: user.id, metadataRole: user.user_metadata?.role, managedBranch, profileRow,
    });
    if (!outcome.ok) throw new LoginFailure(outcome.message, outcome.switchTo, KNOWN_DENIALS[outcome.message] ?? null);

    loginRunning = false;
    if (outcome.role === 'owner') await finishOwner(user);
    else await finishBranch(user, managedBranch);
    return true;
  } catch (err) {
    const failure = err instanceof LoginFailure ? err
      : new LoginFailure(`Sign-in error: ${err?.message || 'Please try again.'}`, null, 'signin_error_reason', { reason: err?.message || t('please_try_again', 'Please try again.') });
    console.warn('[Auth] _executePendingLogin failed:', failure.message);
    hideLoader();
    toast(failure.shown(), 'error', 6000);
    showSignInScreen();
    await quietSignOut();
    loginRunning = false;
    const target = failure.switchTo || tab;
    setLoginRole(target);
    if (failure.switchTo) fillEmail(failure.switchTo, email);
    // The message stays beside the password of the tab the user is to use, which takes focus.
    showFieldError(target === 'branch' ? 'branchPasswordInput' : 'ownerPassword', failure.shown());
    return false;
  } finally {
    loginRunning = false;
  }
}

async function operatorLogin(email, password, keyword) {
  if (!email || !password || !keyword) {
    const text = t('enter_operator_fields', 'Please enter Email, Password, and Keyword Pass');
    toast(text, 'warning');
    showFieldError(!email ? 'ownerEmail' : !password ? 'ownerPassword' : 'adminKeyword', text);
    return;
  }
  if (loginRunning) return;
  loginRunning = true;
  const btn = $('mainLoginBtn');
  if (btn) btn.disabled = true;
  setMainButtonLabel('verifying_admin', 'Verifying Admin…');
  showLoader(t('authenticating_operator', 'Authenticating System Admin...'));
  let ok = false;
  try {
    const { data, error } = await supabase.auth.signInWithPassword({ email, password });
    if (error || !data?.session) {
      const text = t('invalid_operator_credentials', 'Invalid System Admin credentials');
      toast(text, 'error');
      showFieldError('ownerPassword', text);
      return;
    }
    const verify = await supabase.rpc('verify_sys_admin', { input_keyword: keyword });
    if (verify.error || verify.data !== true) {
      await quietSignOut();
      const text = t('invalid_operator_keyword', 'Invalid System Admin keyword');
      toast(text, 'error');
      showFieldError('adminKeyword', text);
      return;
    }
    await supabase.rpc('register_sysadmin_session', { p_keyword: keyword });
    state.ownerId = 'sysadmin';
    state.currentUser = email;
    state.currentUserUuid = data.user?.id ?? null;
    persist.set('orv_last_role', 'sysadmin');
    persist.set('orv_last_active_role', 'sysadmin');
    touchSessionStart();
    toast(t('welcome_operator', 'Welcome, System Administrator!'), 'success');
    ok = true;
    try { history.replaceState(null, '', '/app/'); } catch { /* ignore */ }
    loginRunning = false;
    await boot();
  } catch (err) {
    console.warn('[Auth] Operator sign-in failed:', err?.message ?? err);
    toast(t('authentication_error', 'Authentication error occurred'), 'error');
  } finally {
    loginRunning = false;
    hideLoader();
    if (btn) btn.disabled = false;
    if (!ok) setMainButtonLabel('sign_in', 'Sign In');
  }
}

/** The main button of the sign-in screen. */
export async function login() {
  const role = currentLoginRole();
  const email = ($('ownerEmail')?.value || '').trim();
  const operatorAddress = /\/systemadmin/.test(location.pathname);
  if (operatorAddress || role === 'sysadmin') {
    return operatorLogin(email, $('ownerPassword')?.value || '', ($('adminKeyword')?.value || '').trim());
  }
  if (loginRunning) return;
  const btn = $('mainLoginBtn');
  let tab = 'owner';
  let mail = email;
  let password = $('ownerPassword')?.value || '';
  if (role === 'branch') {
    tab = 'branch';
    mail = ($('branchEmailInput')?.value || '').trim();
    password = $('branchPasswordInput')?.value || '';
    if (!mail || !password) {
      const text = t('enter_manager_credentials', 'Please enter your Manager Email and Password');
      toast(text, 'warning');
      showFieldError(!mail ? 'branchEmailInput' : 'branchPasswordInput', text);
      return;
    }
  } else if (!mail || !password) {
    const text = t('enter_email_password', 'Please enter your email and password');
    toast(text, 'warning');
    showFieldError(!mail ? 'ownerEmail' : 'ownerPassword', text);
    return;
  }
  if (btn) btn.disabled = true;
  setMainButtonLabel(...(tab === 'branch' ? ['verifying', 'Verifying…'] : ['signing_in', 'Signing in…']));
  try {
    await executePendingLogin(tab, mail, password);
  } finally {
    if (btn) btn.disabled = false;
    setMainButtonLabel('sign_in', 'Sign In');
  }
}

export { clearIdentity, setLastRoleKeys, minimalOwnerProfile, settleRole, perRun };

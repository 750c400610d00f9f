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
import { toast, showLoader, hideLoader } from '../kit.js';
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

class LoginFailure extends Error {
  constructor(message, switchTo = null) { super(message); this.switchTo = switchTo; }
}

async function requestToken(email, password) {
  let res;
  try {
    res = await fetch(`${backendUrl}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', apikey: anonKey, Authorization: `Bearer ${anonKey}` },
      body: JSON.stringify({ email, password }),
    });
  } catch {
    throw new LoginFailure('Unable to reach the server. Check your connection and try again.');
  }
  const type = res.headers.get('content-type') || '';
  if (!type.includes('application/json')) {
    throw new LoginFailure('Authentication server returned an unexpected response. Please check your credentials.');
  }
  let body;
  try { body = await res.json(); } catch {
    throw new LoginFailure('Authentication server returned an unexpected response. Please check your credentials.');
  }
  if (body?.error || body?.error_code || !body?.access_token) {
    throw new LoginFailure(`Login failed: ${body?.error_description || body?.message || 'Invalid email or password.'}`);
  }
  if (!body.user?.id) throw new LoginFailure('Login failed: Invalid user profile returned from auth server.');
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
      setHeaderGreeting(`Welcome back, ${name}`);
      toast(`Welcome back, ${name}!`, 'success');
    } catch (err) {
      console.warn('[Auth] Owner background load failed:', err?.message ?? err);
      toast(`Signed in as ${email}`, 'info');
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
      setHeaderGreeting(`Welcome back, ${b.name}`);
      toast(`Welcome back, ${b.name}!`, 'success');
    } catch (err) {
      console.warn('[Auth] Branch background load failed:', err?.message ?? err);
      toast(`Signed in as ${state.currentUser}`, 'info');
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
          throw new LoginFailure(error.message, tab === 'owner' ? 'branch' : 'owner');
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
    if (!outcome.ok) throw new LoginFailure(outcome.message, outcome.switchTo);

    loginRunning = false;
    if (outcome.role === 'owner') await finishOwner(user);
    else await finishBranch(user, managedBranch);
    return true;
  } catch (err) {
    const failure = err instanceof LoginFailure ? err
      : new LoginFailure(`Sign-in error: ${err?.message || 'Please try again.'}`);
    console.warn('[Auth] _executePendingLogin failed:', failure.message);
    hideLoader();
    toast(failure.message, 'error', 6000);
    showSignInScreen();
    await quietSignOut();
    loginRunning = false;
    const target = failure.switchTo || tab;
    setLoginRole(target);
    if (failure.switchTo) fillEmail(failure.switchTo, email);
    return false;
  } finally {
    loginRunning = false;
  }
}

async function operatorLogin(email, password, keyword) {
  if (!email || !password || !keyword) { toast('Please enter Email, Password, and Keyword Pass', 'warning'); return; }
  if (loginRunning) return;
  loginRunning = true;
  const btn = $('mainLoginBtn');
  if (btn) btn.disabled = true;
  setMainButtonLabel('Verifying Admin…');
  showLoader('Authenticating System Admin...');
  let ok = false;
  try {
    const { data, error } = await supabase.auth.signInWithPassword({ email, password });
    if (error || !data?.session) { toast('Invalid System Admin credentials', 'error'); return; }
    const verify = await supabase.rpc('verify_sys_admin', { input_keyword: keyword });
    if (verify.error || verify.data !== true) {
      await quietSignOut();
      toast('Invalid System Admin keyword', 'error');
      return;
    }
    await supabase.rpc('register_sysadmin_session', { p_keyword: keyword });
    state.ownerId = 'sysadmin';
    state.currentUser = email;
    state.currentUserUuid = data.user?.id ?? null;
    persist.set('orv_last_role', 'sysadmin');
    persist.set('orv_last_active_role', 'sysadmin');
    touchSessionStart();
    toast('Welcome, System Administrator!', 'success');
    ok = true;
    try { history.replaceState(null, '', '/app/'); } catch { /* ignore */ }
    loginRunning = false;
    await boot();
  } catch (err) {
    console.warn('[Auth] Operator sign-in failed:', err?.message ?? err);
    toast('Authentication error occurred', 'error');
  } finally {
    loginRunning = false;
    hideLoader();
    if (btn) btn.disabled = false;
    if (!ok) setMainButtonLabel('Sign In');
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
    if (!mail || !password) { toast('Please enter your Manager Email and Password', 'warning'); return; }
  } else if (!mail || !password) {
    toast('Please enter your email and password', 'warning');
    return;
  }
  if (btn) btn.disabled = true;
  setMainButtonLabel(tab === 'branch' ? 'Verifying…' : 'Signing in…');
  try {
    await executePendingLogin(tab, mail, password);
  } finally {
    if (btn) btn.disabled = false;
    setMainButtonLabel('Sign In');
  }
}

export function isLoginRunning() {
  return loginRunning;
}

export { clearIdentity, setLastRoleKeys, minimalOwnerProfile, settleRole, perRun };

// Restoring the signed-in user at start: the backend session when the
// backend answers, else the cached session record.
import { state } from './state.js';
import { persist, perRun } from '../data/storage.js';
import { supabase } from '../data/client.js';
import { withTimeout } from '../data/repo-helpers.js';
import { dbAuth } from '../data/db-auth.js';
import { dbBranches } from '../data/db-branches.js';
import { dbProfile } from '../data/db-profile.js';
import { dbSettings } from '../data/db-settings.js';
import { decideBootRole, withBranchDefaults, minimalOwnerProfile } from './roles.js';
import {
  writeSessionRecord, readSessionRecord, findOptimisticRecord, findRestoreRecord, lastRole,
} from './session-cache.js';
import { toast, hideLoader, t } from './kit.js';
import {
  showAppArea, showSignInScreen, setHeaderUser, postSignInStart, applyTheme, updateSidebarAvatar,
  applyCustomBranding, hideInitialLoader, touchSessionStart,
} from './app-shell.js';
import { emitShellEvent } from './events.js';
import { applyDashboardRole } from './nav/navigation.js';
import { setLoginRole, unlockAdminPortalUI, hideRegistrationLink } from './signin/screen.js';
import { setupAdminPasscodeListener } from './signin/portal.js';
import { ensureFirstBusinessSetup } from './signin/register.js';

const isOperatorAddress = () => /\/systemadmin/.test(location.pathname);
const offline = () => globalThis.navigator?.onLine === false;
const restoringDetails = () => !!(perRun.get('orv_active_details_modal') || perRun.get('orv_active_stock_ops'));

function clearIdentityForSignIn() {
  state.profile = null;
  state.branchProfile = null;
  state.ownerId = null;
  state.branchId = null;
  state.role = null;
}

/** Fills state from a cached record; the role goes last so the role switch sees everything. */
function fillFromRecord(rec) {
  state.ownerId = rec.role === 'sysadmin' ? 'sysadmin' : (rec.ownerId ?? null);
  if (rec.role === 'branch') state.branchProfile = rec.branchProfile ?? null;
  state.branchId = rec.branchId ?? null;
  state.currentUser = rec.currentUser || 'Active User';
  state.currentUserUuid = rec.currentUserUuid ?? rec.userId ?? null;
  if (rec.role === 'branch') {
    state.profile = rec.profile ?? { currency: 'USD' };
    if (rec.enterpriseName) state.enterpriseName = rec.enterpriseName;
  } else if (rec.role === 'owner') {
    state.profile = rec.profile ?? null;
    state.branches = Array.isArray(rec.branches) ? rec.branches : [];
  }
}

/** Cached-session restore. True when a record was found and applied. */
export function tryRestoreOfflineSession(session = null, showUi = true) {
  const rec = findRestoreRecord(session?.user?.id ?? null);
  if (!rec) return false;
  fillFromRecord(rec);
  touchSessionStart();
  if (showUi) {
    setHeaderUser(state.currentUser);
    updateSidebarAvatar();
    applyCustomBranding(state.profile);
    showAppArea();
    postSignInStart();
  }
  if (state.role !== rec.role) state.role = rec.role;
  else if (showUi && !restoringDetails()) applyDashboardRole(rec.role);
  if (showUi) hideInitialLoader();
  return true;
}

function optimisticRestore() {
  if (isOperatorAddress() || lastRole() === 'sysadmin') return false;
  const rec = findOptimisticRecord();
  if (!rec) return false;
  fillFromRecord(rec);
  touchSessionStart();
  showAppArea();
  applyTheme(rec.role === 'branch' ? rec.branchProfile?.theme : rec.profile?.theme);
  setHeaderUser(state.currentUser);
  postSignInStart();
  state.role = rec.role;
  hideLoader();
  hideInitialLoader();
  return true;
}

/** formShown: the first screen drew the form already; the user may be using it, so its tab and sub-form stay. */
function showSignIn(message, role = lastRole() || 'owner', formShown = false) {
  showSignInScreen();
  if (!formShown) setLoginRole(role === 'branch' ? 'branch' : 'owner');
  setupAdminPasscodeListener();
  hideLoader();
  hideInitialLoader();
  if (message) toast(t(message[0], message[1]), 'error', 6000);
}

let booting = false;

/** signInShown: the first screen already shows the sign-in form (nobody can be signed in on this start). */
export async function boot({ signInShown = false } = {}) {
  if (booting) return;
  booting = true;
  try { await runBoot(signInShown); } finally { booting = false; }
}

async function runBoot(signInShown) {
  // 1. The operator's own address shows the operator form.
  if (isOperatorAddress()) {
    unlockAdminPortalUI();
    state.role = null; state.ownerId = null; state.profile = null; state.branchProfile = null;
    emitShellEvent('signed-out');
    showSignInScreen();
    hideLoader();
    hideInitialLoader();
    return;
  }
  // 2. Offline: the cached record is all there is.
  if (offline()) {
    if (optimisticRestore() || tryRestoreOfflineSession(null, true)) return;
    showSignIn(null, undefined, signInShown);
    return;
  }
  // 3. Optimistic: show the last user's application at once.
  const shown = optimisticRestore();

  // 4. The stored backend session.
  let session = null;
  try {
    const { data, error } = await withTimeout(supabase.auth.getSession(), 6000, 'Session fetch timeout');
    if (error) throw error;
    session = data?.session ?? null;
  } catch (err) {
    console.warn('[Auth] Session fetch failed:', err?.message ?? err);
    if (shown || tryRestoreOfflineSession(null, true)) return;
    if (offline()) return;
    showSignIn(['auth_server_unreachable', 'Unable to reach authentication server. Please check your connection.'], undefined, signInShown);
    return;
  }
  // 5. No session: one refresh, then the record, then the sign-in screen.
  if (!session) {
    try {
      const { data } = await withTimeout(supabase.auth.refreshSession(), 3500, 'Session refresh');
      session = data?.session ?? null;
    } catch { session = null; }
  }
  if (!session) {
    if (shown || tryRestoreOfflineSession(null, true)) return;
    clearIdentityForSignIn();
    emitShellEvent('signed-out');
    showSignIn(null, undefined, signInShown);
    return;
  }

  const user = session.user;
  try {
    // 6. Everything the role decision needs, in parallel.
    const [adminRes, allowReg, maintenance, managed, profileRow] = await Promise.all([
      dbAuth.isSysAdmin(),
      dbSettings.get('allow_registrations'),
      dbSettings.get('maintenance_mode'),
      dbBranches.fetchByManager(user.id, user.email).catch(() => null),
      dbProfile.fetch(user.id),
    ]);
    // 7. Platform switches.
    if (maintenance === 'true') {
      emitShellEvent('maintenance');
      hideLoader();
      hideInitialLoader();
      return;
    }
    if (allowReg === 'false') hideRegistrationLink();

    // 8. The role.
    let branch = managed;
    if (!branch) branch = readSessionRecord('branch', user.id)?.branchProfile ?? null;
    if (!branch && lastRole() === 'branch') branch = await dbBranches.fetchByManager(user.id, user.email).catch(() => null);
    const role = decideBootRole({ isSysAdmin: adminRes === true, userId: user.id, managedBranch: branch, lastRole: lastRole() });

    if (role === 'sysadmin') {
      // 9. Operator.
      state.ownerId = 'sysadmin';
      state.currentUser = user.email;
      state.currentUserUuid = user.id;
      persist.set('orv_last_role', 'sysadmin');
      persist.set('orv_last_active_role', 'sysadmin');
      touchSessionStart();
      showAppArea();
      postSignInStart();
      if (state.role !== 'sysadmin') state.role = 'sysadmin';
      else if (!shown) applyDashboardRole('sysadmin');
      writeSessionRecord(state);
      setHeaderUser(user.email);
      hideLoader();
      hideInitialLoader();
      return;
    }

    if (role === 'branch') {
      // 10. Branch manager.
      const b = withBranchDefaults(branch);
      const cached = readSessionRecord('branch', user.id);
      const owner = (await dbProfile.fetch(b.owner_id)) || cached?.profile || null;
      if (owner?.status === 'deletion_requested' || b.is_active === false) {
        toast(t('branch_access_paused', 'This business account is scheduled for deletion by the owner. Branch access is paused.'), 'error', 8000);
        state.role = null;
        showSignIn(null, 'branch');
        return;
      }
      state.branchId = b.id ?? cached?.branchId;
      state.ownerId = b.owner_id ?? cached?.ownerId;
      state.currentUser = `${b.name} (Manager)`;
      state.currentUserUuid = user.id;
      state.branchProfile = b;
      state.enterpriseName = owner?.business_name || 'ORV Enterprise';
      state.profile = owner ? { ...owner, ...(b.currency ? { currency: b.currency } : {}) } : { currency: b.currency || 'USD' };
      persist.set('orv_last_role', 'branch');
      persist.set('orv_last_active_role', 'branch');
      applyTheme(b.theme);
    } else {
      // 11. Owner (a business registered with mail confirmation is set up here).
      let profile = profileRow;
      if (await ensureFirstBusinessSetup(user)) profile = await dbProfile.fetch(user.id);
      const cached = readSessionRecord('owner', user.id);
      state.ownerId = user.id;
      state.currentUserUuid = user.id;
      state.currentUser = user.email;
      state.profile = profile || cached?.profile || minimalOwnerProfile(user);
      const branches = await dbBranches.fetchAll(user.id);
      state.branches = branches.length ? branches : (state.branches || []);
      persist.set('orv_last_role', 'owner');
      persist.set('orv_last_active_role', 'owner');
      applyTheme(state.profile?.theme);
    }
    // 12. Show it.
    showAppArea();
    postSignInStart();
    if (state.role !== role) state.role = role;
    else if (!shown && !restoringDetails()) applyDashboardRole(role);
    writeSessionRecord(state);
    setHeaderUser(state.currentUser);
    updateSidebarAvatar();
    hideLoader();
    hideInitialLoader();
  } catch (err) {
    // 13.
    console.error('[Auth] Start-up role check failed:', err);
    if (shown || tryRestoreOfflineSession(session, true)) return;
    if (!offline()) showSignIn(['account_check_failed', 'Unable to verify account authorization. Please check your connection.']);
    return;
  }

  // 14. The quick start is confirmed in the background.
  if (shown) setTimeout(() => { void revalidate(user); }, 1500);
}

async function revalidate(user) {
  try {
    const ownerId = state.role === 'branch' ? state.ownerId : user.id;
    const profile = await dbProfile.fetch(ownerId);
    if (profile && JSON.stringify(profile) !== JSON.stringify(state.profile)) {
      state.profile = state.role === 'branch' && state.branchProfile?.currency
        ? { ...profile, currency: state.branchProfile.currency } : profile;
    }
    if (state.role === 'owner') state.branches = await dbBranches.fetchAll(user.id);
    writeSessionRecord(state);
  } catch (err) {
    console.warn('[Auth] Background revalidation failed:', err?.message ?? err);
  }
}

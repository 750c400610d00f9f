// The shell's one state listener and the backend's authentication events.
import { state, onStateChange } from './state.js';
import { supabase } from '../data/client.js';
import { dbProfile } from '../data/db-profile.js';
import { readSessionRecord, lastRole } from './session-cache.js';
import { persist } from '../data/storage.js';
import {
  setHeaderUser, setHeaderBranchName, setHeaderGreeting, updateSidebarAvatar, showSignInScreen,
} from './app-shell.js';
import { emitShellEvent } from './events.js';
import { restoreLanguageFromProfile, onThemeChoice, onLanguageChoice } from './ui/index.js';
import { dbBranches } from '../data/db-branches.js';
import { applyDashboardRole, setRoleLabels } from './nav/navigation.js';
import { ownerDisplayName } from './roles.js';
import { isQuietSignOut } from './signin/login.js';
import { isLoggingOut } from './signin/signout.js';
import { openSetNewPasswordModal } from './signin/recovery.js';
import { tryRestoreOfflineSession } from './boot.js';

const IDENTITY_FIELDS = new Set(['role', 'currentUser', 'branchProfile', 'profile', 'ownerId', 'branchId', 'lang']);

let realtimeTimer = null;

/** The theme and language a user picks are kept with their profile or branch. */
function saveChoicesToBackend() {
  onThemeChoice(async (mode) => {
    if (state.role === 'owner' && state.ownerId) await dbProfile.updateTheme(state.profile?.id || state.ownerId, mode);
    else if (state.role === 'branch' && state.branchId) await dbBranches.updateTheme(state.branchId, mode);
  });
  onLanguageChoice(async (code) => {
    const id = state.profile?.id || state.ownerId;
    if (id && id !== 'sysadmin') await dbProfile.updateLanguage(id, code);
  });
}

export function registerShellListener() {
  saveChoicesToBackend();
  // The role label is the only header text not kept as a text key.
  window.addEventListener('orv:language-changed', () => { if (state.role) setRoleLabels(state.role); });
  return onStateChange((field, value) => {
    if (field === 'currentUser') {
      if (value) setHeaderUser(value);
      else {
        const user = persist.get('orv_last_active_user');
        const rec = readSessionRecord(lastRole(), user);
        setHeaderUser(rec?.currentUser ?? '');
      }
    }
    if (field === 'role' && value) {
      if (value === 'owner' && state.profile) setHeaderGreeting('welcome_back_name', 'Welcome back, {name}', { name: ownerDisplayName(state.profile, state.currentUser) });
      if (value === 'branch' && state.branchProfile?.name) setHeaderGreeting('welcome_back_name', 'Welcome back, {name}', { name: state.branchProfile.name });
      if (value === 'sysadmin') setHeaderGreeting('system_administration', 'System Administration');
      applyDashboardRole(value);
    }
    if (field === 'branchProfile' && state.role === 'branch') setRoleLabels('branch');
    if (field === 'branchId' && state.role !== 'owner') {
      const b = (state.branches || []).find((x) => String(x?.id) === String(value));
      setHeaderBranchName(value ? (b?.name || state.branchProfile?.name || 'Branch') : '');
    }
    if (IDENTITY_FIELDS.has(field)) {
      updateSidebarAvatar();
      // Bursts of identity changes (a sign-in sets six fields) re-key realtime once.
      clearTimeout(realtimeTimer);
      realtimeTimer = setTimeout(() => emitShellEvent('identity-changed', state.role), 0);
    }
    if (field === 'profile' && value) {
      restoreLanguageFromProfile(value);
      if (state.role !== 'sysadmin') emitShellEvent('profile-loaded', value);
      if (state.role === 'owner') setHeaderGreeting('welcome_back_name', 'Welcome back, {name}', { name: ownerDisplayName(value, state.currentUser) });
    }
  });
}

function clearIdentity() {
  for (const f of ['role', 'currentUser', 'currentUserUuid', 'ownerId', 'branchId', 'profile', 'branchProfile']) state[f] = null;
}

export function registerAuthEvents() {
  supabase.auth.onAuthStateChange((event, session) => {
    // Work outside the client's callback, which must not await other client calls.
    setTimeout(() => handleAuthEvent(event, session), 0);
  });
}

async function handleAuthEvent(event, session) {
  if (event === 'SIGNED_IN') {
    return; // a sign-in is driven by the sign-in procedure or the start sequence
  }
  if (event === 'PASSWORD_RECOVERY') { openSetNewPasswordModal(); return; }
  if (event === 'TOKEN_REFRESHED') {
    const user = session?.user;
    if (!user) return;
    if (!state.currentUser) state.currentUser = user.email;
    if (!state.currentUserUuid) state.currentUserUuid = user.id;
    if (state.role !== 'branch') setHeaderUser(user.email);
    if (state.role && state.role !== 'sysadmin' && state.role !== 'branch') {
      const profile = await dbProfile.fetch(user.id);
      if (profile) state.profile = profile;
    }
    return;
  }
  if (event === 'SIGNED_OUT') {
    if (isLoggingOut()) { clearIdentity(); return; }
    if (isQuietSignOut()) return;
    if (!state.role) return;
    if (tryRestoreOfflineSession(null, false)) return;
    clearIdentity();
    showSignInScreen();
  }
}

// Who an account is, from what sign-in finds: its metadata, the branch it
// manages and its profile row. Kept free of the page so it can be tested
// as a table.

export const OWNER_TAB_DENIED =
  'Access Denied: This email belongs to a Branch Manager. Please switch to the Branch Manager login tab.';
export const BRANCH_TAB_DENIED =
  'Access Denied: This email belongs to a Business Owner. Please switch to the Business Admin login tab.';

const sameId = (a, b) => String(a ?? '') === String(b ?? '');

export function classifyAccount({ userId, metadataRole, managedBranch, profileRow }) {
  const branchManager = metadataRole === 'branch_manager'
    || (!!managedBranch && !sameId(managedBranch.owner_id, userId));
  const owner = !!profileRow || (!branchManager && !managedBranch);
  return { branchManager, owner };
}

/**
 * The outcome of a sign-in on a tab: { ok: true, role } or
 * { ok: false, message, switchTo } (the tab to send the user to).
 */
export function decideLogin(tab, facts) {
  const { branchManager, owner } = classifyAccount(facts);
  if (tab === 'owner') {
    if (branchManager) return { ok: false, message: OWNER_TAB_DENIED, switchTo: 'branch' };
    return { ok: true, role: 'owner' };
  }
  if (owner || !facts.managedBranch) return { ok: false, message: BRANCH_TAB_DENIED, switchTo: 'owner' };
  return { ok: true, role: 'branch' };
}

/** The role the start sequence settles on for a backend session. */
export function decideBootRole({ isSysAdmin, userId, managedBranch, lastRole }) {
  if (isSysAdmin === true) return 'sysadmin';
  if (managedBranch && (!sameId(managedBranch.owner_id, userId) || lastRole === 'branch')) return 'branch';
  return 'owner';
}

/** "BR-" and the first five characters of the id, when the branch has no code. */
export function withBranchDefaults(branch) {
  if (!branch) return branch;
  const id = String(branch.id ?? '');
  return {
    ...branch,
    branch_code: branch.branch_code || `BR-${id.slice(0, 5).toUpperCase()}`,
    avatar_url: branch.avatar_url ?? '',
  };
}

/** The greeting name of an owner. */
export function ownerDisplayName(profile, email) {
  const full = String(profile?.full_name ?? '').trim();
  if (full && full.toLowerCase() !== 'admin') return full;
  const biz = String(profile?.business_name ?? '').trim();
  if (biz) return biz;
  const local = String(email ?? '').split('@')[0];
  return local || 'Owner';
}

/** The profile of an owner who has no `profiles` row yet. */
export function minimalOwnerProfile(user) {
  const meta = user?.user_metadata || {};
  const email = user?.email || '';
  return {
    currency: 'TZS', email,
    full_name: meta.first_name || meta.full_name || email.split('@')[0] || 'Owner',
  };
}

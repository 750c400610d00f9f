// Pure decisions of the page's realtime side: which row changes a page
// subscribes to, which arriving changes concern the signed-in identity, and
// how far a broadcast announcement is believed. No DOM, no client: the
// identity is passed in, so the rules are tested as tables of cases.
//
// An identity `me` is { role, userId, ownerId, branchId, branchIds, branches }:
// ownerId is the business (a branch manager's is the branch's owner),
// branchIds the owner's branches, branches the owner's branch rows (their
// manager_id names the manager the server bound to each branch).

const lower = (v) => String(v ?? '').trim().toLowerCase();
const known = (v) => v !== null && v !== undefined && !['', 'null', 'undefined'].includes(lower(v));
export const sameId = (a, b) => known(a) && known(b) && lower(a) === lower(b);

// Rows of these reach everybody who subscribes (the server limits them).
export const PLATFORM_TABLES = new Set(['sys_settings', 'sys_banners', 'sys_scheduled_toasts', 'sys_surveys']);
const EVERYONE_TABLES = new Set([...PLATFORM_TABLES, 'notifications']);

// Tables a branch manager may never read: the owner's money, assets, loans,
// payroll and login-access requests.
export const OWNER_PRIVATE = new Set([
  'capital_accounts', 'capital_transactions', 'business_assets', 'asset_maintenance_logs',
  'business_loans', 'loan_repayments', 'payroll', 'access_requests',
]);

// Tables a branch manager writes directly (rows of their branch); a
// manager's announcement about any other table is not believed.
export const BRANCH_WRITES = new Set([
  'sales', 'sale_tags', 'customers', 'customer_tags', 'customer_payments', 'loyalty_transactions',
  'cash_drawer', 'cash_transactions', 'product_returns', 'quotations', 'quotation_items', 'loans', 'loan_tags',
  'documents', 'document_items', 'inventory', 'inventory_tags', 'stock_movements', 'stock_transfers', 'requests',
  'purchase_orders', 'po_items', 'expenses', 'expense_tags', 'staff', 'attendance', 'shifts', 'tasks',
  'task_comments', 'task_tags', 'notes', 'note_tags', 'suppliers', 'messages', 'pinned_messages',
  'starred_messages', 'branches',
]);

export const branchMayRead = (table) => !OWNER_PRIVATE.has(String(table ?? ''));

// Row-change subscriptions of the tenant channel, in order. A table is
// subscribed for the owner and the branch manager unless it is listed as
// one role's only; the operator takes every row. The backend's names are
// used where the older screens had others (documents for invoices, goals,
// cash_drawer, sys_tickets, sys_audit_logs).
const SUBSCRIBED = `central_inventory sales expenses inventory inventory_purchases customers tasks notes loans
  requests access_requests branches staff payroll quotations documents suppliers purchase_orders sys_custom_roles
  messages chat_groups group_members pinned_messages task_comments announcements product_returns stock_transfers
  stock_movements capital_accounts capital_transactions business_assets asset_maintenance_logs business_loans loan_repayments goals shifts promotions
  cash_drawer cash_transactions attendance notifications profiles sys_settings sys_banners sys_scheduled_toasts sys_surveys
  sys_tickets sys_audit_logs`.split(/\s+/);
const ONLY = {
  owner: new Set('access_requests payroll capital_accounts capital_transactions business_assets asset_maintenance_logs business_loans loan_repayments goals promotions'.split(' ')),
  branch: new Set('customers notes documents cash_drawer cash_transactions'.split(' ')),
  sysadmin: new Set('sys_tickets sys_audit_logs'.split(' ')),
};
const subscribedFor = (table, role) => !Object.entries(ONLY).some(([r, set]) => r !== role && set.has(table));

const BRANCH_FILTERED = new Set(['sales', 'expenses', 'inventory', 'inventory_purchases', 'customers', 'tasks', 'notes', 'loans', 'requests', 'messages', 'task_comments']);
const OWNER_FILTERED = new Set(['branches', 'access_requests', 'requests', 'central_inventory', 'staff', 'capital_accounts', 'capital_transactions', 'business_assets', 'asset_maintenance_logs', 'business_loans', 'loan_repayments', 'stock_movements', 'suppliers']);

// The platform tables' rows come on the global channel (everybody's), and
// only there, so one change is handled once.
export const GLOBAL_SUBSCRIPTIONS = [...PLATFORM_TABLES].map((table) => ({ table }));

/** The tenant channel's row-change subscriptions: [{ table, filter? }]. */
export function subscriptionsFor(me) {
  const out = [];
  for (const table of SUBSCRIBED) {
    if (PLATFORM_TABLES.has(table)) continue;
    if (me.role === 'sysadmin') { out.push({ table }); continue; }
    if (!subscribedFor(table, me.role)) continue;
    if (me.role === 'branch') {
      if (!branchMayRead(table)) continue;
      if (table === 'branches' && known(me.branchId)) out.push({ table, filter: `id=eq.${me.branchId}` });
      else if (BRANCH_FILTERED.has(table) && known(me.branchId)) out.push({ table, filter: `branch_id=eq.${me.branchId}` });
      else out.push({ table });
    } else if (me.role === 'owner') {
      if (table === 'profiles' && known(me.ownerId)) out.push({ table, filter: `id=eq.${me.ownerId}` });
      else if (OWNER_FILTERED.has(table) && known(me.ownerId)) out.push({ table, filter: `owner_id=eq.${me.ownerId}` });
      else out.push({ table });
    }
  }
  return out;
}

/** Tenant channel name and presence key of an identity. */
export function channelOf(me, branchProfile = null) {
  if (me.role === 'sysadmin') return { topic: 'orv-sysadmin', key: 'sysadmin' };
  if (me.role === 'owner') return { topic: `orv-tenant-${me.ownerId}`, key: lower(me.ownerId) || 'user_owner' };
  if (me.role === 'branch') {
    const owner = branchProfile?.owner_id || me.ownerId || me.branchId;
    return { topic: `orv-tenant-${owner}`, key: lower(me.branchId) || 'user_branch' };
  }
  return { topic: null, key: `user_${me.role ?? ''}` };
}

/** The branch ids a row belongs to (transfers name two). */
export function branchesOfRow(table, row) {
  if (!row) return [];
  if (table === 'stock_transfers') return [row.from_branch_id, row.to_branch_id, row.branch_id].filter(known);
  return known(row.branch_id) ? [row.branch_id] : [];
}

/**
 * Whether a change of `table` concerns this identity. `row` is the new row,
 * else the old one; `ann` is the data_mutation announcement it came in
 * (its owner_id and branch_id count when the row lacks them).
 */
export function isRelevant(table, row, me, ann = null) {
  if (!me?.role) return false;
  if (me.role === 'sysadmin' || EVERYONE_TABLES.has(table)) return true;
  const r = row ?? {};
  if (me.role === 'branch') {
    if (!branchMayRead(table)) return false;
    if (table === 'branches') return sameId(r.id, me.branchId);
    const rowBranches = branchesOfRow(table, r);
    if (!rowBranches.length && known(ann?.branch_id)) rowBranches.push(ann.branch_id);
    if (rowBranches.length && known(me.branchId)) return rowBranches.some((b) => sameId(b, me.branchId));
    const owner = known(r.owner_id) ? r.owner_id : ann?.owner_id;
    return sameId(owner, me.ownerId);
  }
  if (me.role === 'owner') {
    const owner = known(r.owner_id) ? r.owner_id : ann?.owner_id;
    if (known(owner) && known(me.ownerId)) return sameId(owner, me.ownerId);
    const mine = (me.branchIds ?? []).map(lower);
    if (branchesOfRow(table, r).some((b) => mine.includes(lower(b)))) return true;
    if (table === 'profiles') return sameId(r.id, me.ownerId);
    return false;
  }
  return false;
}

/** The branch the server bound to this manager, from the owner's branch rows. */
export function branchManagedBy(branches, userId) {
  const b = (Array.isArray(branches) ? branches : []).find((x) => sameId(x?.manager_id, userId));
  return b ? b.id : null;
}

/**
 * How far a broadcast announcement about `table` is believed. `meta` is the
 * sender stamp the realtime service writes ({ user_id, role }); fields the
 * sender put into the payload (sender_role, owner_id ...) prove nothing.
 * - no stamp: never (not from our service);
 * - a branch device never takes rows of tables it may not read;
 * - the operator: always; platform tables: only the operator;
 * - an owner: only the business's own owner;
 * - a branch manager: only tables a manager writes, only rows of the
 *   manager's own branch (the owner's device knows it from branches.manager_id,
 *   a manager's device only believes the same manager on another device).
 */
export function trustAnnouncement(meta, table, row, me) {
  if (!meta || !known(meta.user_id) || !known(meta.role) || !me?.role) return false;
  const t = String(table ?? '');
  if (!t) return false;
  if (me.role === 'branch' && !branchMayRead(t)) return false;
  if (meta.role === 'sysadmin') return true;
  if (PLATFORM_TABLES.has(t) || t === 'notifications') return false;
  if (meta.role === 'owner') return me.role === 'sysadmin' || sameId(meta.user_id, me.ownerId);
  if (meta.role !== 'branch' || !BRANCH_WRITES.has(t)) return false;
  let senderBranch = null;
  if (me.role === 'branch') senderBranch = sameId(meta.user_id, me.userId) ? me.branchId : null;
  else if (me.role === 'owner') senderBranch = branchManagedBy(me.branches, meta.user_id);
  if (!known(senderBranch)) return false;
  const r = row ?? {};
  const rowBranches = t === 'branches' ? [r.id].filter(known) : branchesOfRow(t, r);
  if (rowBranches.length) return rowBranches.some((b) => sameId(b, senderBranch));
  return !known(r.owner_id) || sameId(r.owner_id, me.ownerId);
}

/** The identity the rules read, from the application state. */
export function identityOf(st) {
  const branches = Array.isArray(st?.branches) ? st.branches : [];
  const role = st?.role ?? null;
  return {
    role,
    userId: st?.currentUserUuid ?? null,
    ownerId: role === 'branch' ? (st?.branchProfile?.owner_id ?? st?.ownerId ?? null) : (st?.ownerId ?? st?.profile?.id ?? null),
    branchId: st?.branchId ?? st?.branchProfile?.id ?? null,
    branchIds: branches.map((b) => b?.id).filter(known).map(String),
    branches,
  };
}

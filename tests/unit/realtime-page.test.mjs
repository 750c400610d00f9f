// The page's realtime and release decisions, as tables of cases: the
// reconnect schedule, which changes concern an identity, how far a device's
// announcement is believed, the subscriptions of each role, the refresh
// table, the notice de-duplication and release version comparison.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { reconnectDelay } from '../../page/shell/realtime/schedule.js';
import {
  isRelevant, trustAnnouncement, subscriptionsFor, channelOf, GLOBAL_SUBSCRIPTIONS, identityOf,
} from '../../page/shell/realtime/rules.js';
import { registerViewRefresh, scheduleRedraws, tableOfKey, registerListForget, forgetLists } from '../../page/shell/realtime/registry.js';
import { createToastDeduper } from '../../page/shell/realtime/dedupe.js';
import { compareVersions, isNewerVersion, notesShownTo, notesForRole, bannerFor } from '../../page/shell/connectivity/versions.js';

test('reconnect waits 1, 2, 4, 8 s, then 16 s, each within ±20 % and never under 1 s', () => {
  const middle = () => 0.5;
  assert.deepEqual([1, 2, 3, 4, 5, 6, 9].map((n) => reconnectDelay(n, middle)), [1000, 2000, 4000, 8000, 16000, 16000, 16000]);
  const low = () => 0; // -20 %
  const high = () => 0.999999; // just under +20 %
  assert.deepEqual([1, 2, 3, 5].map((n) => reconnectDelay(n, low)), [1000, 1600, 3200, 12800]);
  assert.deepEqual([1, 2, 3, 5].map((n) => reconnectDelay(n, high)), [1200, 2400, 4800, 19200]);
  // Attempt numbers below 1 count as the first.
  assert.equal(reconnectDelay(0, middle), 1000);
  for (let n = 1; n <= 8; n++) {
    const base = Math.min(16000, 2 ** (n - 1) * 1000);
    for (let i = 0; i < 50; i++) {
      const ms = reconnectDelay(n);
      assert.ok(ms >= Math.max(1000, base * 0.8) && ms <= base * 1.2, `attempt ${n}: ${ms}`);
    }
  }
});

const O = '11111111-1111-4111-8111-111111111111';
const X = '99999999-9999-4999-8999-999999999999'; // another business
const B1 = 'b1b1b1b1-0000-4000-8000-000000000001';
const B2 = 'b2b2b2b2-0000-4000-8000-000000000002';
const XB = 'f0f0f0f0-0000-4000-8000-0000000000ff'; // another business's branch
const M1 = 'a1a1a1a1-0000-4000-8000-0000000000a1';
const M2 = 'a2a2a2a2-0000-4000-8000-0000000000a2';
const OWNER = { role: 'owner', userId: O, ownerId: O, branchIds: [B1, B2], branches: [{ id: B1, manager_id: M1 }, { id: B2, manager_id: M2 }] };
const MANAGER = { role: 'branch', userId: M1, ownerId: O, branchId: B1, branchIds: [], branches: [] };
const OPERATOR = { role: 'sysadmin', userId: 'op', ownerId: 'sysadmin', branchIds: [], branches: [] };

test('which changes concern an identity', () => {
  const cases = [
    // [who, table, row, announcement, expected]
    [OWNER, 'sales', { id: 1, owner_id: O, branch_id: B1 }, null, true],
    [OWNER, 'sales', { id: 1, owner_id: O.toUpperCase() }, null, true],
    [OWNER, 'sales', { id: 1, owner_id: X, branch_id: XB }, null, false],
    [OWNER, 'sales', { id: 1, owner_id: X, branch_id: B1 }, null, false], // the owner id decides when known
    [OWNER, 'sales', { id: 1, branch_id: B2 }, null, true],
    [OWNER, 'sales', { id: 1, branch_id: XB }, null, false],
    [OWNER, 'tasks', { id: 1 }, null, false],
    [OWNER, 'sales', { id: 1 }, { owner_id: O }, true],
    [OWNER, 'sales', { id: 1 }, { owner_id: X }, false],
    [OWNER, 'profiles', { id: O }, null, true],
    [OWNER, 'profiles', { id: X }, null, false],
    [OWNER, 'stock_transfers', { id: 1, from_branch_id: XB, to_branch_id: B2 }, null, true],
    [OWNER, 'sys_settings', { key: 'maintenance_mode' }, null, true],
    [OWNER, 'notifications', { id: 1 }, null, true],
    [MANAGER, 'sales', { id: 1, owner_id: O, branch_id: B1 }, null, true],
    [MANAGER, 'sales', { id: 1, owner_id: O, branch_id: B1.toUpperCase() }, null, true],
    [MANAGER, 'sales', { id: 1, owner_id: O, branch_id: B2 }, null, false], // the sister branch
    [MANAGER, 'sales', { id: 1, owner_id: X, branch_id: XB }, null, false],
    [MANAGER, 'suppliers', { id: 1, owner_id: O }, null, true],
    [MANAGER, 'suppliers', { id: 1, owner_id: X }, null, false],
    [MANAGER, 'suppliers', { id: 1 }, null, false],
    [MANAGER, 'sales', { id: 1 }, { branch_id: B1 }, true],
    [MANAGER, 'sales', { id: 1 }, { branch_id: B2, owner_id: O }, false],
    [MANAGER, 'branches', { id: B1, owner_id: O }, null, true],
    [MANAGER, 'branches', { id: B2, owner_id: O }, null, false],
    [MANAGER, 'stock_transfers', { id: 1, from_branch_id: B2, to_branch_id: B1 }, null, true],
    [MANAGER, 'stock_transfers', { id: 1, from_branch_id: B2, to_branch_id: XB }, null, false],
    [MANAGER, 'capital_accounts', { id: 1, owner_id: O }, null, false], // a manager may not read these
    [MANAGER, 'payroll', { id: 1, owner_id: O, branch_id: B1 }, null, false],
    [MANAGER, 'sys_banners', { id: 1 }, null, true],
    [OPERATOR, 'sales', { id: 1, owner_id: X }, null, true],
    [OPERATOR, 'capital_accounts', {}, null, true],
    [{ role: null }, 'sys_settings', { key: 'x' }, null, false],
  ];
  for (const [who, table, row, ann, expected] of cases) {
    assert.equal(isRelevant(table, row, who, ann), expected, `${who.role} ${table} ${JSON.stringify(row)} ${JSON.stringify(ann)}`);
  }
});

test('an announcement is believed only as far as the server\'s sender stamp allows', () => {
  const owner = { user_id: O, role: 'owner' };
  const cases = [
    // [receiving device, stamp, table, row, expected]
    [OWNER, owner, 'sales', { id: 1, branch_id: B1 }, true],
    [OWNER, undefined, 'sales', { id: 1, branch_id: B1 }, false], // not stamped: not from our service
    [OWNER, { role: 'owner' }, 'sales', { id: 1 }, false],
    [OWNER, { user_id: X, role: 'owner' }, 'sales', { id: 1, owner_id: O }, false], // another owner
    [OWNER, { user_id: M1, role: 'branch' }, 'sales', { id: 1, branch_id: B1 }, true],
    [OWNER, { user_id: M1, role: 'branch' }, 'sales', { id: 1, branch_id: B2 }, false], // the sister branch
    [OWNER, { user_id: M1, role: 'branch' }, 'stock_transfers', { id: 1, from_branch_id: B1, to_branch_id: B2 }, true],
    [OWNER, { user_id: M1, role: 'branch' }, 'branches', { id: B2 }, false],
    [OWNER, { user_id: M1, role: 'branch' }, 'suppliers', { id: 1, owner_id: O }, true],
    [OWNER, { user_id: M1, role: 'branch' }, 'suppliers', { id: 1, owner_id: X }, false],
    [OWNER, { user_id: M1, role: 'branch' }, 'central_inventory', { id: 1, owner_id: O }, false], // managers do not write it
    [OWNER, { user_id: M1, role: 'branch' }, 'profiles', { id: O }, false],
    [OWNER, { user_id: M1, role: 'branch' }, 'sys_settings', { key: 'maintenance_mode', value: 'true' }, false],
    [OWNER, { user_id: 'unknown', role: 'branch' }, 'sales', { id: 1, branch_id: B1 }, false],
    [OWNER, owner, 'sys_settings', { key: 'maintenance_mode' }, false], // platform switches: the operator's
    [OWNER, owner, 'notifications', { id: 1 }, false],
    [OWNER, { user_id: 'op', role: 'sysadmin' }, 'sys_settings', { key: 'maintenance_mode' }, true],
    [MANAGER, owner, 'sales', { id: 1, branch_id: B1 }, true],
    [MANAGER, owner, 'capital_accounts', { id: 1, owner_id: O }, false], // a manager may not read it
    [MANAGER, { user_id: 'op', role: 'sysadmin' }, 'payroll', { id: 1 }, false],
    [MANAGER, { user_id: M1, role: 'branch' }, 'sales', { id: 1, branch_id: B1 }, true], // the same manager elsewhere
    [MANAGER, { user_id: M2, role: 'branch' }, 'sales', { id: 1, branch_id: B1 }, false],
    [MANAGER, { user_id: M1, role: 'branch' }, '', { id: 1 }, false],
  ];
  for (const [who, meta, table, row, expected] of cases) {
    assert.equal(trustAnnouncement(meta, table, row, who), expected, `${who.role} <- ${JSON.stringify(meta)} ${table} ${JSON.stringify(row)}`);
  }
});

test('each role subscribes to its tables with its filters; platform tables only on the global channel', () => {
  const byTable = (subs) => Object.fromEntries(subs.map((s) => [s.table, s.filter ?? null]));
  const branch = byTable(subscriptionsFor(MANAGER));
  assert.equal(branch.sales, `branch_id=eq.${B1}`);
  assert.equal(branch.branches, `id=eq.${B1}`);
  assert.equal(branch.customers, `branch_id=eq.${B1}`);
  assert.equal(branch.stock_transfers, null);
  for (const hidden of ['payroll', 'capital_accounts', 'access_requests', 'goals', 'sys_tickets', 'sys_settings']) assert.ok(!(hidden in branch), hidden);
  const owner = byTable(subscriptionsFor(OWNER));
  assert.equal(owner.profiles, `id=eq.${O}`);
  assert.equal(owner.central_inventory, `owner_id=eq.${O}`);
  assert.equal(owner.sales, null);
  assert.equal(owner.capital_accounts, `owner_id=eq.${O}`);
  for (const hidden of ['customers', 'notes', 'cash_drawer', 'sys_audit_logs', 'sys_banners']) assert.ok(!(hidden in owner), hidden);
  const operator = subscriptionsFor(OPERATOR);
  assert.ok(operator.every((s) => !s.filter));
  assert.ok(operator.some((s) => s.table === 'sys_tickets') && operator.some((s) => s.table === 'payroll'));
  assert.deepEqual(GLOBAL_SUBSCRIPTIONS.map((s) => s.table).sort(), ['sys_banners', 'sys_scheduled_toasts', 'sys_settings', 'sys_surveys']);

  assert.deepEqual(channelOf(OWNER), { topic: `orv-tenant-${O}`, key: O });
  assert.deepEqual(channelOf({ ...MANAGER, branchId: B1.toUpperCase() }, { owner_id: O }), { topic: `orv-tenant-${O}`, key: B1 });
  assert.deepEqual(channelOf(OPERATOR), { topic: 'orv-sysadmin', key: 'sysadmin' });
  // A manager's business is the branch's owner, even before state.ownerId is set.
  assert.equal(identityOf({ role: 'branch', branchProfile: { id: B1, owner_id: O }, ownerId: null }).ownerId, O);
});

test('refresh-table keys name their table; a burst redraws each shown view once; lists forget by table', () => {
  assert.deepEqual(['sales', '_dashboard_sales', '_analytics_stock_movements', 'sys_custom_roles'].map(tableOfKey),
    ['sales', 'sales', 'stock_movements', 'sys_custom_roles']);
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const calls = [];
    const off = [
      registerViewRefresh('owner', 'sales', 'overview', () => calls.push('overview')),
      registerViewRefresh('owner', '_probe_sales', 'overview', () => calls.push('overview-probe')),
      registerViewRefresh('owner', 'sales', 'analytics', () => calls.push('analytics')),
      registerViewRefresh('branch', 'sales', 'overview', () => calls.push('branch')),
    ];
    for (let i = 0; i < 5; i++) scheduleRedraws('owner', 'sales', 'overview');
    assert.equal(scheduleRedraws('owner', 'expenses', 'overview'), 0);
    mock.timers.tick(349);
    assert.deepEqual(calls, []);
    mock.timers.tick(1);
    assert.deepEqual(calls.sort(), ['overview', 'overview-probe']);
    off.forEach((f) => f());
    scheduleRedraws('owner', 'sales', 'overview');
    mock.timers.tick(400);
    assert.equal(calls.length, 2, 'a removed entry redraws nothing');
  } finally {
    mock.timers.reset();
  }
  const forgot = [];
  const off = registerListForget(['inventory', 'central_inventory'], (table) => forgot.push(table));
  forgetLists('inventory');
  forgetLists('sales');
  forgetLists();
  off();
  forgetLists('inventory');
  assert.deepEqual(forgot, ['inventory', null]);
  assert.throws(() => registerViewRefresh('cashier', 'sales', 'x', () => {}));
});

test('a change reported twice within the window raises one notice', () => {
  let now = 0;
  const first = createToastDeduper(5000, () => now);
  assert.equal(first('sales', 'ABC', 'INSERT'), true);
  assert.equal(first('sales', 'abc', 'INSERT'), false, 'ids compare without case');
  assert.equal(first('sales', 'abc', 'UPDATE'), true);
  assert.equal(first('expenses', 'abc', 'INSERT'), true);
  assert.equal(first('sales', null, 'INSERT'), true);
  assert.equal(first('sales', null, 'INSERT'), true, 'a change without an id is never quietened');
  now = 5001;
  assert.equal(first('sales', 'abc', 'INSERT'), true, 'after the window it is a new change');
});

test('release versions compare part by part as integers', () => {
  const cases = [
    // [candidate, installed, compare, newer]
    ['v3.10.0', '3.9.137', 1, true],
    ['3.9', '3.9.0', 0, false],
    ['v3.9.137', '3.9.137', 0, false],
    ['3.9.137', '3.9.137', 0, false],
    ['V3.9.138', '3.9.137', 1, true],
    ['3.9.x', '3.9.0', 0, false],
    ['3.8.999', '3.9', -1, false],
    ['4', '3.99.99', 1, true],
    ['', '0.0.1', -1, false],
  ];
  for (const [a, b, cmp, newer] of cases) {
    assert.equal(compareVersions(a, b), cmp, `${a} vs ${b}`);
    assert.equal(isNewerVersion(a, b), newer, `${a} newer than ${b}`);
  }
});

test('release notes are shown per role and the banner text falls back in order', () => {
  const release = {
    version: 'v3.9.137', enabled: true, show: { owner: true, branch: true, sysadmin: false },
    banners: { owner: 'v3.9.137: Improvements.', branch: 'Branch text.', default: 'Default text.' },
    notes: { owner: ['Owner note.'], branch: ['Branch note.'] },
  };
  assert.deepEqual(['owner', 'branch', 'sysadmin'].map((r) => notesShownTo(release, r)), [true, true, false]);
  assert.equal(notesShownTo({ ...release, enabled: false }, 'owner'), false);
  assert.equal(notesShownTo({ ...release, show: false }, 'owner'), false);
  assert.equal(notesShownTo({ notes: { default: [] }, show: { default: false } }, 'owner'), false);
  assert.equal(notesShownTo({ notes: ['One.'] }, 'branch'), true);
  assert.deepEqual(notesForRole(release.notes, 'sysadmin'), ['Owner note.']);
  assert.deepEqual(notesForRole('Single text.', 'owner'), ['Single text.']);
  assert.equal(bannerFor(release, 'sysadmin'), 'Default text.');
  assert.equal(bannerFor({ notes: { default: ['First note.'] } }, 'owner'), 'First note.');
  assert.equal(bannerFor({ banner: 'Old field.' }, 'owner'), 'Old field.');
  assert.equal(bannerFor({}, 'owner'), null);
});

test('resume, wake and inactivity thresholds', async () => {
  const { isWakeGap, resumePlan, sessionNeedsRefresh, inactivityAction } = await import('../../page/shell/connectivity/timing.js');
  const min = 60000;
  // A gap of 9 s between two ticks of the 2 s ticker, while visible, is a wake from sleep.
  assert.deepEqual([[0, 2000, true], [0, 8000, true], [0, 9000, true], [0, 9000, false]].map(([a, b, v]) => isWakeGap(a, b, v)), [false, false, true, false]);
  const plans = [
    [10000, { reload: false, checkStalled: false, rerender: false }],
    [20000, { reload: false, checkStalled: true, rerender: false }],
    [4 * min, { reload: false, checkStalled: true, rerender: true }], // hidden 4 minutes: view drawn again
    [6 * min, { reload: true, checkStalled: false, rerender: false }], // hidden 6 minutes: reload
  ];
  for (const [away, plan] of plans) assert.deepEqual(resumePlan(away), plan, `${away} ms away`);
  const now = 1_000_000;
  assert.deepEqual([0, now + 60000, now + 119999, now + 120000, now + 3600000].map((e) => sessionNeedsRefresh(e, now)), [true, true, true, false, false]);
  assert.deepEqual([[2 * min, true], [4 * min, true], [4 * min, false], [19 * min, true], [21 * min, true], [21 * min, false]]
    .map(([idle, online]) => inactivityAction(idle, online)), [null, 'refresh_session', null, 'refresh_session', 'reload', 'reload']);
});

test('the owner\'s notice of a new request names the branch it came from', async () => {
  const { toastFor } = await import('../../page/shell/realtime/toasts.js');
  const ctx = { branchName: (id) => (id === 'b1' ? 'KARIAKOO BRANCH' : null) };
  const cases = [
    [{ subject: 'Restock Soap', branch_id: 'b1' }, 'New Request: Restock Soap from KARIAKOO BRANCH'],
    [{ subject: 'Restock Soap', branch_id: 'b9' }, 'New Request: Restock Soap from Branch'],
  ];
  for (const [row, text] of cases) assert.equal(toastFor('owner', 'requests', 'INSERT', row, null, ctx).text, text);
});

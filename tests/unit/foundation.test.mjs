// Page foundation logic that needs no browser: ids, paging, the refresh
// throttle, the role decisions of sign-in and start-up, state notification,
// tenant scope and the cached session records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createClient } from '@supabase/supabase-js';
import {
  isValidUUID, generateClientUUID, pageRange, pageLocal, pagedResult, withTimeout, unwrapResult,
  isMissingId, idFromRpcResult, textMatches, likeLiteral,
} from '../../page/data/repo-helpers.js';
import { createRefreshThrottle } from '../../page/data/refresh-throttle.js';
import { scopeQuery, scopeFilter } from '../../page/data/tenant.js';
import {
  decideLogin, decideBootRole, classifyAccount, withBranchDefaults, ownerDisplayName,
  OWNER_TAB_DENIED, BRANCH_TAB_DENIED,
} from '../../page/shell/roles.js';
import { createState } from '../../page/shell/state.js';
import {
  writeSessionRecord, findOptimisticRecord, findRestoreRecord, authoritativeRole, removeAllSessionRecords,
} from '../../page/shell/session-cache.js';
import { resolveView, findView, viewsOf } from '../../page/shell/nav/views.js';
import { filterNavigatorItems, navigatorItems } from '../../page/shell/nav/navigator.js';
import { looksLikePortalCode } from '../../page/shell/signin/portal-code.js';

test('isValidUUID accepts versions 1-5 with the RFC variant only', () => {
  const cases = [
    ['3f2504e0-4f89-41d3-9a0c-0305e82c3301', true],
    ['3F2504E0-4F89-11D3-9A0C-0305E82C3301', true], // upper case, version 1
    ['3f2504e0-4f89-51d3-bf0c-0305e82c3301', true],
    ['00000000-0000-0000-0000-000000000000', false], // version 0
    ['3f2504e0-4f89-61d3-9a0c-0305e82c3301', false], // version 6
    ['3f2504e0-4f89-41d3-7a0c-0305e82c3301', false], // variant 7
    ['3f2504e0-4f89-41d3-ca0c-0305e82c3301', false], // variant c
    ['3f2504e04f8941d39a0c0305e82c3301', false],
    [' 3f2504e0-4f89-41d3-9a0c-0305e82c3301', false],
    ['3f2504e0-4f89-41d3-9a0c-0305e82c330g', false],
    [null, false], [undefined, false], [42, false],
  ];
  for (const [text, want] of cases) assert.equal(isValidUUID(text), want, String(text));
});

test('generateClientUUID makes distinct valid version-4 ids, also without crypto.randomUUID', () => {
  const seen = new Set();
  for (let i = 0; i < 200; i++) {
    const id = generateClientUUID();
    assert.ok(isValidUUID(id), id);
    assert.equal(id[14], '4');
    seen.add(id);
  }
  assert.equal(seen.size, 200);
  const saved = globalThis.crypto.randomUUID;
  try {
    globalThis.crypto.randomUUID = undefined;
    for (let i = 0; i < 200; i++) {
      const id = generateClientUUID();
      assert.ok(isValidUUID(id), id);
      assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]/);
    }
  } finally {
    globalThis.crypto.randomUUID = saved;
  }
});

test('paging: rows (page-1)*size .. +size-1 and the count', () => {
  const cases = [
    [[1, 10], { from: 0, to: 9 }],
    [[2, 10], { from: 10, to: 19 }],
    [[3, 5], { from: 10, to: 14 }],
    [[undefined, undefined], { from: 0, to: 9 }],
    [[0, 5], { from: 0, to: 4 }],
    [['2', '5'], { from: 5, to: 9 }],
  ];
  for (const [[page, size], want] of cases) assert.deepEqual(pageRange(page, size), want, `${page}/${size}`);
  const rows = Array.from({ length: 12 }, (_, i) => ({ id: i }));
  assert.deepEqual(pageLocal(rows, 3, 5), { items: [{ id: 10 }, { id: 11 }], count: 12 });
  assert.deepEqual(pageLocal(rows, 4, 5), { items: [], count: 12 });
  assert.equal(pagedResult([1, 2], 40).count, 40);
  assert.equal(pagedResult([1, 2], null).count, 2);
});

test('identifier guard, rpc ids, text filters', () => {
  for (const id of ['', '  ', 'null', 'undefined', null, undefined]) assert.equal(isMissingId(id), true, String(id));
  for (const id of ['0', 'abc', 7]) assert.equal(isMissingId(id), false, String(id));
  assert.equal(idFromRpcResult('x1'), 'x1');
  assert.equal(idFromRpcResult(['x2']), 'x2');
  assert.equal(idFromRpcResult([{ item_id: 'x3' }]), 'x3');
  assert.equal(idFromRpcResult({ create_thing: 'x4' }, 'create_thing'), 'x4');
  assert.equal(idFromRpcResult({ other: 'x5' }), 'x5');
  assert.equal(textMatches({ name: 'Blue Pen', sku: 'BP1' }, ['name', 'sku'], 'pen'), true);
  assert.equal(textMatches({ name: 'Blue Pen' }, ['sku'], 'pen'), false);
  assert.equal(likeLiteral('a_b%c\\'), 'a\\_b\\%c\\\\');
});

test('withTimeout fails with the label and limit; unwrapResult raises the error object unchanged', async () => {
  await assert.rejects(withTimeout(new Promise(() => {}), 20, 'fetchThing'), { message: 'fetchThing timed out after 20ms' });
  assert.equal(await withTimeout(Promise.resolve(5), 20), 5);
  const err = { message: 'boom', code: '42703' };
  const origError = console.error;
  console.error = () => {};
  try {
    assert.throws(() => unwrapResult({ data: null, error: err }, 'x'), (e) => e === err);
  } finally { console.error = origError; }
  assert.deepEqual(unwrapResult({ data: [1], error: null }, 'x'), [1]);
});

test('refresh throttle: one refresh in flight, none within 10 s of a good one', async () => {
  let clock = 1_000_000;
  let calls = 0;
  let release;
  const stored = { access_token: 'a', user: { id: 'u' } };
  const refresh = () => { calls++; return new Promise((r) => { release = () => r({ data: { session: stored, user: stored.user }, error: null }); }); };
  const throttled = createRefreshThrottle({ refresh, currentSession: async () => stored, now: () => clock });

  const a = throttled();
  const b = throttled();
  await new Promise((r) => setImmediate(r));
  release();
  const [ra, rb] = await Promise.all([a, b]);
  assert.equal(calls, 1);
  assert.equal(ra, rb);

  clock += 5000;
  const c = await throttled();
  assert.equal(calls, 1, 'within 10 s the stored session answers');
  assert.equal(c.data.session, stored);

  clock += 6000;
  const d = throttled();
  await new Promise((r) => setImmediate(r));
  assert.equal(calls, 2, 'after 10 s a real refresh runs');
  release();
  await d;
});

test('refresh throttle: a failed refresh clears the in-flight mark and sets no quiet period', async () => {
  let calls = 0;
  const throttled = createRefreshThrottle({
    refresh: async () => { calls++; if (calls === 1) throw new Error('offline'); return { data: { session: null }, error: { message: 'bad' } }; },
    currentSession: async () => ({ access_token: 'old' }),
    now: () => 5,
  });
  await assert.rejects(throttled(), /offline/);
  const r = await throttled();
  assert.equal(calls, 2);
  assert.equal(r.error.message, 'bad');
  await throttled();
  assert.equal(calls, 3, 'no session came back, so nothing is throttled');
});

test('sign-in role classification by tab', () => {
  const U = 'user-1';
  const ownBranch = { id: 'b1', owner_id: U };
  const otherBranch = { id: 'b2', owner_id: 'owner-9' };
  const profile = { id: U };
  const cases = [
    // tab, metadata role, managed branch, profile row -> outcome
    ['owner', undefined, null, profile, { ok: true, role: 'owner' }],
    ['owner', undefined, null, null, { ok: true, role: 'owner' }], // no profile, no branch: an owner
    ['owner', undefined, ownBranch, null, { ok: true, role: 'owner' }],
    ['owner', 'branch_manager', null, null, { ok: false, switchTo: 'branch', message: OWNER_TAB_DENIED }],
    ['owner', undefined, otherBranch, null, { ok: false, switchTo: 'branch', message: OWNER_TAB_DENIED }],
    ['branch', 'branch_manager', otherBranch, null, { ok: true, role: 'branch' }],
    ['branch', undefined, otherBranch, null, { ok: true, role: 'branch' }],
    ['branch', 'branch_manager', null, null, { ok: false, switchTo: 'owner', message: BRANCH_TAB_DENIED }],
    ['branch', undefined, null, profile, { ok: false, switchTo: 'owner', message: BRANCH_TAB_DENIED }],
    ['branch', undefined, null, null, { ok: false, switchTo: 'owner', message: BRANCH_TAB_DENIED }],
    ['branch', undefined, otherBranch, profile, { ok: false, switchTo: 'owner', message: BRANCH_TAB_DENIED }],
  ];
  for (const [tab, metadataRole, managedBranch, profileRow, want] of cases) {
    const got = decideLogin(tab, { userId: U, metadataRole, managedBranch, profileRow });
    assert.deepEqual(got, want, JSON.stringify({ tab, metadataRole, managedBranch, profileRow }));
  }
  assert.deepEqual(classifyAccount({ userId: U, managedBranch: null, profileRow: null }), { branchManager: false, owner: true });
});

test('start-up role decision', () => {
  const U = 'u';
  const cases = [
    [{ isSysAdmin: true, managedBranch: { owner_id: 'x' } }, 'sysadmin'],
    [{ isSysAdmin: false, managedBranch: { owner_id: 'x' } }, 'branch'],
    [{ isSysAdmin: false, managedBranch: { owner_id: U } }, 'owner'],
    [{ isSysAdmin: false, managedBranch: { owner_id: U }, lastRole: 'branch' }, 'branch'],
    [{ isSysAdmin: false, managedBranch: null, lastRole: 'branch' }, 'owner'],
    [{ isSysAdmin: 'true', managedBranch: null }, 'owner'],
  ];
  for (const [facts, want] of cases) assert.equal(decideBootRole({ userId: U, ...facts }), want, JSON.stringify(facts));
  assert.equal(withBranchDefaults({ id: 'abcdef12-x', name: 'A' }).branch_code, 'BR-ABCDE');
  assert.equal(withBranchDefaults({ id: 'abcdef12-x', branch_code: 'K1' }).branch_code, 'K1');
  assert.equal(ownerDisplayName({ full_name: 'ADMIN', business_name: 'Duka' }, 'a@b.c'), 'Duka');
  assert.equal(ownerDisplayName(null, 'mama@shop.tz'), 'mama');
  assert.equal(ownerDisplayName(null, ''), 'Owner');
});

test('state announces changed assignments only, in order, past a failing listener', () => {
  const { state, onChange } = createState({ role: null, profile: null });
  const seen = [];
  const origError = console.error;
  const errors = [];
  console.error = (...a) => errors.push(a);
  try {
    onChange((f, v, o) => seen.push(['first', f, v, o]));
    onChange(() => { throw new Error('listener broke'); });
    const off = onChange((f, v) => seen.push(['third', f, v]));
    state.role = 'owner';
    state.role = 'owner'; // same value: silent
    const p = { currency: 'TZS' };
    state.profile = p;
    state.profile.currency = 'KES'; // inside a record: not announced
    off();
    state.role = 'branch';
  } finally { console.error = origError; }
  assert.deepEqual(seen, [
    ['first', 'role', 'owner', null], ['third', 'role', 'owner'],
    ['first', 'profile', { currency: 'KES' }, null], ['third', 'profile', { currency: 'KES' }],
    ['first', 'role', 'branch', 'owner'],
  ]);
  assert.equal(errors.length, 3);
  assert.equal(errors[0][0], '[State Observer Error]');
});

test('tenant scope: owner without branches asks for the nil branch, never for everything', () => {
  const client = createClient('http://backend.invalid', 'anon', { realtime: { transport: WebSocketStub } });
  const url = (q) => decodeURIComponent(q.url.search);
  const owner = { role: 'owner', ownerId: 'o1', branches: [] };
  assert.match(url(scopeQuery(client.from('sales').select('*'), 'branch', owner)), /branch_id=eq\.00000000-0000-0000-0000-000000000000/);
  const owner2 = { role: 'owner', ownerId: 'o1', branches: [{ id: 'b1' }, { id: 'b2' }] };
  assert.match(url(scopeQuery(client.from('sales').select('*'), 'branch', owner2)), /branch_id=in\.\(b1,b2\)/);
  assert.match(url(scopeQuery(client.from('staff').select('*'), 'owner', owner2)), /owner_id=eq\.o1/);
  const branch = { role: 'branch', branchId: 'b9', ownerId: 'o1' };
  assert.match(url(scopeQuery(client.from('sales').select('*'), 'branch', branch)), /branch_id=eq\.b9/);
  assert.match(url(scopeQuery(client.from('branches').select('*'), 'branches', branch)), /id=eq\.b9/);
  assert.doesNotMatch(url(scopeQuery(client.from('sales').select('*'), 'branch', { role: 'sysadmin' })), /branch_id/);
  const keep = scopeFilter('branch', owner2);
  assert.deepEqual([{ branch_id: 'b1' }, { branch_id: 'b3' }].filter(keep), [{ branch_id: 'b1' }]);
  assert.deepEqual([{ branch_id: 'b1' }].filter(scopeFilter('branch', owner)), []);
});

class WebSocketStub { constructor() { throw new Error('no sockets in this test'); } }

function memoryStore(initial = {}) {
  const m = new Map(Object.entries(initial));
  return {
    get: (k) => (m.has(k) ? m.get(k) : null),
    set: (k, v) => { m.set(k, String(v)); return true; },
    remove: (k) => m.delete(k),
    keys: () => [...m.keys()],
    getJSON(k) { try { return JSON.parse(m.get(k)); } catch { return null; } },
  };
}

test('cached session records: written, found in the documented order, removed at sign-out', () => {
  const store = memoryStore();
  assert.equal(writeSessionRecord({ role: 'owner', currentUserUuid: 'u1', ownerId: 'u1', currentUser: 'a@b.c', profile: { x: 1 }, branches: [] }, store), true);
  assert.equal(store.get('orv_last_active_user'), 'u1');
  assert.equal(store.get('orv_last_active_role'), 'owner');
  writeSessionRecord({ role: 'branch', currentUserUuid: 'u1', ownerId: 'o', branchId: 'b', currentUser: 'B (Manager)' }, store);
  writeSessionRecord({ role: 'sysadmin', currentUserUuid: 'op', ownerId: 'sysadmin', currentUser: 'op@x' }, store);

  store.set('orv_last_active_user', 'u1');
  store.set('orv_last_role', 'branch');
  assert.equal(findOptimisticRecord(store).role, 'branch');
  store.set('orv_last_role', 'owner');
  assert.equal(findOptimisticRecord(store).role, 'owner');
  store.set('orv_last_role', 'sysadmin');
  assert.equal(findOptimisticRecord(store), null, 'the operator is never restored optimistically');
  assert.equal(findRestoreRecord('op', store).role, 'sysadmin');

  assert.equal(authoritativeRole({ role: null, impersonatedTenant: { id: 't' } }, store), 'owner');
  assert.equal(authoritativeRole({ role: 'branch' }, store), 'branch');
  store.remove('orv_last_role');
  store.remove('orv_last_active_role');
  assert.equal(authoritativeRole({ role: null, branchId: 'b' }, store), 'branch');
  assert.equal(authoritativeRole({ role: null }, store), 'branch', 'records of the last user: operator, then branch, then owner');
  store.set('orv_last_active_user', 'op');
  assert.equal(authoritativeRole({ role: null }, store), 'sysadmin');

  removeAllSessionRecords(store);
  assert.equal(store.keys().filter((k) => k.startsWith('orv_session_')).length, 0);
  assert.equal(findRestoreRecord(null, store), null);
});

test('routes: loans per role, unknown views fall back to home, every mapped view has a module', () => {
  assert.notEqual(resolveView('branch', 'loans').view.module, resolveView('owner', 'loans').view.module);
  assert.equal(resolveView('owner', 'loans').view.module, findView('owner', 'business_loans').module);
  assert.deepEqual(resolveView('owner', 'nonsense').viewId, 'overview');
  assert.deepEqual(resolveView('branch', 'nonsense').viewId, 'dashboard');
  assert.equal(resolveView('sysadmin', 'sysadmin-flags').viewId, 'sysadmin-flags');
  assert.equal(resolveView('owner', '__proto__').viewId, 'overview');
  assert.equal(findView('owner', 'constructor'), null);
  for (const role of ['owner', 'branch', 'sysadmin']) {
    for (const v of viewsOf(role)) {
      assert.ok(resolveView(role, v.id).viewId === v.id, v.id);
      assert.equal(typeof v.module, 'function', v.id);
    }
  }
});

test('navigator filter and the portal code shape', () => {
  const items = navigatorItems('owner');
  assert.ok(items.length > 30);
  assert.equal(filterNavigatorItems(items, 'PASSWORD')[0].title, 'Change Password & Security (2FA)');
  assert.equal(filterNavigatorItems(items, 'zzzz').length, 0);
  assert.equal(navigatorItems('cashier'), navigatorItems('branch'));
  assert.equal(navigatorItems(null).length, 0);
  for (const [text, want] of [['abc', true], ['ab', false], ['a@b', false], ['x.y', false], ['  code  ', true], ['me@shop.tz', false]]) {
    assert.equal(looksLikePortalCode(text), want, text);
  }
});

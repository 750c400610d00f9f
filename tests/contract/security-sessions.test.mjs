// Ending a session ends everything done with it: a password change ends the
// user's other sessions (access and refresh tokens), and the realtime
// channels joined with a closed session's token close at once, whichever
// way it was closed, instead of delivering until the token expires.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac, randomUUID } from 'node:crypto';
import { client, sql, signedInClient, keys, BACKEND } from './support/backend-harness.mjs';
import {
  available, backendKeys, database, makeBusinesses, connect, subscribe, inbox,
} from './realtime-support.mjs';

const skip = available ? false : 'needs a running backend (ORVANTA_TEST_DATA_DIR)';
let rt, U, psql;
const open = [];

before(() => {
  if (skip) return;
  rt = backendKeys();
  psql = database();
  U = makeBusinesses(psql);
});
after(async () => { for (const c of open) await c.close(); });

const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
// A token of session `sid`, as the auth service signs them.
function sessionToken(sub, sid) {
  const head = b64({ alg: 'HS256', typ: 'JWT' });
  const now = Math.floor(Date.now() / 1000);
  const body = b64({ sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600, session_id: sid });
  return `${head}.${body}.${createHmac('sha256', rt.secret).update(`${head}.${body}`).digest('base64url')}`;
}
const revoked = (sid) => sql(`select revoked_at is not null from auth.sessions where id = '${sid}'`) === 't';

// A channel joined with `token`, collecting its row changes and system messages.
async function joined(token, topic, table = 'sales') {
  const c = await connect(rt, token);
  open.push(c);
  const rows = inbox();
  const system = inbox();
  const ch = c.client.channel(topic)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table }, (p) => rows.push(p))
    .on('system', {}, (m) => system.push(m));
  const r = await subscribe(ch);
  assert.equal(r.status, 'SUBSCRIBED', r.error);
  return { c, rows, system };
}

const ways = {
  'the owner resets the manager\'s password': async () => {
    const res = await fetch(`${rt.url}/rest/v1/rpc/reset_branch_manager_password`, {
      method: 'POST',
      headers: { apikey: rt.anon_key, Authorization: `Bearer ${sessionToken(U.ownerA, null)}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ mgr_id: U.m1, new_password: 'a-new-secret-1' }),
    });
    assert.equal(res.status, 200, await res.text());
  },
  'the manager signs out everywhere': async (token) => {
    const res = await fetch(`${rt.url}/auth/v1/logout?scope=global`, {
      method: 'POST', headers: { apikey: rt.anon_key, Authorization: `Bearer ${token}` },
    });
    assert.equal(res.status, 204);
  },
};

for (const [way, close] of Object.entries(ways)) {
  test(`a closed session's channels close at once: ${way}`, { skip }, async () => {
    const sid = randomUUID();
    psql.run(`insert into auth.sessions (id, user_id) values ('${sid}', '${U.m1}')`);
    const token = sessionToken(U.m1, sid);
    const m = await joined(token, `orv-tenant-${U.ownerA}`);
    const before = randomUUID();
    psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${before}', '${U.ownerA}', '${U.a1}')`);
    await m.rows.next((p) => p.new.id === before);

    await close(token);
    assert.ok(revoked(sid), 'the session is closed');
    const shut = await m.system.next((x) => x.status === 'error');
    assert.equal(shut.message, 'JWT session has ended');
    const after = randomUUID();
    psql.run(`insert into public.sales (id, owner_id, branch_id) values ('${after}', '${U.ownerA}', '${U.a1}')`);
    assert.ok(await m.rows.none((p) => p.new.id === after, 800), 'no row reaches the closed channel');

    // Joining again with the same token is refused.
    const again = await connect(rt, token);
    open.push(again);
    const r = await subscribe(again.client.channel(`orv-tenant-${U.ownerA}`));
    assert.equal(r.status, 'CHANNEL_ERROR');
  });
}

test('a password change ends the user\'s other sessions and keeps this one', { skip }, async () => {
  const first = await signedInClient('sec-pw');
  const second = client();
  const { data: signedIn, error } = await second.auth.signInWithPassword({ email: first.email, password: first.password });
  assert.equal(error, null);
  const other = signedIn.session;
  const otherSid = JSON.parse(Buffer.from(other.access_token.split('.')[1], 'base64url')).session_id;
  const ownSid = JSON.parse(Buffer.from(first.session.access_token.split('.')[1], 'base64url')).session_id;
  const watching = await joined(other.access_token, 'orv-global', 'sys_settings');

  const { error: changeError } = await first.client.auth.updateUser({ password: 'another-horse-2' });
  assert.equal(changeError, null);

  assert.deepEqual([revoked(ownSid), revoked(otherSid)], [false, true], 'only the other session ends');
  const headers = (t) => ({ apikey: keys().anon_key, Authorization: `Bearer ${t}` });
  // The other session's access token and refresh token stop working ...
  const read = await fetch(`${BACKEND}/auth/v1/user`, { headers: headers(other.access_token) });
  assert.equal(read.status, 403);
  const rest = await fetch(`${BACKEND}/rest/v1/profiles?select=id`, { headers: headers(other.access_token) });
  assert.equal(rest.status, 401);
  assert.match((await rest.json()).message, /session has ended/);
  const refreshed = await fetch(`${BACKEND}/auth/v1/token?grant_type=refresh_token`, {
    method: 'POST', headers: { ...headers(other.access_token), 'Content-Type': 'application/json' },
    body: JSON.stringify({ refresh_token: other.refresh_token }),
  });
  assert.ok(refreshed.status >= 400, `refresh refused (${refreshed.status})`);
  // ... and its channel closes.
  assert.equal((await watching.system.next((x) => x.status === 'error')).message, 'JWT session has ended');
  // The session that changed the password goes on, refresh included.
  assert.equal((await fetch(`${BACKEND}/auth/v1/user`, { headers: headers(first.session.access_token) })).status, 200);
  const { error: refreshError } = await first.client.auth.refreshSession();
  assert.equal(refreshError, null);
  // And the new password signs in.
  const { error: newError } = await client().auth.signInWithPassword({ email: first.email, password: 'another-horse-2' });
  assert.equal(newError, null);
});

test('a branch manager cannot move its sign-in to another e-mail; the owner still changes its own', { skip }, async () => {
  const owner = await signedInClient('sec-mail-owner');
  const branch = randomUUID();
  assert.equal((await owner.client.from('branches').insert({ id: branch, name: 'Mail Till', pin: '121212' })).error, null);
  const email = `mgr-${randomUUID().slice(0, 8)}@contract.test`;
  const made = await owner.client.rpc('create_branch_manager', { mgr_email: email, mgr_password: 'manager-pass-1', mgr_meta: {}, p_branch_id: branch });
  assert.equal(made.error, null);
  const manager = client();
  assert.equal((await manager.auth.signInWithPassword({ email, password: 'manager-pass-1' })).error, null);

  const moved = `moved-${randomUUID().slice(0, 8)}@contract.test`;
  const { error } = await manager.auth.updateUser({ email: moved });
  assert.equal(error?.status, 403);
  assert.equal(error?.code, 'email_address_not_authorized');
  assert.deepEqual(JSON.parse(sql(`select json_build_object('email', u.email, 'pending', u.email_change, 'branch', b.manager_email)
      from auth.users u join public.branches b on b.manager_id = u.id where u.id = '${made.data}'`)),
    { email, pending: null, branch: email });
  // Its other details (and the same address) still change.
  assert.equal((await manager.auth.updateUser({ email, data: { nickname: 'till' } })).error, null);

  const ownerMoved = `owner-${randomUUID().slice(0, 8)}@contract.test`;
  assert.equal((await owner.client.auth.updateUser({ email: ownerMoved })).error, null);
  assert.equal(sql(`select email from auth.users where id = '${owner.user.id}'`), ownerMoved);
});

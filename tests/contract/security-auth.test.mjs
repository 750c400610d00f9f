// Attacks on the auth service and on tokens, through the real client: a
// signed-out or reset session's access token, password guessing that would
// lock the real owner out, recovery mail floods, an unconfirmed e-mail
// change, control characters in e-mail addresses. Each case checks the
// refusal and that nothing changed. Several clients are played from
// different loopback addresses (127.0.0.x).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import {
  skip, client, sql, keys, BACKEND, DATA_DIR, uniqueEmail, outboxFor, backendBinary, jwtSecret,
} from './support/backend-harness.mjs';
import { fetchFrom } from './support/from-address.mjs';

const lit = (s) => `'${String(s).replace(/'/g, "''")}'`;
const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A client whose requests come from `address`, optionally of another service.
const clientFrom = (address, base = BACKEND, key = keys().anon_key) => createClient(base, key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: WebSocket },
  global: { fetch: fetchFrom(address) },
});

// A REST read with a bare access token, as any HTTP client would send it.
const restWith = (token) => fetch(`${BACKEND}/rest/v1/profiles?select=id`, {
  headers: { apikey: keys().anon_key, authorization: `Bearer ${token}` },
});

// Polls until the token is refused; the service may remember an open
// session for a few seconds, never longer.
async function refusedWithin(token, ms) {
  const start = Date.now();
  for (;;) {
    const res = await restWith(token);
    if (res.status === 401) return { after: Date.now() - start, body: await res.json() };
    assert.equal(res.status, 200);
    if (Date.now() - start > ms) assert.fail(`token still accepted after ${ms} ms`);
    await sleep(250);
  }
}

async function newOwner(tag) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password: 'owner-pass-1', options: { data: { business_name: `${tag} Ltd` } } });
  assert.equal(error, null);
  return { c, email, id: data.user.id, token: data.session.access_token };
}

describe('access tokens end with their session', { skip }, () => {
  test('sign-out: the old token stops reading at once', async () => {
    const o = await newOwner('signout');
    assert.equal((await restWith(o.token)).status, 200);
    assert.equal((await o.c.auth.signOut()).error, null);
    const { body } = await refusedWithin(o.token, 500);
    assert.equal(body.code, 'PGRST301');
    // through the client library as well, REST and storage
    const stale = createClient(BACKEND, keys().anon_key, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket },
      global: { headers: { Authorization: `Bearer ${o.token}` } },
    });
    const read = await stale.from('profiles').select('id');
    assert.ok(read.error, 'REST refuses the token');
    const files = await stale.storage.listBuckets();
    assert.ok(files.error, 'storage refuses the token');
    // and realtime refuses to join the business's channel with it
    const join = async (c, token) => {
      c.realtime.setAuth(token);
      const channel = c.channel(`orv-tenant-${o.id}`);
      const outcome = await new Promise((resolve) => channel.subscribe((status, err) => {
        if (['SUBSCRIBED', 'CHANNEL_ERROR', 'TIMED_OUT'].includes(status)) resolve({ status, message: String(err?.message ?? '') });
      }));
      await c.removeChannel(channel);
      return outcome;
    };
    let outcome;
    for (let i = 0; i < 24; i++) { // the service remembers an open session for a few seconds
      outcome = await join(stale, o.token);
      if (outcome.status !== 'SUBSCRIBED') break;
      await sleep(250);
    }
    assert.equal(outcome.status, 'CHANNEL_ERROR');
    assert.match(outcome.message, /session has ended/);
    // a live session of the same owner still joins
    const again = client();
    assert.equal((await again.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error, null);
    const live = await join(again, (await again.auth.getSession()).data.session.access_token);
    assert.equal(live.status, 'SUBSCRIBED');
    await again.removeAllChannels();
    stale.realtime.disconnect();
    again.realtime.disconnect();
  });

  test('password reset of a branch manager by the owner: the manager\'s token stops within seconds', async () => {
    const o = await newOwner('reset');
    const branchId = crypto.randomUUID();
    assert.equal((await o.c.from('branches').insert({ id: branchId, name: 'Reset Till' })).error, null);
    const mgrEmail = uniqueEmail('reset-mgr');
    const made = await o.c.rpc('create_branch_manager', { mgr_email: mgrEmail, mgr_password: 'manager-pass-1', mgr_meta: {}, p_branch_id: branchId });
    assert.equal(made.error, null);
    const m = client();
    const signIn = await m.auth.signInWithPassword({ email: mgrEmail, password: 'manager-pass-1' });
    assert.equal(signIn.error, null);
    const token = signIn.data.session.access_token;
    const mine = await m.from('branches').select('id').eq('id', branchId);
    assert.deepEqual(mine.data, [{ id: branchId }]);

    assert.equal((await o.c.rpc('reset_branch_manager_password', { mgr_id: made.data, new_password: 'manager-pass-2' })).error, null);
    const { after } = await refusedWithin(token, 6000);
    assert.ok(after < 6000);
    const refused = await m.from('branches').select('id').eq('id', branchId);
    assert.ok(refused.error);
    assert.equal(refused.error.code, 'PGRST301');
    // the new password signs in and reads again
    const again = client();
    assert.equal((await again.auth.signInWithPassword({ email: mgrEmail, password: 'manager-pass-2' })).error, null);
    assert.deepEqual((await again.from('branches').select('id').eq('id', branchId)).data, [{ id: branchId }]);
  });

  test('tokens without a session (the public and service keys) keep working', async () => {
    const anon = await client().from('sys_settings').select('key').limit(1);
    assert.equal(anon.error, null);
    const svc = await client(keys().service_role_key).from('profiles').select('id').limit(1);
    assert.equal(svc.error, null);
  });
});

describe('password guessing slows the guesser, not the owner', { skip }, () => {
  test('wrong passwords from one address lock that address for the account only', async () => {
    const o = await newOwner('victim');
    const attacker = clientFrom('127.0.0.2');
    for (let i = 0; i < 8; i++) await attacker.auth.signInWithPassword({ email: o.email, password: `guess-${i}` });
    const locked = await attacker.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' });
    assert.equal(locked.error.status, 429, 'the guessing address is slowed');
    assert.equal(locked.error.code, 'over_request_rate_limit');
    // the owner, elsewhere, signs in at once
    const owner = clientFrom('127.0.0.3');
    const ok = await owner.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user.id, o.id);
  });
});

describe('recovery mail is limited per address and per inbox', { skip }, () => {
  const recoveries = (email) => Number(sql(`select count(*) from orv.mail_outbox where recipient = ${lit(email)} and template = 'recovery'`));

  test('one inbox: three mails, then 429 in the error shape from any address', async () => {
    const o = await newOwner('flooded');
    const from = clientFrom('127.0.0.4');
    for (let i = 0; i < 3; i++) assert.equal((await from.auth.resetPasswordForEmail(o.email)).error, null);
    const fourth = await from.auth.resetPasswordForEmail(o.email);
    assert.equal(fourth.error.status, 429);
    assert.equal(fourth.error.code, 'over_email_send_rate_limit');
    const elsewhere = await clientFrom('127.0.0.5').auth.resetPasswordForEmail(o.email);
    assert.equal(elsewhere.error.status, 429, 'the inbox limit holds for every address');
    assert.equal(recoveries(o.email), 3);
    // the raw answer: status, Retry-After and the error body
    const raw = await fetchFrom('127.0.0.5')(`${BACKEND}/auth/v1/recover`, {
      method: 'POST', headers: { apikey: keys().anon_key, 'content-type': 'application/json' },
      body: JSON.stringify({ email: o.email }),
    });
    assert.equal(raw.status, 429);
    assert.ok(Number(raw.headers.get('retry-after')) > 0);
    const body = await raw.json();
    assert.equal(body.code, 'over_email_send_rate_limit');
    assert.match(body.msg, /after \d+ seconds/);
  });

  test('one address: ten mails to any inboxes, then 429; other addresses unaffected', async () => {
    const from = clientFrom('127.0.0.6');
    for (let i = 0; i < 10; i++) assert.equal((await from.auth.resetPasswordForEmail(uniqueEmail('spray'))).error, null);
    const target = await newOwner('spray-target');
    const eleventh = await from.auth.resetPasswordForEmail(target.email);
    assert.equal(eleventh.error.status, 429);
    assert.equal(recoveries(target.email), 0);
    assert.equal((await clientFrom('127.0.0.7').auth.resetPasswordForEmail(target.email)).error, null);
    assert.equal(recoveries(target.email), 1);
  });
});

describe('control characters in e-mail addresses', { skip }, () => {
  const cases = [
    ['NUL after the address', (e) => `${e}\u0000.attacker.test`],
    ['NUL inside the name', (e) => e.replace('@', '\u0000x@')],
    ['a line break', (e) => `${e}\nBcc: spy@attacker.test`],
    ['a control byte', (e) => e.replace('@', '\u0001@')],
    ['DEL', (e) => e.replace('@', '\u007f@')],
  ];
  for (const [name, make] of cases) {
    test(`${name}: sign-up, sign-in and recovery refuse it with 400`, async () => {
      const plain = uniqueEmail('ctl');
      const email = make(plain);
      const up = await client().auth.signUp({ email, password: 'control-pass-1' });
      assert.equal(up.error.status, 400);
      assert.equal(up.error.code, 'validation_failed');
      assert.equal(sql(`select count(*) from auth.users where email like ${lit(plain.split('@')[0] + '%')}`), '0', 'no (truncated) user made');
      const raw = await fetch(`${BACKEND}/auth/v1/token?grant_type=password`, {
        method: 'POST', headers: { apikey: keys().anon_key, 'content-type': 'application/json' },
        body: JSON.stringify({ email, password: 'control-pass-1' }),
      });
      assert.equal(raw.status, 400);
      const body = await raw.json();
      assert.equal(body.code, 'validation_failed');
      assert.ok(body.msg);
      assert.equal((await clientFrom('127.0.0.8').auth.resetPasswordForEmail(email)).error.status, 400);
    });
  }
});

// The e-mail change needs a service with mail confirmation on: a second
// service on the same database, started with ORVANTA_MAILER_AUTOCONFIRM=false.
describe('an e-mail change takes effect only once the new address confirms', { skip: skip || (!backendBinary() && 'no backend binary') }, () => {
  let second;
  let secondDir;
  let secondUrl;
  let secondKeys;
  const secondOutbox = (to) => {
    const dir = join(secondDir, 'outbox');
    if (!existsSync(dir)) return [];
    return readdirSync(dir).sort().map((f) => readFileSync(join(dir, f), 'utf8')).filter((m) => m.includes(`\r\nTo: ${to}\r\n`));
  };
  const linkIn = (to) => {
    const mails = secondOutbox(to);
    assert.ok(mails.length > 0, `no mail for ${to}`);
    const m = mails.at(-1).match(/https?:\/\/\S+\/auth\/v1\/verify\?\S+/);
    assert.ok(m, 'the mail carries a link');
    return m[0];
  };
  const confirming = () => createClient(secondUrl, secondKeys.anon_key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  const emailOf = (id) => sql(`select email from auth.users where id = '${id}'`);

  before(async () => {
    secondDir = mkdtempSync(join(tmpdir(), 'orvanta-sec-'));
    const port = await new Promise((resolve) => {
      const s = net.createServer();
      s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
    });
    const url = `postgresql://orvanta@/postgres?host=${encodeURIComponent(join(DATA_DIR, 'pg'))}`;
    second = spawn(backendBinary(), ['serve', '--data-dir', secondDir, '--port', String(port), '--database-url', url,
      '--page-origins', process.env.ORVANTA_TEST_PAGE || 'http://orvanta.localhost:8790'], {
      env: { ...process.env, ORVANTA_JWT_SECRET: jwtSecret(), ORVANTA_MAILER_AUTOCONFIRM: 'false' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let log = '';
    second.stderr.on('data', (d) => { log += d; });
    secondUrl = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 150; i++) {
      try { if ((await fetch(`${secondUrl}/health`)).ok) break; } catch { /* not yet */ }
      await sleep(200);
    }
    assert.ok((await fetch(`${secondUrl}/health`)).ok, `second service did not start: ${log}`);
    secondKeys = JSON.parse(readFileSync(join(secondDir, 'keys.json'), 'utf8'));
  });

  after(async () => {
    if (second && second.exitCode === null) {
      second.kill('SIGTERM');
      await once(second, 'exit');
    }
    if (secondDir) rmSync(secondDir, { recursive: true, force: true });
  });

  test('the new address is pending, mailed, and applied by its link', async () => {
    const o = await newOwner('mover');
    const c = confirming();
    assert.equal((await c.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error, null);
    const wanted = uniqueEmail('moved');
    const asked = await c.auth.updateUser({ email: wanted }, { emailRedirectTo: 'http://orvanta.localhost:8790/app/' });
    assert.equal(asked.error, null);
    assert.equal(asked.data.user.email, o.email, 'the address in use stays until confirmed');
    assert.equal(asked.data.user.new_email, wanted);
    assert.ok(asked.data.user.email_change_sent_at);
    assert.equal(emailOf(o.id), o.email);
    assert.equal((await confirming().auth.signInWithPassword({ email: wanted, password: 'owner-pass-1' })).error.code, 'invalid_credentials');
    assert.equal((await confirming().auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error, null);

    const link = linkIn(wanted);
    assert.equal(new URL(link).searchParams.get('type'), 'email_change');
    const res = await fetch(link, { redirect: 'manual' });
    assert.equal(res.status, 303);
    const fragment = new URLSearchParams(res.headers.get('location').split('#')[1]);
    assert.equal(fragment.get('type'), 'email_change');
    assert.ok(fragment.get('access_token'));
    assert.equal(emailOf(o.id), wanted);
    assert.equal((await confirming().auth.signInWithPassword({ email: wanted, password: 'owner-pass-1' })).error, null);
    assert.equal((await confirming().auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error.code, 'invalid_credentials');
    const reused = await fetch(link, { redirect: 'manual' });
    assert.match(reused.headers.get('location'), /error_code=otp_expired/);
  });

  test('only the newest link confirms; verifyOtp with the token hash applies it', async () => {
    const o = await newOwner('twice');
    const c = confirming();
    assert.equal((await c.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error, null);
    const first = uniqueEmail('first');
    const later = uniqueEmail('later');
    assert.equal((await c.auth.updateUser({ email: first })).error, null);
    const stale = new URL(linkIn(first)).searchParams.get('token');
    assert.equal((await c.auth.updateUser({ email: later })).error, null);
    const old = await confirming().auth.verifyOtp({ token_hash: stale, type: 'email_change' });
    assert.ok(old.error, 'the older link no longer works');
    assert.equal(emailOf(o.id), o.email);
    const token = new URL(linkIn(later)).searchParams.get('token');
    const done = await confirming().auth.verifyOtp({ token_hash: token, type: 'email_change' });
    assert.equal(done.error, null);
    assert.equal(done.data.user.email, later);
    assert.equal(done.data.user.new_email, null);
    assert.equal(emailOf(o.id), later);
  });

  test('an address in use by another account is refused, and nothing is pending', async () => {
    const o = await newOwner('taker');
    const other = await newOwner('holder');
    const c = confirming();
    assert.equal((await c.auth.signInWithPassword({ email: o.email, password: 'owner-pass-1' })).error, null);
    const taken = await c.auth.updateUser({ email: other.email });
    assert.equal(taken.error.status, 422);
    assert.equal(taken.error.code, 'email_exists');
    assert.equal(sql(`select coalesce(email_change, '') from auth.users where id = '${o.id}'`), '');
    assert.equal(secondOutbox(other.email).length, 0);
  });
});

// The auth service through the real client: sign-up, sign-in, refresh with
// single-use tokens, password change, sign-out, recovery by mail, SQL-made
// bcrypt passwords, slowed guessing, and the mail functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { skip, client, serviceClient, sql, keys, BACKEND, DATA_DIR, uniqueEmail, outboxFor, backendBinary } from './support/backend-harness.mjs';

// The page origin the service was started with (the default link target).
const PAGE = process.env.ORVANTA_TEST_PAGE || 'http://orvanta.localhost:8790';

const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString());

// The link in the newest mail to `to`.
function mailedLink(to) {
  const mails = outboxFor(to);
  assert.ok(mails.length > 0, `no mail for ${to}`);
  const m = mails[mails.length - 1].match(/https?:\/\/\S+\/auth\/v1\/verify\?\S+/);
  assert.ok(m, 'mail carries no verify link');
  return m[0];
}

test('sign-up, sign-in, refresh, password change and sign-out', { skip }, async () => {
  const db = client();
  const email = uniqueEmail('flow');
  const up = await db.auth.signUp({ email, password: 'first-pass-1', options: { data: { business_name: 'Flow Ltd', phone: '+255700' } } });
  assert.equal(up.error, null);
  assert.equal(up.data.user.email, email);
  assert.deepEqual(up.data.user.user_metadata, { business_name: 'Flow Ltd', phone: '+255700' });
  const claims = claimsOf(up.data.session.access_token);
  assert.equal(claims.sub, up.data.user.id);
  assert.equal(claims.role, 'authenticated');
  assert.equal(claims.aud, 'authenticated');
  assert.equal(claims.email, email);
  assert.equal(claims.exp - claims.iat, 3600);
  assert.ok(claims.session_id);
  assert.equal(claims.user_metadata.business_name, 'Flow Ltd');

  const again = await client().auth.signUp({ email, password: 'other-pass-1' });
  assert.equal(again.error.code, 'user_already_exists');
  const weak = await client().auth.signUp({ email: uniqueEmail('weak'), password: '123' });
  assert.equal(weak.error.code, 'weak_password');

  const wrong = await db.auth.signInWithPassword({ email, password: 'not-it' });
  assert.equal(wrong.error.message, 'Invalid login credentials');
  assert.equal(wrong.error.code, 'invalid_credentials');
  const signIn = await db.auth.signInWithPassword({ email: email.toUpperCase(), password: 'first-pass-1' });
  assert.equal(signIn.error, null);
  const first = signIn.data.session;

  const refreshed = await db.auth.refreshSession({ refresh_token: first.refresh_token });
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, first.refresh_token);
  assert.equal(claimsOf(refreshed.data.session.access_token).session_id, claimsOf(first.access_token).session_id);
  const replay = await client().auth.refreshSession({ refresh_token: first.refresh_token });
  assert.equal(replay.error.code, 'refresh_token_already_used');
  assert.equal(sql(`select count(*) from auth.refresh_tokens where token_hash = '${first.refresh_token}'`), '0', 'tokens are stored hashed');

  const changed = await db.auth.updateUser({ password: 'second-pass-2', data: { phone: '+255711' } });
  assert.equal(changed.error, null);
  assert.deepEqual(changed.data.user.user_metadata, { business_name: 'Flow Ltd', phone: '+255711' });
  assert.equal((await client().auth.signInWithPassword({ email, password: 'first-pass-1' })).error.code, 'invalid_credentials');
  assert.equal((await client().auth.signInWithPassword({ email, password: 'second-pass-2' })).error, null);
  assert.match(sql(`select encrypted_password from auth.users where email = '${email}'`), /^\$argon2id\$/);

  const before = await db.auth.getSession();
  const lastRefresh = before.data.session.refresh_token;
  const token = before.data.session.access_token;
  assert.equal((await db.auth.getUser(token)).data.user.email, email);
  assert.equal((await db.auth.signOut()).error, null);
  const after = await client().auth.getUser(token);
  assert.ok(after.error, 'a signed-out session no longer reads the user');
  const dead = await client().auth.refreshSession({ refresh_token: lastRefresh });
  assert.ok(dead.error, 'refresh tokens of a signed-out session are revoked');
});

test('the token endpoint as the sign-in page calls it directly', { skip }, async () => {
  const email = uniqueEmail('raw');
  await client().auth.signUp({ email, password: 'raw-pass-1' });
  const call = (password) => fetch(`${BACKEND}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', apikey: keys().anon_key, Authorization: `Bearer ${keys().anon_key}` },
    body: JSON.stringify({ email, password }),
  });
  const bad = await call('nope');
  assert.equal(bad.status, 400);
  assert.match(bad.headers.get('content-type'), /application\/json/);
  const body = await bad.json();
  assert.equal(body.error, 'invalid_grant');
  assert.equal(body.error_code, 'invalid_credentials');
  assert.equal(body.error_description, 'Invalid login credentials');
  assert.equal(body.msg, 'Invalid login credentials');
  const good = await (await call('raw-pass-1')).json();
  assert.equal(good.token_type, 'bearer');
  assert.equal(good.expires_in, 3600);
  assert.ok(good.access_token && good.refresh_token);
  assert.equal(good.user.email, email);
  assert.deepEqual(Object.keys(good.user).filter((k) => ['id', 'email', 'user_metadata'].includes(k)).sort(), ['email', 'id', 'user_metadata']);
});

test('a bcrypt password made in SQL signs in and is re-hashed with Argon2id', { skip }, async () => {
  const email = uniqueEmail('bcrypt');
  sql(`insert into auth.users (email, encrypted_password, email_confirmed_at)
       values ('${email}', crypt('made-in-sql', gen_salt('bf')), now())`);
  assert.match(sql(`select encrypted_password from auth.users where email = '${email}'`), /^\$2a\$/);
  assert.equal((await client().auth.signInWithPassword({ email, password: 'wrong-one' })).error.code, 'invalid_credentials');
  assert.equal((await client().auth.signInWithPassword({ email, password: 'made-in-sql' })).error, null);
  assert.match(sql(`select encrypted_password from auth.users where email = '${email}'`), /^\$argon2id\$/);
  assert.equal((await client().auth.signInWithPassword({ email, password: 'made-in-sql' })).error, null);
});

test('repeated failed sign-ins are slowed per account', { skip }, async () => {
  const email = uniqueEmail('guess');
  const other = uniqueEmail('bystander');
  await client().auth.signUp({ email, password: 'the-real-one' });
  await client().auth.signUp({ email: other, password: 'the-real-one' });
  for (let i = 0; i < 6; i++) await client().auth.signInWithPassword({ email, password: `guess-${i}` });
  const locked = await client().auth.signInWithPassword({ email, password: 'the-real-one' });
  assert.equal(locked.error.status, 429);
  assert.equal(locked.error.code, 'over_request_rate_limit');
  assert.equal((await client().auth.signInWithPassword({ email: other, password: 'the-real-one' })).error, null);
});

test('password recovery: mail, link, session in the fragment, new password', { skip }, async () => {
  const db = client();
  const email = uniqueEmail('recover');
  await db.auth.signUp({ email, password: 'forgotten-1' });
  const target = 'http://orvanta.localhost:8790/app/';
  const sent = await client().auth.resetPasswordForEmail(email, { redirectTo: target });
  assert.equal(sent.error, null);
  const link = mailedLink(email);
  assert.equal(sql(`select count(*) from orv.mail_outbox where recipient = '${email}' and template = 'recovery'`), '1');

  const res = await fetch(link, { redirect: 'manual' });
  assert.equal(res.status, 303);
  const location = res.headers.get('location');
  assert.ok(location.startsWith(`${target}#access_token=`), location);
  const fragment = new URLSearchParams(location.split('#')[1]);
  assert.equal(fragment.get('type'), 'recovery');
  assert.equal(fragment.get('token_type'), 'bearer');

  const page = client();
  const set = await page.auth.setSession({ access_token: fragment.get('access_token'), refresh_token: fragment.get('refresh_token') });
  assert.equal(set.error, null);
  assert.equal((await page.auth.updateUser({ password: 'remembered-2' })).error, null);
  assert.equal((await client().auth.signInWithPassword({ email, password: 'remembered-2' })).error, null);

  const reused = await fetch(link, { redirect: 'manual' });
  assert.match(reused.headers.get('location'), /#error=access_denied&error_code=otp_expired/);

  // A link never leads to a page of another site, and unknown addresses
  // get the same answer without a mail.
  await client().auth.resetPasswordForEmail(email, { redirectTo: 'https://elsewhere.example/steal' });
  const redirected = new URL(mailedLink(email)).searchParams.get('redirect_to');
  assert.equal(new URL(redirected).origin, PAGE);
  const ghost = uniqueEmail('ghost');
  assert.equal((await client().auth.resetPasswordForEmail(ghost)).error, null);
  assert.equal(outboxFor(ghost).length, 0);
});

test('function resend-password-reset mails a link to an allowed origin only', { skip }, async () => {
  const email = uniqueEmail('fnreset');
  await client().auth.signUp({ email, password: 'fn-reset-1' });
  const db = client();
  const { data, error } = await db.functions.invoke('resend-password-reset', { body: { email, origin: 'https://phish.example' } });
  assert.equal(error, null);
  assert.equal(data.success, true);
  const link = mailedLink(email);
  assert.equal(new URL(link).searchParams.get('redirect_to'), `${PAGE}/app/`);
  const res = await fetch(link, { redirect: 'manual' });
  assert.ok(res.headers.get('location').startsWith(`${PAGE}/app/#access_token=`));
  assert.match(res.headers.get('location'), /type=recovery/);
  // The configured page origin itself is kept.
  await db.functions.invoke('resend-password-reset', { body: { email, origin: PAGE } });
  assert.equal(new URL(mailedLink(email)).searchParams.get('redirect_to'), `${PAGE}/app/`);
  const unknown = await db.functions.invoke('resend-password-reset', { body: { email: uniqueEmail('nobody'), origin: 'x' } });
  assert.equal(unknown.data.success, true);
  const invalid = await db.functions.invoke('resend-password-reset', { body: { email: 'not an address' } });
  assert.ok(invalid.error);
});

test('operator-only functions: refused for others, mailed for the operator', { skip }, async () => {
  const bin = backendBinary();
  const user = client();
  const email = uniqueEmail('plain');
  await user.auth.signUp({ email, password: 'plain-user-1' });
  for (const fn of ['resend-broadcast', 'resend-welcome-email', 'resend-support-reply']) {
    const r = await user.functions.invoke(fn, { body: { subject: 's', body: 'b', email } });
    assert.equal(r.error?.context?.status, 403, fn);
    assert.equal((await client().functions.invoke(fn, { body: { email } })).error?.context?.status, 403);
  }
  if (!bin) return;
  const opEmail = uniqueEmail('operator');
  const added = spawnSync(bin, ['operator', 'add', '--data-dir', DATA_DIR, '--email', opEmail], {
    env: { ...process.env, ORVANTA_OPERATOR_PASSWORD: 'operator-pass-1', ORVANTA_OPERATOR_KEYWORD: 'open sesame' }, encoding: 'utf8',
  });
  assert.equal(added.status, 0, added.stderr);
  assert.match(sql(`select keyword_hash from orv.operators o join auth.users u on u.id = o.user_id where u.email = '${opEmail}'`), /^\$2a\$/);
  const op = client();
  assert.equal((await op.auth.signInWithPassword({ email: opEmail, password: 'operator-pass-1' })).error, null);
  const welcome = await op.functions.invoke('resend-welcome-email', { body: { email } });
  assert.equal(welcome.data.success, true);
  assert.match(outboxFor(email).at(-1), /Subject: Welcome to Orvanta/);
  const reply = await op.functions.invoke('resend-support-reply', { body: { email, subject: 'Your ticket\r\nBcc: x@y.z', message: 'Fixed.' } });
  assert.equal(reply.data.success, true);
  assert.match(outboxFor(email).at(-1), /Subject: Your ticket  Bcc: x@y\.z\r\n/);
  const news = await op.functions.invoke('resend-broadcast', { body: { subject: 'News', body: 'Hello all', cta_text: 'Open', cta_link: 'http://orvanta.localhost:8790/app/', target_audience: 'all' } });
  assert.equal(news.data.success, true);
  assert.ok(news.data.sent >= 1);
  assert.match(outboxFor(email).at(-1), /Subject: News/);
  assert.equal(outboxFor(opEmail).filter((m) => m.includes('Subject: News')).length, 0);
  // The outbox is server-held: clients cannot read it.
  const peek = await serviceClient().from('mail_outbox').select('*');
  assert.ok(peek.error);
});

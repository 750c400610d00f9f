// The application shell end to end, in Chromium against the host's page and
// a real backend: registration, sign-in and sign-out, the role checks of the
// two tabs, the operator portal, restoring after a reload and without the
// backend, and the single-run guard of the sign-in button.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';
import { registerThroughPage, submitSignIn, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const ROOT = new URL('../..', import.meta.url).pathname;
const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const BACKEND_BIN = process.env.ORVANTA_BACKEND_BIN || join(ROOT, 'build', 'bin', 'orvanta-backend');
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;

const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let backendUrl;
before(() => {
  if (skip) return;
  backendUrl = JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8')).url;
});

async function openPage(t, { width = 1280, height = 800, config = null } = {}) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  if (config) {
    // This page talks to a backend of the test's own instead of the shared one.
    await browser.context.route('**/config.js', (route) => route.fulfill({
      contentType: 'text/javascript', body: `window.ORVANTA_CONFIG = ${JSON.stringify(config)};`,
    }));
  }
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.setViewportSize({ width, height });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  page.browser = browser;
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  return page;
}

function appShown(page) {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && document.getElementById('loginScreen')?.classList.contains('hidden'), null, { timeout: 20000 });
}

async function waitForView(page, view) {
  await appShown(page);
  await page.waitForFunction((v) => window.state?.activeView === v
    && !document.querySelector('#mainContent [data-orv-loading]'), view, { timeout: 20000 });
}

async function expectToast(page, text) {
  await page.getByText(text, { exact: false }).first().waitFor({ state: 'visible', timeout: 15000 });
}

const register = registerThroughPage;
const signIn = submitSignIn;

async function signOut(page) {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}

async function newOwner(page, name) {
  const email = `${name}-${stamp}@e2e.orvanta.test`;
  await register(page, { business: `${name} Traders`, email });
  await signIn(page, 'owner', email);
  await waitForView(page, 'overview');
  return email;
}

test('registration creates the business; the owner signs in, out and in again', { skip }, async (t) => {
  const page = await openPage(t);
  const email = await newOwner(page, 'reg');
  await expectToast(page, 'Welcome back, reg Traders!');
  const facts = await page.evaluate(async () => {
    const { data: branches } = await window.supabase.from('branches').select('name, location, manager, target, owner_id, currency');
    const { data: profile } = await window.supabase.from('profiles').select('*').eq('id', window.state.ownerId).single();
    return { branches, profile, role: window.state.role, header: document.getElementById('headerUserName').textContent };
  });
  assert.equal(facts.role, 'owner');
  assert.equal(facts.header, email);
  assert.deepEqual(facts.branches.map((b) => [b.name, b.location, b.manager, Number(b.target)]), [['Main Branch', 'Headquarters', 'Owner', 10000]]);
  assert.equal(facts.profile.business_name, 'reg Traders');
  assert.equal(facts.profile.mobile_number, '+254712345678');
  assert.equal(facts.profile.currency, 'TZS');
  assert.deepEqual(facts.branches.map((b) => b.currency), ['TZS'], 'the first branch takes the business\'s currency');

  // A second sign-in does not add another first branch.
  await signOut(page);
  const keys = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('orv_session_') || k === 'orv_last_role'));
  assert.deepEqual(keys, [], 'sign-out leaves no cached session record');
  await signIn(page, 'owner', email);
  await waitForView(page, 'overview');
  const count = await page.evaluate(async () => (await window.supabase.from('branches').select('id')).data.length);
  assert.equal(count, 1);
  assert.deepEqual(page.errors, []);
});

test('wrong password and empty fields give the exact messages and leave no session', { skip }, async (t) => {
  const page = await openPage(t);
  await page.click('#mainLoginBtn');
  await expectToast(page, 'Please enter your email and password');
  await signIn(page, 'owner', `nobody-${stamp}@e2e.orvanta.test`, 'wrong-password');
  await expectToast(page, 'Login failed: ');
  const state = await page.evaluate(() => ({ role: window.state.role, token: localStorage.getItem('orvanta-auth-token') }));
  assert.equal(state.role, null);
  assert.equal(state.token, null);
  await page.click('#btn-branch');
  await page.click('#mainLoginBtn');
  await expectToast(page, 'Please enter your Manager Email and Password');
});

test('a branch manager on the owner tab is sent to the branch tab, and an owner the other way', { skip }, async (t) => {
  const page = await openPage(t);
  const ownerEmail = await newOwner(page, 'tabs');
  const managerEmail = `mgr-${stamp}@e2e.orvanta.test`;
  const branch = await page.evaluate(({ managerEmail, pw }) => window.dbBranches.add(window.state.ownerId, {
    name: 'WESTSIDE', location: 'Town', manager: 'Juma', target: 5000, managerEmail, branchPassword: pw, currency: 'KES',
  }), { managerEmail, pw: PASSWORD });
  assert.ok(branch.manager_id, 'the manager account was created by the server');
  assert.equal(branch.pin ?? null, null);
  await signOut(page);

  await signIn(page, 'owner', managerEmail);
  await expectToast(page, 'Access Denied: This email belongs to a Branch Manager. Please switch to the Branch Manager login tab.');
  await page.waitForSelector('#branchSelector:not(.hidden)');
  assert.equal(await page.inputValue('#branchEmailInput'), managerEmail);
  assert.equal(await page.inputValue('#roleSelect'), 'branch');
  assert.equal(await page.evaluate(() => window.state.role), null);

  await page.fill('#branchPasswordInput', PASSWORD);
  await page.click('#mainLoginBtn');
  await waitForView(page, 'dashboard');
  const who = await page.evaluate(() => ({
    role: window.state.role, user: window.state.currentUser, branchId: window.state.branchId,
    code: window.state.branchProfile.branch_code, label: document.getElementById('headerRoleLabel').textContent,
    navVisible: !document.getElementById('branchNav').classList.contains('hidden'),
    ownerNavHidden: document.getElementById('ownerNav').classList.contains('hidden'),
  }));
  assert.deepEqual(
    [who.role, who.user, who.branchId, who.label, who.navVisible, who.ownerNavHidden],
    ['branch', 'WESTSIDE (Manager)', branch.id, 'BR', true, true],
  );
  assert.equal(who.code, `BR-${branch.id.slice(0, 5).toUpperCase()}`);
  await expectToast(page, 'Welcome back, WESTSIDE!');
  await signOut(page);

  await signIn(page, 'branch', ownerEmail);
  await expectToast(page, 'Access Denied: This email belongs to a Business Owner. Please switch to the Business Admin login tab.');
  await page.waitForSelector('#ownerFields:not(.hidden)');
  assert.equal(await page.inputValue('#ownerEmail'), ownerEmail);
  assert.equal(await page.inputValue('#roleSelect'), 'owner');
});

test('the branch manager asks the owner for a PIN reset through the server, without reading branches', { skip }, async (t) => {
  const page = await openPage(t);
  const ownerEmail = await newOwner(page, 'pin');
  await signOut(page);
  const reads = [];
  page.on('request', (r) => { if (r.url().includes('/rest/v1/branches')) reads.push(r.url()); });
  await page.click('#btn-branch');
  await page.click('[data-action="toggleBranchPinReset"]');
  await page.fill('#reqOwnerEmail', ownerEmail);
  await page.fill('#reqBranchName', 'no such branch');
  await page.click('#reqPinBtn');
  await expectToast(page, 'Branch not found.');
  await page.fill('#reqBranchName', 'main branch');
  await page.click('#reqPinBtn');
  await expectToast(page, 'Request sent to owner! They will be notified.');
  assert.deepEqual(reads, []);

  await page.waitForSelector('#branchPinReset', { state: 'hidden' }); // the panel closes by itself
  await signIn(page, 'owner', ownerEmail);
  await waitForView(page, 'overview');
  const req = await page.evaluate(async () => (await window.supabase.from('access_requests').select('*')).data);
  assert.equal(req.length, 1);
  assert.equal(req[0].status, 'pending');
  assert.equal(req[0].requester_email, ownerEmail);

  // The owner's answer: a PIN of exactly six characters, stored where it cannot be read back.
  const answer = async (pin) => {
    void page.evaluate(({ id, branchId }) => window.approveReset(id, branchId), { id: req[0].id, branchId: req[0].branch_id });
    await page.waitForSelector('#modalContent input');
    await page.fill('#modalContent input', pin);
    await page.click('#modalContent [data-dialog-action="ok"]');
  };
  await answer('12345');
  await expectToast(page, 'Invalid PIN. It must be exactly 6 digits.');
  await answer('482913');
  await expectToast(page, 'PIN Updated Successfully');
  const after = await page.evaluate(async (id) => ({
    request: (await window.supabase.from('access_requests').select('status').eq('id', id).single()).data,
    branch: (await window.supabase.from('branches').select('pin').eq('name', 'Main Branch').single()).data,
  }), req[0].id);
  assert.equal(after.request.status, 'approved');
  assert.equal(after.branch.pin, null);
});

test('the operator signs in through the portal unlocked by the server passcode', { skip }, async (t) => {
  const socket = join(DATA_DIR, 'pg');
  if (!existsSync(join(socket, '.s.PGSQL.5432'))) { t.skip('embedded database socket not found'); return; }
  const opEmail = `op-${stamp}@e2e.orvanta.test`;
  const keyword = `kw-${stamp}`;
  execFileSync(BACKEND_BIN, ['operator', 'add', '--data-dir', DATA_DIR, '--email', opEmail], {
    env: { ...process.env, ORVANTA_OPERATOR_PASSWORD: PASSWORD, ORVANTA_OPERATOR_KEYWORD: keyword }, stdio: 'pipe',
  });
  const code = `gate${stamp}`;
  execFileSync('psql', [`host=${socket} port=5432 dbname=postgres user=orvanta`, '-tAc', `select orv.set_portal_passcode('${code}')`], { stdio: 'pipe' });

  const page = await openPage(t);
  const portalChecks = [];
  page.on('request', (r) => { if (r.url().includes('validate_admin_portal_passcode')) portalChecks.push(r.postData()); });
  await page.fill('#ownerEmail', 'someone@shop.tz');
  await page.waitForTimeout(600);
  assert.equal(portalChecks.length, 0, 'an e-mail address never reaches the portal check');
  await page.fill('#ownerEmail', code);
  await expectToast(page, 'System Administrator Portal Unlocked!');
  await page.waitForSelector('#adminKeywordContainer:not(.hidden)');
  assert.equal(await page.inputValue('#ownerEmail'), '');
  assert.equal(await page.isVisible('#roleTabs'), false);

  await page.fill('#ownerEmail', opEmail);
  await page.fill('#ownerPassword', PASSWORD);
  await page.fill('#adminKeyword', 'wrong-keyword');
  await page.click('#mainLoginBtn');
  await expectToast(page, 'Invalid System Admin keyword');
  await page.fill('#ownerPassword', PASSWORD);
  await page.fill('#adminKeyword', keyword);
  await page.click('#mainLoginBtn');
  await waitForView(page, 'sysadmin-dashboard');
  const who = await page.evaluate(() => ({
    role: window.state.role, ownerId: window.state.ownerId, label: document.getElementById('headerRoleLabel').textContent,
    nav: [...document.querySelectorAll('#sysadminNav [data-switch-view]')].map((b) => b.dataset.switchView).length,
  }));
  assert.deepEqual(who, { role: 'sysadmin', ownerId: 'sysadmin', label: 'System Admin', nav: 11 });
});

test('a reload restores the same view, and back steps through the views', { skip }, async (t) => {
  const page = await openPage(t);
  await newOwner(page, 'reload');
  await page.click('#ownerNav [data-switch-view="branches"]');
  await waitForView(page, 'branches');
  await page.click('#ownerNav [data-switch-view="capital"]');
  await waitForView(page, 'capital');
  await page.goBack();
  await waitForView(page, 'branches');
  await page.reload();
  await waitForView(page, 'branches');
  const active = await page.evaluate(() => document.querySelector('#ownerNav .nav-item.bg-indigo-600')?.dataset.switchView);
  assert.equal(active, 'branches');
  assert.equal(await page.evaluate(() => localStorage.getItem('lastOwnerView')), 'branches');
  // The keyboard navigator opens on "/" but not while typing.
  await page.keyboard.press('/');
  await page.waitForSelector('#globalNavigator');
  await page.keyboard.type('ledger');
  await page.keyboard.press('Enter');
  await waitForView(page, 'stock_movements');
});

test('without the backend a start restores the user from the cached session record', { skip }, async (t) => {
  const page = await openPage(t);
  const email = await newOwner(page, 'offline');
  await page.click('#ownerNav [data-switch-view="payroll"]');
  await waitForView(page, 'payroll');
  // The backend disappears and the stored backend session with it.
  await page.context().route(`${backendUrl}/**`, (route) => route.abort('connectionrefused'));
  await page.evaluate(() => localStorage.removeItem('orvanta-auth-token'));
  await page.reload();
  await waitForView(page, 'payroll');
  const who = await page.evaluate(() => ({ role: window.state.role, user: window.state.currentUser }));
  assert.deepEqual(who, { role: 'owner', user: email });
  // The owner's branch list falls back to the copy kept after the last good read.
  const fallback = await page.evaluate(async () => {
    const list = await window.dbBranches.fetchAll(window.state.ownerId);
    const stored = JSON.parse(localStorage.getItem(`orv_cached_branches_${window.state.ownerId}`));
    return { names: list.map((b) => b.name), same: JSON.stringify(list.map((b) => b.id)) === JSON.stringify(stored.map((b) => b.id)) };
  });
  assert.deepEqual(fallback, { names: ['Main Branch'], same: true });
  await page.context().unroute(`${backendUrl}/**`);
});

test('a second click on the sign-in button while it runs sends nothing more', { skip }, async (t) => {
  const page = await openPage(t);
  const email = await newOwner(page, 'dbl');
  await signOut(page);
  let tokenRequests = 0;
  page.on('request', (r) => { if (r.url().includes('/auth/v1/token?grant_type=password')) tokenRequests++; });
  await page.fill('#ownerEmail', email);
  await page.fill('#ownerPassword', PASSWORD);
  await page.evaluate(() => { const b = document.getElementById('mainLoginBtn'); b.click(); b.click(); window.login(); });
  await waitForView(page, 'overview');
  assert.equal(tokenRequests, 1);
});

test('the sign-in screen and the owner navigation fit 800x600', { skip }, async (t) => {
  const page = await openPage(t, { width: 800, height: 600 });
  const fits = await page.evaluate(() => {
    const card = document.querySelector('#loginScreen .max-w-md').getBoundingClientRect();
    return card.width <= 800 && document.getElementById('mainLoginBtn').getBoundingClientRect().bottom <= 600;
  });
  assert.ok(fits, 'the sign-in card and its button are on screen');
  await newOwner(page, 'small');
  await page.click('#sidebarToggle');
  await page.click('#ownerNav [data-switch-view="suppliers"]');
  await waitForView(page, 'suppliers');
  const hidden = await page.evaluate(() => document.getElementById('sidebar').classList.contains('-translate-x-full'));
  assert.equal(hidden, true, 'the sidebar closes after choosing a view on a small screen');
});

/** The newest recovery link mailed to `email` (the backend's outbox). */
async function recoveryLink(email) {
  const dir = join(DATA_DIR, 'outbox');
  for (let i = 0; i < 50; i++) {
    const mails = existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith('.eml')).sort().reverse() : [];
    for (const f of mails) {
      const text = readFileSync(join(dir, f), 'utf8');
      if (text.includes(`To: ${email}`) && text.includes('type=recovery')) return text.match(/https?:\/\/\S+type=recovery\S*/)[0];
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`no recovery mail for ${email}`);
}

test('password reset: the mailed link opens "Set New Password" and the new password signs in', { skip }, async (t) => {
  const page = await openPage(t);
  const email = await newOwner(page, 'reset');
  await signOut(page);
  await page.click('#ownerFields [data-action="toggleResetPassword"]');
  assert.equal(await page.inputValue('#resetEmail'), '');
  await page.fill('#resetEmail', email);
  await page.click('#resetBtn');
  await expectToast(page, 'Password reset link sent! Check your email inbox.');
  await page.waitForSelector('#resetPasswordForm', { state: 'hidden' });

  await page.goto(await recoveryLink(email));
  await page.waitForSelector('#setNewPasswordModal');
  await page.fill('#newPassword', 'short');
  await page.fill('#confirmNewPassword', 'short');
  await page.click('#updatePasswordBtn');
  await expectToast(page, 'Password must be at least 6 characters');
  await page.fill('#newPassword', 'NewPassw0rd!');
  await page.fill('#confirmNewPassword', 'NewPassw0rd?');
  await page.click('#updatePasswordBtn');
  await expectToast(page, 'Passwords do not match');
  await page.fill('#confirmNewPassword', 'NewPassw0rd!');
  await page.click('#updatePasswordBtn');
  await expectToast(page, 'Password updated successfully! Welcome back.');
  assert.equal(await page.$('#setNewPasswordModal'), null);
  assert.doesNotMatch(await page.evaluate(() => location.hash), /access_token|type=recovery/);

  await waitForView(page, 'overview');
  await signOut(page);
  await signIn(page, 'owner', email, 'NewPassw0rd!');
  await waitForView(page, 'overview');
});

/** A backend of this test's own (embedded database in a fresh folder) with the given environment. */
async function privateBackend(t, env) {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-e2e-'));
  const port = 30000 + Math.floor(Math.random() * 10000);
  const child = spawn(BACKEND_BIN, ['serve', '--data-dir', dir, '--port', String(port), '--page-origins', PAGE], {
    env: { ...process.env, ...env }, stdio: 'ignore',
  });
  t.after(async () => {
    if (child.exitCode === null) { child.kill('SIGTERM'); await once(child, 'exit'); }
    rmSync(dir, { recursive: true, force: true });
  });
  for (let i = 0; i < 240; i++) {
    try { if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) break; } catch { /* starting */ }
    await new Promise((r) => setTimeout(r, 250));
  }
  const keys = JSON.parse(readFileSync(join(dir, 'keys.json'), 'utf8'));
  return { dir, config: { backendUrl: keys.url, anonKey: keys.anon_key } };
}

test('with mail confirmation on, the first branch is created at the first sign-in', { skip }, async (t) => {
  const backend = await privateBackend(t, { ORVANTA_MAILER_AUTOCONFIRM: 'false' });
  const page = await openPage(t, { config: backend.config });
  const email = `confirm-${stamp}@e2e.orvanta.test`;
  await register(page, { business: 'Confirm Traders', email });
  await signIn(page, 'owner', email);
  await expectToast(page, 'Login failed: ');

  const mails = readdirSync(join(backend.dir, 'outbox')).map((f) => readFileSync(join(backend.dir, 'outbox', f), 'utf8'));
  const link = mails.find((m) => m.includes(`To: ${email}`)).match(/https?:\/\/\S+type=signup\S*/)[0];
  const confirmed = await fetch(link, { redirect: 'manual' });
  assert.ok(confirmed.status >= 300 && confirmed.status < 400, `confirmation answered ${confirmed.status}`);

  await page.fill('#ownerPassword', PASSWORD);
  await page.click('#mainLoginBtn');
  await waitForView(page, 'overview');
  await page.waitForFunction(() => window.state.branches?.length === 1, null, { timeout: 15000 });
  const facts = await page.evaluate(async () => ({
    branches: (await window.supabase.from('branches').select('name')).data.map((b) => b.name),
    profile: (await window.supabase.from('profiles').select('business_name, mobile_number').eq('id', window.state.ownerId).single()).data,
  }));
  assert.deepEqual(facts.branches, ['Main Branch']);
  assert.deepEqual(facts.profile, { business_name: 'Confirm Traders', mobile_number: '+254712345678' });
});

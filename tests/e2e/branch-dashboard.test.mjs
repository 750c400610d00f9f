// The branch manager's home in Chromium against the host's page and a real
// backend: the quick open-till offer when no till is open, a sale moving
// today's figures and the target ring without a reload, the owner's answer
// to a request shown once and never again, and the figures painted from the
// stored snapshot with the backend blocked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { signedInPage } from '../support/live-stack.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';
import { createSaleParams } from '../../page/data/sale-recording.js';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const WAIT = { timeout: 30000 };

let browser; let owner; let manager; let m;
const log = [];
const who = {};

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  owner = await loggedPage(browser, log);
  const s = pageSession(owner);
  await owner.goto(APP());
  await owner.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `bdash-${stamp}@e2e.orvanta.test`;
  who.manager = `bdash-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(owner, { business: 'Dashboard Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  who.branch = await owner.evaluate(async ({ email, pw }) => (await window.dbBranches.add(window.state.ownerId, {
    name: 'MOSHI', location: 'Town', manager: 'Baraka', target: 10000, managerEmail: email, branchPassword: pw, currency: 'TZS',
  })).id, { email: who.manager, pw: PASSWORD });
  manager = await signedInPage(APP(), 'branch', who.manager, PASSWORD);
  await manager.page.setViewportSize({ width: 1280, height: 900 });
  m = pageSession(manager.page);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log([...log, ...(manager?.log ?? [])].join('\n'));
  await manager?.browser.close();
  await browser?.close();
});

const sell = (amount, customer) => manager.page.evaluate(({ params }) => window.supabase.rpc('create_sale', params).then((r) => r.error?.message ?? null),
  { params: createSaleParams({ customer, items: '1x Service', amount, qty: 0 }, who.branch, randomUUID()) });
const value = (id) => manager.page.locator(`#${id} [data-stat-value]`).textContent();
const settled = () => manager.page.waitForFunction(() => document.getElementById('bdSavedNote')?.dataset.state === 'live', null, WAIT);

test('the dashboard offers to open the till, and a sale moves today\'s figures and the ring live', { skip, timeout: 120000 }, async () => {
  const p = manager.page;
  // home of a branch manager; no till is open today, so the quick offer comes up once
  await p.waitForSelector('#bdTodaySales', { state: 'visible', ...WAIT });
  await p.waitForSelector('#quickTillModal', { state: 'visible', ...WAIT });
  await p.click('#quickTillSkip');
  await settled();
  assert.match(await value('bdTodaySales'), /^0$/);
  assert.match(await p.textContent('#bdDailyTarget'), /0% achieved/);

  assert.equal(await sell(6500, 'Mama Neema'), null);
  await p.waitForFunction(() => document.querySelector('#bdTodaySales [data-stat-value]')?.textContent === '6,500', null, WAIT);
  assert.equal(await value('bdTransactions'), '1');
  assert.match(await p.textContent('#bdDailyTarget'), /65% achieved/);
  assert.equal(await p.getAttribute('#bdTarget [data-ring]', 'data-ring'), '65');
  assert.equal(await p.getAttribute('#bdTargetLine', 'data-tone'), 'amber');
  assert.match(await p.textContent('#bdTargetLine'), /Great progress today!/);
  assert.match(await p.textContent('#bdSales'), /Mama Neema.*1 item.*CASH/);
  // the server's sale names its customer where the sales report reads it
  const [row] = await m.serverRows('sales', { branch_id: who.branch });
  assert.equal(row.customer_name, 'Mama Neema');
  await m.shot('branch-dashboard');
  await m.assertAccessible('branch dashboard');
});

test('the owner\'s answer to a request is shown once and never again', { skip, timeout: 120000 }, async () => {
  const p = manager.page;
  const id = await p.evaluate(async () => (await window.dbRequests.add({ type: 'general', subject: 'New shelves', message: 'The old ones broke' })).id);
  const failed = await owner.evaluate((rid) => window.dbRequests.update(rid, { status: 'rejected', admin_response: 'Out of budget this month' })
    .then(() => null, (e) => e.message), id);
  assert.equal(failed, null);
  const notice = p.locator(`[data-dashboard-notice="${id}"]`);
  await notice.waitFor(WAIT);
  assert.match(await notice.textContent(), /Status Update.*New shelves.*Out of budget this month/);
  await m.shot('branch-dashboard-answer');

  // away and back: drawn again from a fresh snapshot that still holds the answer, not shown
  await m.showView('sales', '[data-view="sales"]');
  await m.showView('dashboard', '#bdTodaySales');
  await settled();
  assert.equal(await p.locator('[data-dashboard-notice]').count(), 0);
  // nor after a reload
  await p.reload();
  await p.waitForSelector('#bdTodaySales', { state: 'visible', ...WAIT });
  await settled();
  assert.equal(await p.locator('[data-dashboard-notice]').count(), 0);
  const held = await p.evaluate(async (b) => (await window.localDb.getSnapshot(`branch_${b}`))?.data?.requests?.map((r) => r.status), who.branch);
  assert.deepEqual(held, ['rejected'], 'the answer is in the snapshot: it is the seen list that keeps it away');
});

test('with the backend blocked a reload paints today\'s figures from the stored snapshot, marked offline', { skip, timeout: 120000 }, async () => {
  const p = manager.page;
  await p.context().route(`${BACKEND}/**`, (route) => route.abort('connectionrefused'));
  try {
    await p.reload();
    await p.waitForFunction(() => document.querySelector('#bdTodaySales [data-stat-value]')?.textContent === '6,500', null, WAIT);
    await p.waitForFunction(() => document.getElementById('bdSavedNote')?.dataset.state === 'offline', null, WAIT);
    assert.match(await p.textContent('#bdSavedNote'), /Offline: showing the figures saved/);
    assert.match(await p.textContent('#bdDailyTarget'), /65% achieved/);
    await m.shot('branch-dashboard-offline');
  } finally {
    await p.context().unroute(`${BACKEND}/**`);
  }
});

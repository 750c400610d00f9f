// The owner's home in Chromium against the host's page and a real backend:
// the overview painted from the stored snapshot before the network answers
// (the backend blocked and the page reloaded: the figures are still there,
// marked as saved), a branch manager's sale on another device moving the
// owner's today total without a reload, and the daily summary's breakdown.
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

let browser; let page; let s; let manager;
const log = [];
const who = {};

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `overview-${stamp}@e2e.orvanta.test`;
  who.manager = `overview-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Overview Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  who.branch = await page.evaluate(async ({ email, pw }) => (await window.dbBranches.add(window.state.ownerId, {
    name: 'ARUSHA', location: 'Town', manager: 'Asha', target: 10000, managerEmail: email, branchPassword: pw, currency: 'TZS',
  })).id, { email: who.manager, pw: PASSWORD });
  manager = await signedInPage(APP(), 'branch', who.manager, PASSWORD);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log([...log, ...(manager?.log ?? [])].join('\n'));
  await manager?.browser.close();
  await browser?.close();
});

const sell = (amount) => manager.page.evaluate(({ params }) => window.supabase.rpc('create_sale', params).then((r) => r.error?.message ?? null),
  { params: createSaleParams({ customer: 'Mama Neema', items: '1x Service', amount, qty: 0 }, who.branch, randomUUID()) });
const cardValue = (id) => page.locator(`#${id} [data-stat-value]`).textContent();

test('a manager\'s sale moves the owner\'s today total and the target line without a reload', { skip, timeout: 120000 }, async () => {
  await s.showView('overview', '#ovSalesToday');
  await page.waitForFunction(() => document.getElementById('ovSavedNote')?.dataset.state === 'live', null, WAIT);
  assert.match(await cardValue('ovSalesToday'), /TSh 0/);
  assert.equal(await sell(6500), null);
  await page.waitForFunction(() => document.querySelector('#ovSalesToday [data-stat-value]')?.textContent.includes('6,500'), null, WAIT);
  const line = page.locator(`[data-target-branch="${who.branch}"]`);
  assert.match(await line.textContent(), /65%/);
  assert.match(await line.textContent(), /TSh 6,500 achieved \/ TSh 10,000/);
  assert.match(await page.textContent('#ovActivity'), /Sale to Mama Neema/);
  await s.shot('overview-live');
  await s.assertAccessible('owner overview');
});

test('with the backend blocked a reload paints the saved figures at once, marked as saved', { skip, timeout: 120000 }, async () => {
  await page.context().route(`${BACKEND}/**`, (route) => route.abort('connectionrefused'));
  try {
    await page.reload();
    await page.waitForFunction(() => document.querySelector('#ovSalesToday [data-stat-value]')?.textContent.includes('6,500'), null, WAIT);
    // the refresh cannot reach the server: the page says the figures are saved ones
    await page.waitForFunction(() => document.getElementById('ovSavedNote')?.dataset.state === 'offline', null, WAIT);
    assert.match(await page.textContent('#ovSavedNote'), /Offline: showing the figures saved/);
    assert.match(await cardValue('ovSalesToday'), /6,500/);
    await s.shot('overview-offline');
  } finally {
    await page.context().unroute(`${BACKEND}/**`);
  }
});

test('the daily summary breaks today down by branch', { skip, timeout: 120000 }, async () => {
  assert.equal(await sell(3500), null);
  await s.showView('daily_summary', '#dsMatrix');
  const row = page.locator(`#dsMatrix [data-branch-row="${who.branch}"]`);
  await row.waitFor(WAIT);
  assert.match(await row.textContent(), /ARUSHA.*TSh 10,000.*2$/);
  assert.match(await page.textContent('#dsMatrix [data-total-row]'), /Consolidated Total.*TSh 10,000/);
  await s.shot('daily-summary');
});

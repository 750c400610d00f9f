// The till in Chromium against the host's page and a real backend, as a
// branch manager on two devices and their owner. The manager opens the day's
// till through the quick dialog, sells for cash and by mobile money, pays
// cash in and out, counts short by 2,000 (an explanation is required) and
// closes; the owner receives the till close request with its figures; the
// second device follows without a reload; a later cash sale leaves the
// closed till's variance alone; a report that cannot be sent is said so and
// sent again once; the shift summary goes out with "Notes: (none)".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { pageSession } from '../support/page-session.mjs';
import { ownerWithBranches } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser; let other; let page; let second; let s; let s2;
let setup; let branchId; let itemId;
const log = [];

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  setup = await ownerWithBranches(page, { stamp, business: 'Till Traders', branches: [{ key: 'c', name: 'CENTRAL', preferences: { sales_add: true } }] });
  branchId = setup.branchIds.c;
  itemId = await page.evaluate(async (b) => {
    const { data, error } = await window.supabase.rpc('create_branch_item', { p_branch_id: b, p_name: 'Maize Flour', p_price: 1000, p_cost_price: 600, p_quantity: 100000 });
    if (error) throw new Error(error.message);
    return data.id ?? data;
  }, branchId);
  await s.signOut();
  await s.signIn('branch', setup.managers.c);
  await skipTillOffer(page);

  other = await launchBrowser();
  second = await loggedPage(other, log);
  await second.setViewportSize({ width: 1280, height: 900 });
  s2 = pageSession(second);
  await second.goto(`${PAGE}/app/index.html`);
  await second.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await s2.signIn('branch', setup.managers.c);
  await skipTillOffer(second);
});

// On the dashboard, with no till open today, each device is offered the quick dialog once.
async function skipTillOffer(p) {
  await p.waitForSelector('#quickTillModal', { state: 'visible', timeout: 30000 });
  await p.click('#quickTillSkip');
}

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
  await other?.close();
});

const sell = (amount, payment) => page.evaluate(async ({ amount, payment, productId }) => {
  const r = await window.recordSale({ customer: 'Walk-in', items: `${amount / 1000}x Maize Flour`, amount, payment, productId, qty: amount / 1000 });
  if (!r?.sale?.id) throw new Error('sale not recorded');
  return r.sale.id;
}, { amount, payment, productId: itemId });

const statText = (p, id) => p.textContent(`#${id} [data-stat-value]`);
const sessions = () => s.serverRows('cash_drawer', { branch_id: branchId });

test('the day\'s till opens through the quick dialog, in the business\'s currency', { skip, timeout: 120000 }, async () => {
  await s.showView('cash_drawer', '#drwOpenBtn');
  assert.equal((await page.textContent('#drwStatus')).trim(), 'Not Opened');
  // The view's own prompt refuses a float of nothing.
  await page.click('#drwOpenBtn');
  await page.fill('#modalContent .orv-dialog-field input', '0');
  await page.click('#modalContent [data-dialog-action="ok"]');
  await s.toast('Opening float amount must be greater than 0 to open till.');
  assert.equal((await sessions()).length, 0);

  // The dashboard's offer: once per run unless forced.
  assert.equal(await page.evaluate(() => window.checkAndShowQuickOpenTillModal(true)), true);
  await page.waitForSelector('#quickTillModal [role="dialog"]');
  assert.match(await page.textContent('#quickTillModal label[for="quickTillFloat"]'), /Opening Float Amount \(KES\)/);
  await page.click('[data-quick-float="50000"]');
  await page.click('[data-quick-float="50000"]');
  assert.equal(await page.inputValue('#quickTillFloat'), '100000');
  await page.click('[data-quick-float="clear"]');
  assert.equal(await page.inputValue('#quickTillFloat'), '');
  await page.click('[data-quick-float="50000"]');
  await s.shot('till-quick-open');
  await s.assertAccessible('quick open-till dialog');
  await page.click('#quickTillSubmit');
  await s.toast('Till opened with KSH 50,000! Shift started.');
  await page.waitForSelector('#quickTillModal', { state: 'detached' });
  const [row] = await sessions();
  assert.deepEqual([Number(row.opening_float), row.status], [50000, 'open']);
  // Once checked in this run, the offer is not made again.
  assert.equal(await page.evaluate(() => window.checkAndShowQuickOpenTillModal()), false);
});

test('cash sales and movements make the expected cash; mobile money does not', { skip, timeout: 120000 }, async () => {
  await sell(100000, 'cash');
  await sell(20000, 'cash');
  await sell(15000, 'mobile');
  await s2.showView('cash_drawer', '#drwCashInBtn');
  await s.showView('cash_drawer', '#drwCashInBtn');
  await page.click('#drwCashInBtn');
  await page.waitForSelector('#cashTxForm[data-type="in"]');
  await page.fill('#cashTxAmount', '10,000');
  await page.click('#cashTxSubmit');
  await s.toast('Cash In: KSH 10,000');
  await page.click('#drwCashOutBtn');
  await page.waitForSelector('#cashTxForm[data-type="out"]');
  await page.fill('#cashTxAmount', '0');
  await page.click('#cashTxSubmit');
  await s.toast('Enter a valid amount');
  await page.fill('#cashTxAmount', '30000');
  await page.selectOption('#cashTxReason', 'supplier_payment');
  await page.click('#cashTxSubmit');
  await s.toast('Cash Out: KSH 30,000');
  await page.waitForSelector('#drwMoves [data-move-type="out"]');
  assert.equal((await statText(page, 'drwCashSales')).trim(), 'KSH 120,000');
  assert.equal((await statText(page, 'drwExpected')).trim(), 'KSH 150,000');
  assert.match(await page.textContent('#drwMoves'), /Supplier Payment[\s\S]*-KSH 30,000[\s\S]*Owner Deposit[\s\S]*\+KSH 10,000/);
  // The other device follows the movements without a reload.
  await second.waitForFunction(() => document.querySelector('#drwExpected [data-stat-value]')?.textContent.trim() === 'KSH 150,000', null, { timeout: 20000 });
  await s.shot('till-open');
});

test('counted short by 2,000 needs an explanation; the close reaches the owner and the other device', { skip, timeout: 120000 }, async () => {
  await page.click('#drwReconcileBtn');
  await page.waitForSelector('#tillCloseForm');
  assert.equal((await page.textContent('#tillExpected')).trim(), 'KSH 150,000');
  await page.fill('#tillCount', '148000');
  await page.waitForFunction(() => document.getElementById('tillVariance')?.getAttribute('data-state') === 'short');
  assert.match(await page.textContent('#tillVariance'), /Short by KSH 2,000/);
  await page.click('#tillCloseSubmit');
  await s.toast('Discrepancy explanation is required.');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'tillNote');
  assert.equal((await sessions())[0].status, 'open');
  await page.fill('#tillNote', 'Change given twice to one customer');
  await s.shot('till-reconcile');
  await s.assertAccessible('reconciliation page');
  await page.click('#tillCloseSubmit');
  await s.toast('Till closed. Summary sent to owner.');
  await page.waitForSelector('#drwClosedSummary');
  const [closed] = await sessions();
  assert.deepEqual([closed.status, Number(closed.expected_cash), Number(closed.closing_cash), closed.discrepancy_note],
    ['closed', 150000, 148000, 'Change given twice to one customer']);
  assert.equal((await statText(page, 'drwVariance')).trim(), '-KSH 2,000');
  // The second device shows the closed till without a reload.
  await second.waitForFunction(() => document.getElementById('drwStatus')?.textContent.trim() === 'Closed', null, { timeout: 20000 });
  assert.equal((await statText(second, 'drwVariance')).trim(), '-KSH 2,000');

  // A cash sale after the close leaves the closed till's figures alone.
  await sell(5000, 'cash');
  await s.showView('shift_summary', '#ssSendBtn');
  await s.showView('cash_drawer', '#drwClosedSummary');
  assert.equal((await statText(page, 'drwExpected')).trim(), 'KSH 150,000');
  assert.equal((await statText(page, 'drwVariance')).trim(), '-KSH 2,000');
  await s.shot('till-closed');
});

test('a close report that cannot be sent is said so, and sent again exactly once', { skip, timeout: 120000 }, async () => {
  await page.evaluate(() => window.openQuickTillModal());
  await page.fill('#quickTillFloat', '1000');
  await page.click('#quickTillSubmit');
  await s.toast('Till opened with KSH 1,000! Shift started.');
  await s.showView('cash_drawer', '#drwReconcileBtn');
  const expected = (await statText(page, 'drwExpected')).trim();
  await page.click('#drwReconcileBtn');
  await page.fill('#tillCount', expected.replace(/[^0-9]/g, ''));
  await page.waitForFunction(() => document.getElementById('tillVariance')?.getAttribute('data-state') === 'balanced');
  const requestsUrl = `${BACKEND}/rest/v1/requests*`;
  await page.context().route(requestsUrl, (route) => (route.request().method() === 'POST' ? route.abort('connectionrefused') : route.continue()));
  // Toasts of the first close are gone from the screen before this one.
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
  try {
    await page.click('#tillCloseSubmit');
    await s.toast('Till closed, but the summary could not be sent to the owner:');
    await page.waitForSelector('#drwSendAgain');
    assert.equal(await page.locator('.orv-toast', { hasText: 'Till closed. Summary sent to owner.' }).count(), 0);
  } finally {
    await page.context().unroute(requestsUrl);
  }
  const drawerId = await page.getAttribute('[data-view="cash-drawer"]', 'data-session-id');
  assert.equal((await s.serverRows('requests', { type: 'till_close_summary', related_id: drawerId })).length, 0);
  await page.click('#drwSendAgain');
  await s.toast('Summary sent to owner.');
  await page.waitForSelector('#drwReportSent');
  const sent = await s.serverRows('requests', { type: 'till_close_summary', related_id: drawerId });
  assert.equal(sent.length, 1);
  assert.equal(Number(sent[0].metadata.variance), 0);
});

test('the shift summary adds up the day and is sent with "Notes: (none)"', { skip, timeout: 120000 }, async () => {
  await s.showView('shift_summary', '#ssSendBtn');
  assert.equal((await statText(page, 'ssTotal')).trim(), 'KSH 140,000');
  assert.match(await page.textContent('[data-payment="cash"]'), /KSH 125,000 · 89%/);
  assert.match(await page.textContent('[data-payment="mobile"]'), /KSH 15,000 · 11%/);
  assert.match(await page.textContent('#ssStaff'), /No attendance records for today/);
  await s.shot('shift-summary');
  await s.assertAccessible('shift summary');
  await page.click('#ssSendBtn');
  await page.click('#modalContent [data-dialog-action="ok"]');
  await s.toast('Shift summary sent to owner!');
  const [summary] = await s.serverRows('requests', { type: 'shift_summary', branch_id: branchId });
  assert.match(summary.message, /^Shift Summary — .+\nBranch: CENTRAL\nTotal Sales: KSH 140,000\n/);
  assert.equal(summary.message.split('\n').at(-1), 'Notes: (none)');
});

test('the owner receives the till close request with its figures', { skip, timeout: 120000 }, async () => {
  await s2.signOut();
  await s2.signIn('owner', setup.owner);
  const rows = (await s2.serverRows('requests', { type: 'till_close_summary', branch_id: branchId }))
    .filter((r) => Number(r.metadata?.variance) === -2000);
  assert.equal(rows.length, 1);
  const [r] = rows;
  assert.deepEqual([Number(r.metadata.expected_cash), Number(r.metadata.closing_cash), r.metadata.discrepancy_note, r.status],
    [150000, 148000, 'Change given twice to one customer', 'pending']);
  assert.match(r.subject, /^Till Close Report — /);
  assert.match(r.message, /Variance: Short by KSH 2,000\n\nExplanation: Change given twice to one customer$/);
  await s2.showView('requests', '[data-view="requests-owner"]');
  await second.waitForFunction(() => /Till Close Report/.test(document.querySelector('[data-view="requests-owner"]')?.textContent ?? ''), null, { timeout: 20000 });
  await s2.shot('owner-till-request');
});

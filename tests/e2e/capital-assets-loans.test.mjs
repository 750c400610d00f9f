// The owner's balance sheet in Chromium against the host's page and a real
// backend, on two devices signed in as the same owner. Register two
// accounts in one batch, deposit into one and withdraw more than the other
// holds; register an asset paid from an account and edit it twice (the
// account is drawn once); record a loan and two repayments from an account.
// Every step is checked on the server's rows, and the second device shows
// each change without a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { signedInPage } from '../support/live-stack.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const WAIT = { timeout: 30000 };

let browser; let page; let s; let second;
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
  who.owner = `capital-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Capital Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  who.branch = await page.evaluate(async (email) => (await window.dbBranches.add(window.state.ownerId, {
    name: 'MOSHI', location: 'Town', manager: 'Asha', target: 5000, managerEmail: email, branchPassword: 'Passw0rd!ok', currency: 'TZS',
  })).id, `capital-m-${stamp}@e2e.orvanta.test`);
  second = await signedInPage(APP(), 'owner', who.owner, PASSWORD);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log([...log, ...(second?.log ?? [])].join('\n'));
  await second?.browser.close();
  await browser?.close();
});

const accountsByName = async () => Object.fromEntries((await s.serverRows('capital_accounts')).map((a) => [a.account_name, a]));
const balanceOf = async (name) => Number((await accountsByName())[name].balance);

/** The second device's figure in `selector`, waited for without a reload. */
async function secondShows(selector, text) {
  await second.page.waitForFunction(({ selector, text }) => document.querySelector(selector)?.textContent.includes(text), { selector, text }, WAIT);
}

// A toast of the same text from the step before must not answer for this one.
const clearToasts = () => page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());

async function fillForm(values) {
  for (const [id, value] of Object.entries(values)) {
    const tag = await page.$eval(`#${id}`, (e) => e.tagName);
    if (tag === 'SELECT') await page.selectOption(`#${id}`, value);
    else await page.fill(`#${id}`, value);
  }
}

test('two accounts in one batch, a deposit and a withdrawal beyond the balance; the second device follows', { skip, timeout: 180000 }, async () => {
  await second.page.evaluate(() => window.switchView('capital'));
  await second.page.waitForSelector('#capAvailable', WAIT);
  await s.showView('capital', '#capAddAccount');
  await page.click('#capAddAccount');
  await page.waitForSelector('#capName', WAIT);
  await fillForm({ capName: 'CRDB Main', capType: 'bank', capBalance: '100,000', capNumber: '0150-2233' });
  await page.click('#capAddToBatch');
  await s.toast('Added "CRDB Main" to batch list!');
  await fillForm({ capName: 'Shop Till', capType: 'petty_cash', capBalance: '20000' });
  await page.click('#capAddToBatch');
  assert.equal(await page.textContent('#capSaveAccounts'), 'Save All 2 Accounts');
  assert.match(await page.textContent('#capBatchTable'), /Total Batch \(2 Accounts\): TSh 120,000/);
  await s.shot('capital-batch');
  await page.click('#capSaveAccounts');
  await s.toast('Successfully saved 2 capital account(s)!');
  await page.waitForSelector('[data-view="capital"] [data-account-id]', WAIT);
  const made = await accountsByName();
  assert.deepEqual([Number(made['CRDB Main'].balance), Number(made['Shop Till'].balance), made['Shop Till'].account_type], [100000, 20000, 'petty_cash']);

  const move = async (type, account, amount, notes) => {
    await page.click('#capAddTransaction');
    await page.waitForSelector('#capTxAccount option[value]:not([value=""])', { state: 'attached', ...WAIT });
    await fillForm({ capTxType: type, capTxAccount: made[account].id, capTxAmount: amount, capTxNotes: notes });
    await page.click('#capSaveTransaction');
  };
  await move('deposit', 'CRDB Main', '50,000', 'Owner top-up');
  await s.toast('Capital deposit of TSh 50,000 recorded & account balance updated!');
  await move('withdrawal', 'Shop Till', '30000', 'Owner drawing');
  await s.toast('Capital withdrawal of TSh 30,000 recorded & account balance updated!');
  assert.deepEqual([await balanceOf('CRDB Main'), await balanceOf('Shop Till')], [150000, 0], 'the withdrawal leaves 0');
  const ledger = (await s.serverRows('capital_transactions')).map((r) => [r.transaction_type, Number(r.amount), r.notes]).sort();
  assert.deepEqual(ledger, [['drawing', 30000, 'Owner drawing'], ['injection', 50000, 'Owner top-up']], 'one ledger row per movement, full amounts');

  await page.waitForFunction(() => document.querySelector('#capAvailable')?.textContent.includes('150,000'), null, WAIT);
  assert.match(await page.textContent('#capCash'), /TSh 0/);
  assert.match(await page.textContent('#capHistory'), /📤 Withdrawal.*Shop Till.*TSh 30,000.*Owner drawing/s);
  // petty cash counts under the cash filter
  await page.click('[data-filter="cash"]');
  assert.deepEqual(await page.$$eval('#capList [data-account-id] h4', (h) => h.map((x) => x.textContent)), ['Shop Till']);
  await page.click('[data-filter="all"]');
  await s.shot('capital-view');
  await s.assertAccessible('capital view');
  await secondShows('#capAvailable', '150,000');
  await secondShows('#capHistory', 'Owner drawing');
});

test('an asset paid from an account and edited twice draws the account once', { skip, timeout: 180000 }, async () => {
  const crdb = (await accountsByName())['CRDB Main'];
  const before = Number(crdb.balance);
  await second.page.evaluate(() => window.switchView('assets'));
  await second.page.waitForSelector('#astValuation', WAIT);
  await s.showView('assets', '#astAdd');
  await page.click('#astAdd');
  await page.waitForSelector(`#astAccount option[value="${crdb.id}"]`, { state: 'attached', ...WAIT });
  await fillForm({ astName: 'Generator 5kVA', astCategory: 'machinery', astBranch: who.branch, astAccount: crdb.id, astCost: '40,000', astDate: '2026-12-01', astSerial: 'GEN-01' });
  await page.click('#astSave');
  await s.toast('Successfully registered 1 fixed asset(s)!');
  await page.waitForSelector('[data-view="assets"] [data-asset-id]', WAIT);
  assert.equal(await balanceOf('CRDB Main'), before - 40000);

  for (const serial of ['GEN-01A', 'GEN-01B']) {
    await page.click('[data-view="assets"] [data-asset-id] [data-action="edit"]');
    await page.waitForSelector('#astSerial', WAIT);
    await page.waitForFunction(() => document.getElementById('astSerial')?.value.startsWith('GEN-01'), null, WAIT);
    await page.fill('#astSerial', serial);
    await page.click('#astSave');
    await s.toast('Successfully updated asset details!');
    await page.waitForSelector('[data-view="assets"] [data-asset-id]', WAIT);
    await clearToasts();
  }
  const [asset] = await s.serverRows('business_assets');
  assert.deepEqual([asset.serial_number, Number(asset.current_book_value), asset.capital_account_id], ['GEN-01B', 40000, crdb.id]);
  assert.equal(await balanceOf('CRDB Main'), before - 40000, 'two edits draw nothing more');
  assert.match(await page.textContent('#astList'), /Location: MOSHI • S\/N: GEN-01B/);
  await s.shot('assets-view');
  await s.assertAccessible('assets view');
  await secondShows('#astList', 'GEN-01B');
  await secondShows('#astValuation', '40,000');
});

test('a loan and two repayments from an account; the second device follows', { skip, timeout: 180000 }, async () => {
  const crdb = (await accountsByName())['CRDB Main'];
  const before = Number(crdb.balance);
  await second.page.evaluate(() => window.switchView('business_loans'));
  await second.page.waitForSelector('#lnOutstanding', WAIT);
  await s.showView('business_loans', '#lnAdd');
  await page.click('#lnAdd');
  await page.waitForSelector('#lnLender', WAIT);
  await fillForm({ lnLender: 'NMB Bank', lnType: 'bank_loan', lnPrincipal: '100,000', lnRate: '14', lnStart: '2026-11-01', lnRef: 'NMB-778' });
  await page.click('#lnSave');
  await s.toast('Successfully registered 1 loan facility(ies)!');
  await page.waitForSelector('[data-view="business_loans"] [data-loan-id]', WAIT);

  for (const amount of ['30,000', '20000']) {
    await page.click('[data-view="business_loans"] [data-loan-id] [data-action="repay"]');
    await page.waitForSelector(`#rpAccount option[value="${crdb.id}"]`, { state: 'attached', ...WAIT });
    await fillForm({ rpAccount: crdb.id, rpAmount: amount, rpMethod: 'Bank transfer' });
    await page.click('#rpSave');
    await s.toast('Loan repayment recorded successfully!');
    await page.waitForSelector('[data-view="business_loans"] [data-loan-id]', WAIT);
    await clearToasts();
  }
  const [loan] = await s.serverRows('business_loans');
  assert.deepEqual([Number(loan.principal_amount), Number(loan.remaining_balance), loan.status], [100000, 50000, 'active']);
  assert.equal((await s.serverRows('loan_repayments')).length, 2);
  assert.equal(await balanceOf('CRDB Main'), before - 50000, 'each repayment drawn from the account');
  await page.waitForFunction(() => document.querySelector('#lnRepaid')?.textContent.includes('50,000'), null, WAIT);
  assert.match(await page.textContent('#lnList [data-remaining]'), /TSh 50,000/);
  await s.shot('loans-view');
  await s.assertAccessible('loans view');
  await secondShows('#lnList [data-remaining]', '50,000');
  await secondShows('#lnHistory', 'Bank transfer');
});

test('the reports hub shows the capital and the assets as the server holds them', { skip, timeout: 120000 }, async () => {
  await s.showView('financial_reports', '#repCards');
  const card = (label) => page.locator(`#repCards [data-stat="${label}"] [data-stat-value]`);
  await card('Total Available Capital').waitFor(WAIT);
  const total = (await s.serverRows('capital_accounts')).reduce((sum, a) => sum + Number(a.balance), 0);
  assert.equal(total, 60000);
  assert.match(await card('Total Available Capital').textContent(), /60,000/);
  assert.match(await card('Fixed Asset Valuation').textContent(), /40,000/);
  // a deposit on the second device moves the card here without a reload
  const crdb = (await accountsByName())['CRDB Main'];
  const { error } = await second.page.evaluate((id) => window.dbCapital.adjustBalance(id, 5000, { notes: 'Second device' }).then(() => ({ error: null }), (e) => ({ error: e.message })), crdb.id);
  assert.equal(error, null);
  await page.waitForFunction(() => document.querySelector('#repCards [data-stat="Total Available Capital"] [data-stat-value]')?.textContent.includes('65,000'), null, WAIT);
});


test('without the backend an account is listed at once and a deposit waits; both land once when it returns', { skip, timeout: 180000 }, async () => {
  const crdb = (await accountsByName())['CRDB Main'];
  const before = Number(crdb.balance);
  await second.page.evaluate(() => window.switchView('capital'));
  await second.page.waitForSelector('#capAvailable', WAIT);
  await s.showView('capital', '#capAddAccount');
  await page.context().route(`${BACKEND}/**`, (route) => route.abort('connectionrefused'));
  try {
    await clearToasts();
    await page.click('#capAddAccount');
    await page.waitForSelector('#capName', WAIT);
    await fillForm({ capName: 'Offline Till', capType: 'cash', capBalance: '7,000' });
    await page.click('#capSaveAccounts');
    await s.toast('Successfully saved 1 capital account(s)!');
    // listed with its local id, waiting to sync
    const card = page.locator('#capList [data-account-id]', { hasText: 'Offline Till' });
    await card.waitFor(WAIT);
    assert.match(await card.textContent(), /Waiting to sync/);
    // (the list may still be redrawn from a read that waited out its time
    // limit; the published opener does not depend on which frame is shown)
    await page.evaluate(() => window.openAddCapitalTransactionModal());
    await page.waitForSelector(`#capTxAccount option[value="${crdb.id}"]`, { state: 'attached', ...WAIT });
    await fillForm({ capTxType: 'deposit', capTxAccount: crdb.id, capTxAmount: '1,000', capTxNotes: 'Offline deposit' });
    await page.click('#capSaveTransaction');
    await s.toast('Saved offline; the balance changes when you are back online.');
  } finally {
    await page.context().unroute(`${BACKEND}/**`);
  }
  // The first answer of the backend starts the replay by itself; a replay
  // asked for meanwhile finds one running. What counts is the server's rows.
  await page.evaluate(() => window.syncAllOfflineData());
  let now = await accountsByName();
  for (const until = Date.now() + 30000; Date.now() < until; now = await accountsByName()) {
    if (now['Offline Till'] && Number(now['CRDB Main'].balance) === before + 1000) break;
    await page.waitForTimeout(100);
  }
  assert.deepEqual([Number(now['Offline Till'].balance), Number(now['CRDB Main'].balance)], [7000, before + 1000]);
  assert.equal((await s.serverRows('capital_transactions', { notes: 'Offline deposit' })).length, 1);
  await secondShows('#capList', 'Offline Till');
});

test('a repayment the server refuses changes nothing and says why', { skip, timeout: 120000 }, async () => {
  // An account deleted on the second device while this one shows it.
  const gone = await page.evaluate(async () => (await window.dbCapital.addAccount({ account_name: 'Closing Soon', account_type: 'bank', balance: 90000 })).id);
  const [loan] = await s.serverRows('business_loans');
  await s.showView('business_loans', '#lnAdd');
  await clearToasts();
  await page.click('[data-view="business_loans"] [data-loan-id] [data-action="repay"]');
  await page.waitForSelector(`#rpAccount option[value="${gone}"]`, { state: 'attached', ...WAIT });
  await fillForm({ rpAccount: gone, rpAmount: '10,000' });
  assert.equal(await second.page.evaluate((id) => window.dbCapital.deleteAccount(id), gone), 1);
  await page.click('#rpSave');
  await s.toast('Failed to record repayment: Capital account not found');
  const [after] = await s.serverRows('business_loans', { id: loan.id });
  assert.equal(Number(after.remaining_balance), Number(loan.remaining_balance));
  assert.equal((await s.serverRows('loan_repayments', { loan_id: loan.id })).length, 2);
  assert.equal(await page.isVisible('#rpSave'), true, 'the form stays open with what was typed');
  await s.shot('repayment-refused');
});

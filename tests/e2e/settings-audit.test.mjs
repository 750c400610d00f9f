// Settings, audit log and the idle sign-out in Chromium against the host's
// page and a real backend: the owner fills the business address, tax number,
// currency and timezone; the branch's next receipt prints them with amounts
// in the branch's own currency; the owner's audit log lists the owner's last
// actions; and a page left idle past a shortened session length signs out
// (the page's clock is moved forward, nothing waits for real hours).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { signOut, signInAs } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/run-tests.mjs)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const OWNER = `set-${stamp}@e2e.orvanta.test`;
const MANAGER = `set-m-${stamp}@e2e.orvanta.test`;
const ADDRESS = { street: 'Mlimani City, Sam Nujoma Rd', city: 'Dar es Salaam', zip: '14101', tax: 'TIN-104-555-220' };

let browser;
let page;
let branchId;
const log = [];

const profileRow = () => page.evaluate(async () => (await window.supabase.from('profiles')
  .select('street_address, city, zip_code, tax_id, currency, timezone, session_duration_hrs, status').eq('id', window.state.ownerId).single()).data);

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  // The page's clock runs at its normal pace until the idle test moves it on.
  await page.clock.install();
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await registerThroughPage(page, { business: 'Settings Traders', email: OWNER });
  await signInAs(page, 'owner', OWNER);
  branchId = await page.evaluate(async ({ email, pw }) => (await window.dbBranches.add(window.state.ownerId, {
    name: 'KARIAKOO', location: 'Town', manager: 'Asha', target: 5000, managerEmail: email, branchPassword: pw, currency: 'KES',
  })).id, { email: MANAGER, pw: PASSWORD });
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

test('the owner fills address, tax number, currency and timezone; the branch receipt prints them in the branch currency', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.switchView('settings'));
  await page.getByRole('tab', { name: 'Business Details' }).click();
  await page.fill('#setStreet', ADDRESS.street);
  await page.fill('#setCity', ADDRESS.city);
  await page.fill('#setZip', ADDRESS.zip);
  await page.fill('#setTaxId', ADDRESS.tax);
  await page.selectOption('#setCurrency', 'USD');
  await page.selectOption('#setTimezone', 'Africa/Nairobi');
  await page.waitForSelector('#settingsSaveState[data-save-state="saved"]', { timeout: 20000 });
  await page.waitForFunction(async () => (await window.supabase.from('profiles').select('timezone').eq('id', window.state.ownerId).single()).data?.timezone === 'Africa/Nairobi', null, { timeout: 20000, polling: 250 });
  const row = await profileRow();
  assert.deepEqual(
    [row.street_address, row.city, row.zip_code, row.tax_id, row.currency, row.timezone, row.status],
    [ADDRESS.street, ADDRESS.city, ADDRESS.zip, ADDRESS.tax, 'USD', 'Africa/Nairobi', 'active'],
  );
  await page.screenshot({ path: `${process.env.ORVANTA_TEST_ARTIFACTS || '/tmp'}/settings-business-${stamp}.png`, fullPage: true });

  // The manager's next sale: its receipt carries the owner's address and
  // tax number, and its amounts are in the branch's currency (KES), not the
  // business's (USD).
  await signOut(page);
  await signInAs(page, 'branch', MANAGER);
  const sale = await page.evaluate(async () => (await window.recordSale({
    customer: 'Zawadi Stores', items: '3x Rice', amount: 1200, payment: 'cash', qty: 3, price_type: 'custom',
  })).sale);
  await page.evaluate(() => window.switchView('sales'));
  await page.click(`#regRows [data-sale-id="${sale.id}"] [data-amount]`, { timeout: 20000 });
  await page.locator('[data-sale-action="receipt"]').click();
  await page.getByRole('button', { name: 'Print Receipt', exact: true }).click();
  const printed = await page.waitForFunction(() => {
    const doc = document.getElementById('receipt-print-frame')?.contentDocument;
    return doc?.body?.querySelector('[data-receipt]') ? doc.body.innerText : null;
  }, null, { timeout: 10000 }).then((h) => h.jsonValue());
  assert.match(printed, new RegExp(`${ADDRESS.street}, ${ADDRESS.city}, ${ADDRESS.zip}`));
  assert.match(printed, new RegExp(`Tax ID: ${ADDRESS.tax}`));
  assert.match(printed, /TOTAL:\s*KSH 1,200/);
  assert.doesNotMatch(printed, /\$\s?1,200/);
  await signOut(page);
  await signInAs(page, 'owner', OWNER);
});

test('the audit log lists the owner\'s last actions beside the branch sale', { skip, timeout: 300000 }, async () => {
  // One more action of the owner: the invoice tax PIN (it then prints before the tax ID).
  await page.evaluate(() => window.switchView('settings'));
  await page.getByRole('tab', { name: 'Invoicing & Branding' }).click();
  await page.fill('#invPaymentTerms', 'Net 14');
  await page.waitForSelector('#settingsSaveState[data-save-state="saved"]', { timeout: 20000 });

  await page.evaluate(() => window.switchView('audit'));
  await page.waitForSelector('#auditList [data-audit-entry]', { timeout: 20000 });
  await page.selectOption('#auditTypeFilter', 'activity');
  const actions = await page.locator('#auditList [data-audit-entry="activity"]').allInnerTexts();
  assert.ok(actions.length >= 2, `two saves of the owner are listed (${actions.length})`);
  for (const line of actions.slice(0, 2)) {
    assert.match(line, /Account settings updated/);
    assert.match(line, new RegExp(OWNER.replace(/[.]/g, '\\.')));
  }
  assert.equal(await page.locator('#auditList [data-audit-entry="sale"]').count(), 0, 'the type filter keeps actions only');
  await page.selectOption('#auditTypeFilter', 'sale');
  await page.selectOption('#auditBranchFilter', branchId);
  await page.locator('#auditList [data-audit-entry="sale"]', { hasText: 'Sale recorded' }).first().waitFor({ timeout: 10000 });
  await page.selectOption('#auditTypeFilter', 'all');
  await page.selectOption('#auditBranchFilter', 'all');
});

test('a page left idle past the session length signs out', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.switchView('security'));
  await page.click('#editSessionDurationBtn');
  const dialog = page.getByRole('dialog', { name: 'Session Duration' });
  await dialog.locator('input').fill('1');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await page.locator('.orv-toast', { hasText: 'Session Duration policy updated' }).first().waitFor();
  assert.equal(Number((await profileRow()).session_duration_hrs), 1);
  await page.waitForFunction(() => /^1 hours$/.test(document.getElementById('sessionDurationValue')?.textContent ?? ''));

  // Half the session length without input: still signed in (a jump of the
  // clock this long reads as a wake from sleep, and the page may reload and
  // restore its session meanwhile).
  await page.clock.fastForward('30:00');
  await page.clock.runFor(31000);
  await page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role === 'owner', null, { timeout: 30000 });
  assert.equal(await page.locator('#mainLoginBtn').isVisible(), false);

  // Past the session length: the page signs out by itself.
  await page.clock.fastForward('31:00');
  await page.clock.runFor(31000);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 30000 });
  assert.equal(await page.evaluate(() => window.state.role ?? null), null);
});

// The branch stock view and the sales register in Chromium against the
// host's page and a real backend, as branch managers: what the forms and
// lists do is checked on the server's rows, not only on the screen.
import { test, before, after } from 'node:test';
import { tmpdir } from 'node:os';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { axeFindings } from '../support/page-session.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const SHOTS = process.env.ORVANTA_TEST_SHOTS || tmpdir();

let browser;
let page;
const log = [];
const who = {};

function appShown() {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && window.state?.role, null, { timeout: 30000 });
}

async function signIn(tab, email) {
  await submitSignIn(page, tab, email);
  await appShown();
}

async function signOut() {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}

const toast = (text) => page.locator('.orv-toast', { hasText: text }).first().waitFor({ state: 'visible', timeout: 15000 });
const shot = (name) => page.screenshot({ path: `${SHOTS}/orvanta-${name}.png`, fullPage: true });


const assertAccessible = async (screen) => assert.deepEqual(await axeFindings(page), [], screen);

/** Rows of a table as the signed-in user may read them. */
function serverRows(table, filter = {}) {
  return page.evaluate(async ({ table, filter }) => {
    let q = window.supabase.from(table).select('*');
    for (const [k, v] of Object.entries(filter)) q = q.eq(k, v);
    const { data, error } = await q;
    if (error) throw new Error(error.message);
    return data;
  }, { table, filter });
}

async function showView(view, ready) {
  await page.evaluate((v) => window.switchView(v), view);
  await page.waitForSelector(ready, { state: 'visible', timeout: 20000 });
}

const listNames = () => page.$$eval('#invRows [data-item-id]:not([hidden]) [data-open-item]', (n) => n.map((b) => b.textContent));
const waitForList = (fn, arg) => page.waitForFunction(fn, arg, { timeout: 15000 });

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const ownerEmail = `lists-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Lists Traders', email: ownerEmail });
  await signIn('owner', ownerEmail);
  who.managerA = `lists-a-${stamp}@e2e.orvanta.test`;
  who.managerB = `lists-b-${stamp}@e2e.orvanta.test`;
  Object.assign(who, await page.evaluate(async ({ a, b, pw }) => {
    const make = (name, email) => window.dbBranches.add(window.state.ownerId, {
      name, location: 'Town', manager: name, target: 20000, managerEmail: email, branchPassword: pw, currency: 'TZS',
    });
    const branchA = await make('CENTRAL', a);
    const branchB = await make('HARBOUR', b);
    // Only the first branch may add stock itself.
    const { data } = await window.supabase.from('branches').select('preferences').eq('id', branchA.id).single();
    const up = await window.supabase.from('branches').update({ preferences: { ...data.preferences, inventory_add: true } }).eq('id', branchA.id);
    if (up.error) throw new Error(up.error.message);
    return { branchA: branchA.id, branchB: branchB.id };
  }, { a: who.managerA, b: who.managerB, pw: PASSWORD }));
  await signOut();
  await signIn('branch', who.managerA);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

async function addThroughForm(item) {
  await page.click('#invAddItemBtn');
  await page.waitForSelector('#addInvForm', { state: 'visible' });
  if (item.service) await page.check('#addInvForm input[name="item_type"][value="service"]');
  await page.fill('#invName', item.name);
  if (item.sku) await page.fill('#invSku', item.sku);
  if (!item.service) {
    await page.fill('#invQty', String(item.qty));
    await page.fill('#invThreshold', String(item.threshold));
  }
  if (item.cost) await page.fill('#invCost', String(item.cost));
  if (item.wholesale) await page.fill('#invWholesale', String(item.wholesale));
  await page.fill('#invRetail', String(item.retail));
  await page.click('#addInvSubmit');
}

test('a branch with the add right adds products and a service through the form; the list pages by five', { skip, timeout: 180000 }, async () => {
  await showView('inventory', '#invAddItemBtn');
  await addThroughForm({ name: 'Soap Bar', sku: 'SOAP-1', qty: 40, threshold: 10, cost: 500, wholesale: 800, retail: 1000 });
  await toast('Soap Bar added to inventory!');
  await shot('inventory-after-add');
  await page.waitForSelector('#invAddItemBtn', { state: 'visible' });
  await addThroughForm({ name: 'Rice 5kg', qty: 3, threshold: 5, cost: 9000, retail: 12000 });
  await toast('Rice 5kg added to inventory!');
  await page.waitForSelector('#invAddItemBtn', { state: 'visible' });
  await addThroughForm({ name: 'Phone Repair', service: true, retail: 5000 });
  await toast('Phone Repair added to inventory!');

  const rows = await serverRows('inventory', { branch_id: who.branchA });
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.deepEqual(Object.keys(byName).sort(), ['Phone Repair', 'Rice 5kg', 'Soap Bar']);
  assert.equal(Number(byName['Soap Bar'].quantity), 40);
  assert.equal(Number(byName['Soap Bar'].price), 1000, 'price is written equal to the retail price');
  assert.equal(Number(byName['Soap Bar'].wholesale_price), 800);
  assert.equal(byName['Phone Repair'].item_type, 'service');
  assert.equal(Number(byName['Phone Repair'].quantity), 0);
  assert.ok(byName['Rice 5kg'].sku, 'an item entered without a SKU gets one');
  who.soap = byName['Soap Bar'].id;

  // Four more through the repository: seven items, two pages.
  await page.evaluate(async (branchId) => {
    for (const n of ['Item A', 'Item B', 'Item C', 'Item D']) await window.dbInventory.add(branchId, { name: n, quantity: 50, min_threshold: 5, retail_price: 100 });
  }, who.branchA);
  await showView('inventory', '#invRows [data-item-id]');
  await waitForList(() => document.getElementById('invShowing')?.textContent === 'Showing 5 of 7 products');
  assert.deepEqual(await listNames(), ['Item A', 'Item B', 'Item C', 'Item D', 'Phone Repair']);
  assert.equal(await page.textContent('#invPageLabel'), 'Page 1 of 2');
  const stat = (label) => page.textContent(`#invStats [data-stat="${label}"] [data-stat-value]`);
  assert.equal(await stat('Total SKUs'), '7');
  assert.equal(await stat('Total Low Stock'), '1', 'only Rice is low; the service never counts');
  assert.equal(await page.getAttribute('#invFooter button[aria-label="Previous page"]', 'disabled'), '');
  await shot('inventory-page-1');
  await assertAccessible('stock list');
  await page.click('#invFooter button[aria-label="Next page"]');
  await waitForList(() => document.getElementById('invShowing')?.textContent === 'Showing 2 of 7 products');
  assert.deepEqual(await listNames(), ['Rice 5kg', 'Soap Bar']);
  assert.equal(await page.getAttribute('#invFooter button[aria-label="Next page"]', 'disabled'), '');
  assert.equal(await page.textContent('#invRows [data-item-id] .orv-badge-amber'), 'Low Stock Alert');
});

test('search matches literally on the server; the low-stock card filters', { skip, timeout: 120000 }, async () => {
  const searchFor = async (text, expected) => {
    await page.fill('#invSearch', text);
    await waitForList((want) => document.getElementById('invShowing')?.textContent === want, expected);
  };
  await searchFor('soap', 'Showing 1 of 1 products');
  assert.deepEqual(await listNames(), ['Soap Bar']);
  // Filter syntax and wildcards typed by a user are text, not syntax.
  await searchFor('%', 'Showing 0 of 0 products');
  await searchFor('a),name.neq.(x', 'Showing 0 of 0 products');
  await searchFor('"', 'Showing 0 of 0 products');
  await searchFor('SOAP-1', 'Showing 1 of 1 products');
  await searchFor('', 'Showing 5 of 7 products');
  assert.ok(!log.some((l) => /pageerror/.test(l)), log.filter((l) => /pageerror/.test(l)).join('\n'));

  await page.click('#invLowStockCard');
  await waitForList(() => document.getElementById('invShowing')?.textContent === 'Showing 1 low stock items');
  assert.deepEqual(await listNames(), ['Rice 5kg']);
  await page.click('#invLowStockCard');
  await waitForList(() => document.getElementById('invShowing')?.textContent === 'Showing 5 of 7 products');
  // The desktop window's smallest size.
  await page.setViewportSize({ width: 800, height: 600 });
  await shot('inventory-800');
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('selected items are tagged together; a branch is offered no deletion and the server refuses one', { skip, timeout: 120000 }, async () => {
  const box = (name) => page.locator('#invRows [data-item-id]', { hasText: name }).locator('input[type="checkbox"]');
  await box('Item A').check();
  await box('Item B').check();
  assert.equal(await page.textContent('#invSelectedCount'), '2 selected');
  assert.equal(await page.$eval('#invSelectAll', (n) => n.indeterminate), true);
  await page.click('#invBulkTag');
  await page.waitForSelector('[data-tag-dialog] [role="dialog"]', { state: 'visible' });
  await shot('inventory-tag-dialog');
  await assertAccessible('tag dialog');
  await page.click('[data-tag-dialog] [data-tag-suggestion="Premium"]');
  await toast('Tagged 2 items');
  await page.waitForSelector('[data-tag-dialog]', { state: 'detached' });
  const tags = await serverRows('inventory_tags', { branch_id: who.branchA });
  assert.deepEqual(tags.map((r) => r.tag), ['Premium', 'Premium']);
  await waitForList(() => [...document.querySelectorAll('#invRows .orv-badge-blue')].filter((n) => n.textContent === '#Premium').length === 2);

  await box('Item D').check();
  assert.equal(await page.locator('#invBulkDelete').count(), 0, 'items are the owner\'s to delete');
  const itemD = (await serverRows('inventory', { branch_id: who.branchA, name: 'Item D' }))[0];
  const refused = await page.evaluate((id) => window.supabase.from('inventory').delete().eq('id', id).select('id'), itemD.id);
  assert.deepEqual(refused.data ?? [], []);
  assert.equal((await serverRows('inventory', { id: itemD.id })).length, 1);
  await box('Item D').uncheck();
});

test('details, edit and a restock request; the details page comes back after a reload', { skip, timeout: 120000 }, async () => {
  await page.fill('#invSearch', 'Soap');
  await waitForList(() => document.getElementById('invShowing')?.textContent === 'Showing 1 of 1 products');
  await page.click('#invRows [data-item-id] [data-open-item]');
  await page.waitForSelector('.orv-modal-page[data-modal-type="branchProductDetails"] [data-product-id]');
  assert.equal(await page.textContent('.orv-modal-title'), 'Soap Bar');
  assert.match(await page.textContent('.orv-modal-page'), /Healthy/);
  assert.equal(await page.textContent('[data-sku]'), 'SOAP-1');
  await shot('inventory-details');
  await assertAccessible('item details');

  // An item's name, code and prices are the owner's: the branch asks instead of editing or deleting.
  assert.equal(await page.locator('[data-inv-action="edit"], [data-inv-action="delete"]').count(), 0);
  await page.click('[data-inv-action="request-change"]');
  await page.waitForSelector('#requestAttentionForm');
  await page.fill('#requestAttentionForm [name="subject"]', 'Soap Bar price');
  await page.fill('#requestAttentionForm [name="message"]', 'Please raise the retail price to 1200');
  await page.click('button[form="requestAttentionForm"]');
  await toast('Approval request sent successfully!');
  const [asked] = await serverRows('requests', { branch_id: who.branchA, subject: 'Soap Bar price' });
  assert.equal(asked.related_id, who.soap);
  await page.waitForSelector('.orv-modal-page[data-modal-type="branchProductDetails"] [data-product-id]');
  const [soap] = await serverRows('inventory', { id: who.soap });
  assert.equal(Number(soap.retail_price), 1000, 'the price stays the owner\'s');

  await page.reload();
  await page.waitForSelector('.orv-modal-page[data-modal-type="branchProductDetails"] [data-product-id]', { timeout: 30000 });
  assert.equal(await page.textContent('.orv-modal-title'), 'Soap Bar');

  await page.click('[data-inv-action="restock"]');
  await page.waitForSelector('#restockForm');
  assert.equal(await page.inputValue('#restockQty'), '20', 'twice the alert level without sales');
  await page.click('button[form="restockForm"]');
  await page.waitForSelector('#restockReason[aria-invalid="true"]');
  await page.fill('#restockQty', '25');
  await page.fill('#restockReason', 'Weekend market');
  await shot('inventory-restock');
  await page.click('button[form="restockForm"]');
  await toast('Restock request sent to the owner.');
  const requests = await serverRows('requests', { branch_id: who.branchA, type: 'restock_request' });
  assert.equal(requests.length, 1);
  assert.equal(requests[0].status, 'pending');
  assert.equal(requests[0].metadata.inventory_id, who.soap);
  assert.equal(requests[0].metadata.requested_qty, 25);
  assert.match(requests[0].subject, /^Request Restock: Soap Bar — /);
  assert.match(requests[0].message, /Reason: Weekend market$/);
});

test('the register shows today and pages by five; an edit keeps payment and payment_method equal; deletions reach the server', { skip, timeout: 180000 }, async () => {
  const ids = await page.evaluate(async (soap) => {
    const out = [];
    const customers = ['Asha Juma', 'Baraka', 'Chausiku', 'Dotto', 'Esther', 'Faraji', 'Zawadi Mrema'];
    for (const [i, customer] of customers.entries()) {
      const r = await window.dbSales.add(window.state.branchId, {
        customer, items: `${i + 1}x Soap Bar`, amount: 1000 * (i + 1), payment: 'cash', productId: soap, qty: i + 1, price_type: 'retail', item_type: 'product',
      });
      if (r.queued) throw new Error('sale was queued');
      out.push(r.sale.id);
    }
    return out;
  }, who.soap);
  await showView('sales', '#regRows [data-sale-id]');
  await waitForList(() => document.getElementById('regShowing')?.textContent === 'Showing 5 of 7 sales');
  // the header's scanner opens the camera scanner over the register
  await page.click('#regScanBtn');
  await page.waitForSelector('#cameraScanner #scanManual', { state: 'visible' });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#cameraScanner', { state: 'detached' });
  const figure = (label) => page.textContent(`#regStats [data-stat="${label}"] [data-stat-value]`);
  await page.waitForSelector('#regStats [data-stat-value]');
  assert.match(await figure("Today's Sales"), /28,000$/);
  assert.equal(await figure('Orders'), '7');
  assert.match(await figure('Avg Order'), /4,000$/);
  assert.match(await page.textContent('#regStats [data-stat="Target"]'), /100% achieved/);
  await page.setViewportSize({ width: 800, height: 600 });
  await shot('register-800');
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.equal(await page.textContent('#regPageLabel'), 'Page 1 of 2');
  await shot('register');
  await assertAccessible('sales register');

  await page.fill('#regSearch', 'zawadi');
  await waitForList(() => document.getElementById('regShowing')?.textContent === 'Showing 1 of 1 sales');
  await page.click('#regRows [data-sale-id] [data-open-sale]');
  await page.waitForSelector('.orv-modal-page[data-modal-type="saleDetails"]');
  assert.match(await page.textContent('.orv-modal-page'), /Zawadi Mrema/);
  await shot('register-details');
  await assertAccessible('sale details');

  await page.click('[data-sale-action="edit"]');
  await page.waitForSelector('#editSaleForm');
  await page.selectOption('#editSalePayment', 'mobile');
  await page.fill('#editSaleCustomer', 'Zawadi M. Mrema');
  await page.fill('#editSaleAmount', '7500');
  await page.click('button[form="editSaleForm"]');
  await toast('Sale updated successfully');
  const [edited] = await serverRows('sales', { id: ids[6] });
  assert.equal(edited.payment, 'mobile');
  assert.equal(edited.payment_method, 'mobile');
  assert.equal(Number(edited.amount), 7500);
  assert.equal(edited.customer, 'Zawadi M. Mrema');
  assert.equal(edited.customer_name, 'Zawadi M. Mrema');
  const stock = (await serverRows('inventory', { id: who.soap }))[0].quantity;
  assert.equal(Number(stock), 40 - 28, 'an edit does not touch stock');

  await page.waitForSelector('#regRows [data-sale-id]');
  await page.fill('#regSearch', '');
  await waitForList(() => document.getElementById('regShowing')?.textContent === 'Showing 5 of 7 sales');
  const box = (n) => page.locator('#regRows [data-sale-id]').nth(n).locator('input[type="checkbox"]');
  await box(0).check();
  await box(1).check();
  await page.click('#regBulkTag');
  await page.fill('[data-tag-dialog] input', 'Paid');
  await page.keyboard.press('Enter');
  await toast('Applied tag to 2 items');
  assert.equal((await serverRows('sale_tags', { branch_id: who.branchA, tag: 'Paid' })).length, 2);

  await page.waitForSelector('#regRows [data-sale-id]');
  await box(2).check();
  await page.click('#regBulkDelete');
  await page.getByRole('button', { name: 'Yes, Delete' }).click();
  await toast('Successfully deleted 1 sales');
  await waitForList(() => document.getElementById('regShowing')?.textContent === 'Showing 5 of 6 sales');

  await page.click('#regRows [data-sale-id] [data-open-sale]');
  await page.waitForSelector('.orv-modal-page[data-modal-type="saleDetails"]');
  await page.click('[data-sale-action="delete"]');
  await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
  await toast('Sale deleted');
  assert.equal((await serverRows('sales', { branch_id: who.branchA })).length, 5);
});

test('offline, a new item is listed at once and reaches the server later; a request is kept, shown as waiting and sent once', { skip, timeout: 120000 }, async () => {
  await showView('inventory', '#invAddItemBtn');
  await page.context().setOffline(true);
  try {
    await addThroughForm({ name: 'Offline Tea', qty: 9, threshold: 2, retail: 700 });
    await toast('Offline Tea saved offline');
    await page.fill('#invSearch', 'Offline Tea');
    await waitForList(() => [...document.querySelectorAll('#invRows [data-item-id]')].some((li) => li.textContent.includes('Offline Tea') && li.textContent.includes('Waiting to sync')));
    await shot('inventory-offline');
    // A request made offline is kept under its client id and shown as waiting to send.
    await page.click('#invRows [data-item-id] [data-restock]');
    await page.waitForSelector('#restockForm');
    await page.fill('#restockReason', 'Out soon');
    await page.click('button[form="restockForm"]');
    await toast('the request is saved on this device');
    await showView('requests', '#branchReqList');
    await page.locator('#branchReqList [data-request-id] [data-waiting-to-send]').first().waitFor();
  } finally {
    await page.context().setOffline(false);
  }
  await page.evaluate(() => window.syncAllOfflineData());
  // Polled from here: waitForFunction would take the query's promise itself
  // for a true answer.
  for (let i = 0; i < 300 && (await serverRows('inventory', { branch_id: who.branchA, name: 'Offline Tea' })).length !== 1; i++) {
    await page.waitForTimeout(100);
  }
  const [tea] = await serverRows('inventory', { branch_id: who.branchA, name: 'Offline Tea' });
  assert.equal(Number(tea.quantity), 9);
  for (let i = 0; i < 300 && (await serverRows('requests', { branch_id: who.branchA, type: 'restock_request' })).length !== 2; i++) {
    await page.waitForTimeout(100);
  }
  const restocks = await serverRows('requests', { branch_id: who.branchA, type: 'restock_request' });
  assert.equal(restocks.length, 2, 'the earlier request and the one kept offline, once each');
  assert.equal(restocks.filter((r) => /Out soon$/.test(r.message)).length, 1);
});

test('a branch without the add right sends the new item to the owner as a request', { skip, timeout: 120000 }, async () => {
  await signOut();
  await signIn('branch', who.managerB);
  await showView('inventory', '#invAddItemBtn');
  await page.click('#invAddItemBtn');
  await page.waitForSelector('#addInvForm[data-direct="no"]');
  assert.equal(await page.textContent('.orv-modal-title'), 'Request New Stock');
  await shot('inventory-request-form');
  await assertAccessible('add item form');
  await page.fill('#invName', 'Cooking Oil');
  await page.fill('#invQty', '12');
  await page.fill('#invCost', '3000');
  await page.fill('#invRetail', '4000');
  await page.click('#addInvSubmit');
  await toast('Stock addition request submitted for approval!');
  const requests = await serverRows('requests', { branch_id: who.branchB });
  assert.equal(requests.length, 1);
  assert.equal(requests[0].type, 'inventory_add');
  assert.equal(requests[0].metadata.name, 'Cooking Oil');
  assert.equal(requests[0].metadata.quantity, 12);
  assert.match(requests[0].message, /Total Cost Basis: .*36,000/);
  assert.equal((await serverRows('inventory', { branch_id: who.branchB })).length, 0, 'nothing was added directly');
  // The repository raises the server's refusal instead of queueing an item that would never be taken.
  const refusal = await page.evaluate(async (branchId) => {
    try { await window.dbInventory.add(branchId, { name: 'Sneaky', quantity: 1, retail_price: 1 }); return null; } catch (e) { return String(e.message); }
  }, who.branchB);
  assert.match(refusal ?? 'no error', /unauthorized/);
  assert.equal((await page.evaluate(() => window.pendingSyncCounts())).queued, 0, 'nothing was queued');

  // In Kiswahili the view reads in Kiswahili.
  await page.evaluate(() => window.setAppLanguage('sw'));
  await showView('inventory', '#invAddItemBtn');
  await page.waitForFunction(() => document.getElementById('invHeading')?.textContent === 'Usimamizi wa Stoku');
  assert.equal(await page.textContent('#invAddItemBtn'), 'Ongeza Bidhaa');
  await showView('sales', '#regNewSaleBtn');
  assert.equal(await page.textContent('#regHeading'), 'Daftari la Mauzo');
  await page.evaluate(() => window.setAppLanguage('en'));
});

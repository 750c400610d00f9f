// Suppliers and purchase orders in Chromium against the host's page and a
// real backend: the owner adds two suppliers, the branch picks one in the
// add-item form (a choice from the directory, no longer free text), raises a
// PO with three lines, moves it through its statuses, and the PO page shows
// the lines and the total; a supplier the server refuses is shown as refused,
// never queued as saved. Every outcome is checked on the server's rows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser;
let page;
let s;
const log = [];
const who = {};

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `supply-${stamp}@e2e.orvanta.test`;
  who.manager = `supply-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Supply Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  Object.assign(who, await page.evaluate(async ({ m, pw }) => {
    const branch = await window.dbBranches.add(window.state.ownerId, {
      name: 'DOCKS', location: 'Town', manager: 'Neema', target: 0, managerEmail: m, branchPassword: pw, currency: 'TZS',
    });
    const { data } = await window.supabase.from('branches').select('preferences').eq('id', branch.id).single();
    const up = await window.supabase.from('branches').update({ preferences: { ...data.preferences, inventory_add: true } }).eq('id', branch.id);
    if (up.error) throw new Error(up.error.message);
    return { branchId: branch.id, ownerId: window.state.ownerId };
  }, { m: who.manager, pw: PASSWORD }));
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

async function addSupplier({ name, contact, phone }) {
  await page.click('#suppliersAddBtn');
  await page.waitForSelector('#addSupplierForm', { state: 'visible' });
  await page.fill('#supName', name);
  if (contact) await page.fill('#supContact', contact);
  if (phone) await page.fill('#supPhone', phone);
  await page.click('#addSupplierSubmit');
}

test('the owner adds two suppliers to the directory; a refused one is shown, not queued', { skip, timeout: 120000 }, async () => {
  await s.showView('suppliers', '#suppliersAddBtn');
  await addSupplier({ name: 'Coastal Traders', contact: 'Amani', phone: '+255700000001' });
  await s.toast('Supplier added successfully');
  await page.waitForSelector('[data-supplier-name="Coastal Traders"]');
  await addSupplier({ name: 'Lake Foods', contact: 'Baraka' });
  await s.toast('Supplier added successfully');
  await page.waitForSelector('[data-supplier-name="Lake Foods"]');
  const rows = await s.serverRows('suppliers', { enterprise_id: who.ownerId });
  assert.deepEqual(rows.map((r) => [r.name, r.status, r.owner_id]).sort(), [['Coastal Traders', 'active', who.ownerId], ['Lake Foods', 'active', who.ownerId]]);
  assert.match(await page.textContent('#spStatSuppliers'), /2/);

  // The server refuses the row (as it refuses another business's): the form says so and nothing waits in the queue.
  const route = `${BACKEND}/rest/v1/suppliers*`;
  await page.context().route(route, (r) => (r.request().method() === 'POST'
    ? r.fulfill({ status: 403, contentType: 'application/json', body: JSON.stringify({ code: '42501', message: 'new row violates row-level security policy for table "suppliers"' }) })
    : r.continue()));
  try {
    await addSupplier({ name: 'Foreign Goods' });
    await s.toast('Failed to add supplier');
  } finally {
    await page.context().unroute(route);
  }
  const queued = await page.evaluate(() => window.getOfflineOpsQueue?.() ?? []);
  assert.equal(queued.filter((e) => e.payload?.name === 'Foreign Goods').length, 0, 'a refusal is not queued');
  await s.shot('suppliers-owner');
  await page.click('[data-modal-close]');
  await s.signOut();
});

test('the branch picks a directory supplier in the add-item form', { skip, timeout: 120000 }, async () => {
  await s.signIn('branch', who.manager);
  await s.showView('inventory', '#invAddItemBtn');
  await page.click('#invAddItemBtn');
  await page.waitForSelector('#invSupplier option[value="Lake Foods"]', { state: 'attached' });
  assert.deepEqual(await page.$$eval('#invSupplier option', (os) => os.map((o) => o.value).filter(Boolean)), ['Coastal Traders', 'Lake Foods']);
  await page.fill('#invName', 'Rice 25kg');
  await page.selectOption('#invSupplier', 'Lake Foods');
  await page.fill('#invQty', '12');
  await page.fill('#invThreshold', '3');
  await page.fill('#invRetail', '40000');
  await page.click('#addInvSubmit');
  await s.toast('added to inventory');
  const [item] = await s.serverRows('inventory', { branch_id: who.branchId, name: 'Rice 25kg' });
  assert.equal(item.supplier, 'Lake Foods');
});

test('a PO with three lines is raised, moved through its statuses, and its page shows the lines and total', { skip, timeout: 180000 }, async () => {
  await s.showView('suppliers', '#suppliersTabPos');
  await page.click('#suppliersTabPos');
  await page.waitForSelector('#suppliersNewPoBtn', { state: 'visible' });
  await page.click('#suppliersNewPoBtn');
  await page.waitForSelector('#addPoForm', { state: 'visible' });
  await page.waitForSelector('#poSupplier option:has-text("Coastal Traders")', { state: 'attached' });
  const coastal = await page.$eval('#poSupplier', (sel) => [...sel.options].find((o) => o.text === 'Coastal Traders').value);
  await page.selectOption('#poSupplier', coastal);
  const lines = [['Rice 25kg', '2', '1500'], ['Cooking oil', '3', '250'], ['Sugar', '4', '1000']];
  for (let i = 0; i < lines.length; i++) {
    if (i > 0) await page.click('#poAddLine');
    const row = page.locator('#poLines > li').nth(i);
    await row.locator('[data-po-name]').fill(lines[i][0]);
    await row.locator('[data-po-qty]').fill(lines[i][1]);
    await row.locator('[data-po-price]').fill(lines[i][2]);
  }
  // A fourth line without a name is left out of the PO.
  await page.click('#poAddLine');
  await page.locator('#poLines > li').nth(3).locator('[data-po-qty]').fill('9');
  await page.waitForFunction(() => /7,750/.test(document.getElementById('poTotal')?.textContent ?? ''));
  await page.click('#addPoSubmit');
  await s.toast('created');
  const [po] = await s.serverRows('purchase_orders', { branch_id: who.branchId });
  assert.deepEqual([po.supplier_name, Number(po.total_amount), po.status], ['Coastal Traders', 7750, 'draft']);
  assert.match(po.po_number, /^PO-\d{6}$/);
  const items = await s.serverRows('po_items', { po_id: po.id });
  assert.deepEqual(items.map((i) => [i.item_name, Number(i.quantity), Number(i.unit_price)]).sort(),
    [['Cooking oil', 3, 250], ['Rice 25kg', 2, 1500], ['Sugar', 4, 1000]]);

  await page.waitForSelector(`[data-po-id="${po.id}"]`);
  await page.click(`[data-po-id="${po.id}"]`);
  await page.waitForSelector(`[data-po-page="${po.id}"]`);
  assert.equal(await page.locator('#poViewLines [data-po-line]').count(), 3);
  assert.match(await page.textContent('#poViewTotal'), /7,750/);
  assert.deepEqual(await page.$$eval('#poViewLines [data-po-line-total]', (ns) => ns.map((n) => n.textContent.replace(/[^0-9]/g, ''))), ['3000', '750', '4000']);
  const stockBefore = (await s.serverRows('inventory', { branch_id: who.branchId })).map((r) => [r.name, Number(r.quantity)]);
  for (const [status, button] of [['pending', 'Mark Pending'], ['approved', 'Mark Approved'], ['received', 'Mark Received']]) {
    await page.getByRole('button', { name: button, exact: true }).click();
    await page.waitForSelector(`#poViewStatus [data-po-status="${status}"]`);
    const [now] = await s.serverRows('purchase_orders', { id: po.id });
    assert.equal(now.status, status);
  }
  // Received is a record of intent: no stock moved.
  assert.deepEqual((await s.serverRows('inventory', { branch_id: who.branchId })).map((r) => [r.name, Number(r.quantity)]), stockBefore);
  await s.shot('po-page');
  await s.signOut();

  // The owner's monitor counts the PO and its value under the branch's name.
  await s.signIn('owner', who.owner);
  await s.showView('suppliers', '#suppliersTabPos');
  await page.click('#suppliersTabPos');
  await page.waitForSelector(`[data-po-id="${po.id}"]`);
  assert.match(await page.textContent(`[data-po-id="${po.id}"]`), /DOCKS/);
  assert.match(await page.textContent('#spStatValue'), /7,750/);
  await s.shot('suppliers-owner-pos');
});

test('the owner sees a supplier\'s POs on its page, sets it inactive, and adds a supplier from the restock view', { skip, timeout: 120000 }, async () => {
  await page.click('#suppliersTabSuppliers');
  await page.click('[data-supplier-name="Coastal Traders"]');
  await page.waitForSelector('#editSupplierForm');
  await page.waitForSelector('#supplierPos [data-supplier-po]');
  assert.match(await page.textContent('#supplierPos'), /PO-\d{6}/);
  await page.selectOption('#supStatus', 'inactive');
  await page.click('#editSupplierSubmit');
  await s.toast('Supplier updated successfully');
  const [coastal] = await s.serverRows('suppliers', { enterprise_id: who.ownerId, name: 'Coastal Traders' });
  assert.equal(coastal.status, 'inactive');
  // Inactive suppliers stay in the directory.
  await page.waitForSelector('[data-supplier-name="Coastal Traders"] >> text=Inactive');

  await page.evaluate(() => window.dbCentralInventory.add({ name: 'Maize Flour', category: 'Grains', sku: 'MAI-1', main_store_stock: 5, cost_price: 300, retail_price: 450 }));
  await s.showView('central_restock', '#rsNewSupplier');
  assert.deepEqual((await page.$$eval('#rsSupplier option', (os) => os.map((o) => o.textContent))).slice(1), ['Coastal Traders (+255700000001)', 'Lake Foods']);
  await page.click('#rsNewSupplier');
  await page.waitForSelector('#addSupplierForm', { state: 'visible' });
  await page.fill('#supName', 'Harbour Mills');
  await page.click('#addSupplierSubmit');
  await s.toast('Supplier added successfully');
  // Back on the restock view, the new supplier is listed and chosen.
  await page.waitForSelector('#rsSupplier option:has-text("Harbour Mills")', { state: 'attached' });
  const [mills] = await s.serverRows('suppliers', { enterprise_id: who.ownerId, name: 'Harbour Mills' });
  assert.equal(await page.$eval('#rsSupplier', (sel) => sel.value), mills.id);
  await s.shot('restock-new-supplier');
});

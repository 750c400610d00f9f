// The main store in Chromium against the host's page and a real backend.
// As the owner: register a product with opening stock paid from a capital
// account (it appears in every branch), dispatch from the stock operations
// dialog (the owner's second device sees it without a reload), return some
// through the same dialog reopened by a reload on its tab, restock two
// products in one batch, and read the three moves in the ledger with their
// totals and a balanced reconciliation. As a branch manager: file a
// transfer request and find it under Outgoing. Each step is checked against
// what the server holds, not only what the page says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { signedInPage } from '../support/live-stack.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
// Screenshots for a person to look at (ORVANTA_SHOT_DIR), else a fresh folder.
const OUT = process.env.ORVANTA_SHOT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-central-'));
const WAIT = { timeout: 60000 };

let browser; let page; let second;
let owner; let manager; let ids;
const log = [];

const toast = (p, text) => p.locator('.orv-toast', { hasText: text }).first();

async function appShown(p = page) {
  await p.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role, null, WAIT);
}

/** What the server holds, read as the signed-in owner. */
function facts(names) {
  return page.evaluate(async ({ names, ids }) => {
    const db = window.supabase;
    const central = (await db.from('central_inventory').select('id, name, main_store_stock').in('name', names)).data;
    const linked = (await db.from('inventory').select('branch_id, quantity, central_item_id').in('central_item_id', central.map((c) => c.id))).data;
    const account = (await db.from('capital_accounts').select('balance').eq('id', ids.account).single()).data;
    const moves = (await db.from('stock_movements').select('movement_type, quantity, central_item_id, branch_id').in('central_item_id', central.map((c) => c.id))).data;
    const branches = (await db.from('branches').select('id')).data.map((b) => b.id);
    return { central, linked, balance: Number(account.balance), moves, branches };
  }, { names, ids });
}

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  owner = `central-${stamp}@e2e.orvanta.test`;
  manager = `central-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Central Traders', email: owner });
  await submitSignIn(page, 'owner', owner);
  await appShown();
  ids = await page.evaluate(async ({ manager, pw }) => {
    const made = {};
    for (const [key, name, email] of [['arusha', 'ARUSHA', manager], ['dodoma', 'DODOMA', `x-${manager}`]]) {
      const b = await window.dbBranches.add(window.state.ownerId, { name, location: 'Town', manager: 'Asha', target: 5000, managerEmail: email, branchPassword: pw, currency: 'TZS' });
      made[key] = b.id;
    }
    const { data, error } = await window.supabase.from('capital_accounts').insert({ account_name: 'CRDB Main', account_type: 'bank', balance: 100000 }).select().single();
    if (error) throw new Error(error.message);
    made.account = data.id;
    return made;
  }, { manager, pw: PASSWORD });
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await second?.browser.close();
  await browser?.close();
});

test('the owner registers, dispatches, restocks and reads the ledger; a second device follows', { skip, timeout: 600000 }, async () => {
  second = await signedInPage(APP(), 'owner', owner, PASSWORD);
  await second.page.evaluate(() => window.switchView('central_inventory'));
  await page.evaluate(() => window.switchView('central_inventory'));
  await page.waitForSelector('[data-view="central_inventory"]', WAIT);

  // Register a product with its opening stock, paid from the capital account.
  await page.click('#csAddItem');
  await page.waitForSelector('#centralItemForm', WAIT);
  await page.fill('#ci_name', 'Maize Flour');
  await page.fill('#ci_category', 'Grains');
  await page.fill('#ci_main_store_stock', '50');
  await page.fill('#ci_cost_price', '800');
  await page.fill('#ci_wholesale_price', '1100');
  await page.fill('#ci_retail_price', '1200');
  await page.selectOption('#ci_capital_account_id', ids.account);
  assert.match(await page.textContent('[data-calc="profit"]'), /20,000/);
  await page.click('#centralItemSubmit');
  await toast(page, 'Stock item registered successfully in Central Inventory!').waitFor(WAIT);
  const maizeRow = page.locator('li[data-item-id]', { hasText: 'Maize Flour' });
  await maizeRow.waitFor(WAIT);
  let f = await facts(['Maize Flour']);
  const maize = f.central[0];
  assert.equal(Number(maize.main_store_stock), 50);
  assert.ok(f.branches.includes(ids.arusha) && f.branches.includes(ids.dodoma));
  assert.deepEqual(f.linked.map((l) => [l.branch_id, Number(l.quantity)]).sort(), f.branches.map((b) => [b, 0]).sort(), 'a linked item in every branch');
  assert.equal(f.balance, 100000 - 50 * 800, 'the purchase is drawn from the capital account');
  await page.screenshot({ path: join(OUT, 'central-list.png'), fullPage: true });

  // Dispatch 10 from the row's stock operations dialog.
  await maizeRow.locator('[data-dispatch]').click();
  await page.waitForSelector('#stockOpsDialog', WAIT);
  await page.selectOption('#soDispatchBranch', ids.arusha);
  await page.fill('#soDispatchQty', '10');
  await page.fill('#soDispatchNotes', 'Weekly restock');
  await page.screenshot({ path: join(OUT, 'stock-ops-dialog.png'), fullPage: true });
  await page.click('#soDispatchSubmit');
  await toast(page, 'Stock dispatched successfully!').waitFor(WAIT);
  f = await facts(['Maize Flour']);
  assert.equal(Number(f.central[0].main_store_stock), 40);
  assert.equal(Number(f.linked.find((l) => l.branch_id === ids.arusha).quantity), 10);
  await page.locator('li[data-item-id] [data-stock]', { hasText: '40 / 10' }).waitFor(WAIT);

  // The owner's other device redraws its open list by itself.
  await second.page.locator(`li[data-item-id="${maize.id}"] [data-stock]`, { hasText: '40 / 10' }).waitFor(WAIT);

  // The dialog survives a reload on the tab it showed; a return of 2 from ARUSHA.
  await page.locator('li[data-item-id]', { hasText: 'Maize Flour' }).locator('[data-dispatch]').click();
  await page.waitForSelector('#stockOpsDialog', WAIT);
  await page.click('[data-stock-tab="return"]');
  await page.waitForSelector('#soReturnBranch', WAIT);
  await page.reload();
  await page.waitForSelector('#stockOpsDialog #soReturnBranch', WAIT);
  await page.selectOption('#soReturnBranch', ids.arusha);
  assert.equal(await page.textContent('#soReturnHint'), 'Available in selected branch: 10 units');
  await page.fill('#soReturnQty', '2');
  await page.click('#soReturnSubmit');
  await toast(page, 'Stock returned to Main Store successfully!').waitFor(WAIT);
  f = await facts(['Maize Flour']);
  assert.equal(Number(f.central[0].main_store_stock), 42);
  assert.equal(Number(f.linked.find((l) => l.branch_id === ids.arusha).quantity), 8);

  // A second product, then one restock of both from the selection.
  await page.evaluate(() => window.dbCentralInventory.add({ name: 'Beans 1kg', category: 'Grains', sku: 'BEA-1', main_store_stock: 5, cost_price: 300, retail_price: 450 }));
  await page.evaluate(() => window.switchView('central_inventory'));
  const beansRow = page.locator('li[data-item-id]', { hasText: 'Beans 1kg' });
  await beansRow.waitFor(WAIT);
  await page.locator('li[data-item-id]', { hasText: 'Maize Flour' }).locator('[data-select]').check();
  await beansRow.locator('[data-select]').check();
  await page.click('#csBulkRestock');
  await page.waitForSelector('[data-view="central_restock"] [data-restock-line]', WAIT);
  const lines = page.locator('[data-restock-line]');
  assert.equal(await lines.count(), 2);
  const restockQty = { 'Maize Flour': '20', 'Beans 1kg': '30' };
  for (let i = 0; i < 2; i++) {
    const chosen = await lines.nth(i).locator('[data-line-item] option:checked').textContent();
    const name = Object.keys(restockQty).find((n) => chosen.includes(n));
    await lines.nth(i).locator('[data-line-qty]').fill(restockQty[name]);
  }
  await page.fill('#rsReference', 'INV-42');
  await page.screenshot({ path: join(OUT, 'restock.png'), fullPage: true });
  await page.click('#rsConfirm');
  await toast(page, 'Batch restock completed! Added 50 units across 2 products.').waitFor(WAIT);
  await page.waitForSelector('[data-view="central_inventory"]', WAIT);
  f = await facts(['Maize Flour', 'Beans 1kg']);
  const stock = Object.fromEntries(f.central.map((c) => [c.name, Number(c.main_store_stock)]));
  assert.deepEqual(stock, { 'Maize Flour': 62, 'Beans 1kg': 35 });

  // The catalogue page from the "Healthy" shortcut: both products hold more than their alert level.
  await page.click('[data-shortcut="healthy"]');
  await page.waitForSelector('#centralCataloguePage [data-catalogue-item]', WAIT);
  await page.locator('#ccShowing', { hasText: 'Showing 2 of 2 inventory items' }).waitFor(WAIT);
  await page.selectOption('#ccFilter', 'out_of_stock');
  await page.locator('#ccShowing', { hasText: 'Showing 0 of 0 inventory items' }).waitFor(WAIT);

  // The ledger: the dispatch, the return and the two restocks, with their totals.
  await page.evaluate(() => window.switchView('stock_movements'));
  await page.waitForSelector('#smRows li[data-movement]', WAIT);
  const types = await page.locator('#smRows [data-movement-type]').allTextContents();
  assert.deepEqual(types.filter((x) => x !== 'Purchase').sort(), ['Dispatch', 'Return to Main', 'restock', 'restock']);
  const totals = await page.locator('#smTotals [data-stat]').evaluateAll((cards) => Object.fromEntries(cards.map((c) => [c.dataset.stat, c.querySelector('[data-stat-value]').textContent])));
  assert.equal(totals['Total Dispatched Qty'], '10');
  // opening purchases (50 + 5) and the batch restock of the main store (20 + 30)
  assert.equal(totals['Total Purchased Qty'], '105');
  await page.selectOption('#smType', 'dispatch');
  assert.deepEqual(await page.locator('#smRows [data-movement-qty]').allTextContents(), ['10 units']);
  await page.screenshot({ path: join(OUT, 'ledger.png'), fullPage: true });
  await page.click('[data-ledger-tab="reconciliation"]');
  const recon = page.locator(`#smRecon li[data-recon-item="${maize.id}"] [data-recon-status]`);
  await recon.waitFor(WAIT);
  assert.equal(await recon.textContent(), 'Balanced');
  await page.screenshot({ path: join(OUT, 'reconciliation.png'), fullPage: true });
});

test('the catalogue page selects items and deletes the selection, and only that', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.switchView('central_inventory'));
  const scrap = await page.evaluate(() => window.dbCentralInventory.add({ name: 'Scrap Crate', category: 'Other', sku: 'SCR-1', main_store_stock: 0, cost_price: 1, retail_price: 2 }));
  await page.evaluate(() => window.showCentralInventoryModal('all'));
  await page.waitForSelector('#centralCataloguePage [data-catalogue-item]', WAIT);
  await page.fill('#ccSearch', 'Scrap');
  await page.locator('#ccShowing', { hasText: 'Showing 1 of 1 inventory items' }).waitFor(WAIT);
  assert.equal(await page.isDisabled('#ccBulkDelete'), true, 'nothing selected, nothing to delete');
  await page.check(`[data-catalogue-item="${scrap.id}"] input[data-select]`);
  assert.equal(await page.textContent('#ccSelectedCount'), '1 selected');
  await page.click('#ccBulkDelete');
  await page.getByRole('button', { name: 'Yes, Delete' }).click();
  await page.locator('#ccShowing', { hasText: 'Showing 0 of 0 inventory items' }).waitFor(WAIT);
  const left = await page.evaluate(async () => (await window.supabase.from('central_inventory').select('name, deleted_at')).data);
  assert.deepEqual(left.filter((r) => !r.deleted_at).map((r) => r.name).sort(), ['Beans 1kg', 'Maize Flour']);
  await page.click('.orv-modal-top .orv-back-btn');
});

test('the dispatch hub clamps a staged quantity to the main store and dispatches the batch', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.switchView('central_inventory'));
  await page.click('#csDispatchHubBtn');
  await page.waitForSelector('[data-view="central_dispatch"]', WAIT);
  await page.selectOption('#dhBranch', ids.dodoma);
  await page.waitForSelector(`[data-view="central_dispatch"][data-branch="${ids.dodoma}"] #dhCards li`, WAIT);
  const beans = page.locator('#dhCards li', { hasText: 'Beans 1kg' });
  const input = beans.locator('[data-stage]');
  await input.fill('1,500');
  await input.press('Tab');
  assert.equal(await input.inputValue(), '35', 'staged no more than the main store holds');
  assert.equal(await page.textContent('#dhExecute'), 'Dispatch (35)');
  await page.screenshot({ path: join(OUT, 'dispatch-hub.png'), fullPage: true });
  await page.click('#dhExecute');
  await page.getByRole('button', { name: 'Yes, Dispatch Now' }).click();
  await toast(page, 'Successfully dispatched 1 items! (0 failed)').waitFor(WAIT);
  const f = await facts(['Beans 1kg']);
  assert.equal(Number(f.central[0].main_store_stock), 0);
  assert.equal(Number(f.linked.find((l) => l.branch_id === ids.dodoma).quantity), 35);
  assert.equal(f.moves.filter((m) => m.movement_type === 'dispatch').length, 1);
  await page.evaluate(() => window.switchView('central_inventory'));
});

test('a branch manager files a transfer request and finds it under Outgoing', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
  await submitSignIn(page, 'branch', manager);
  await appShown();
  await page.evaluate(() => window.switchView('stock_transfers'));
  await page.waitForSelector('[data-view="stock_transfers"]', WAIT);
  await page.click('#stRequest');
  await page.waitForSelector('#stockTransferForm', WAIT);
  await page.selectOption('#stTo', ids.dodoma);
  const option = await page.locator('#stItem option', { hasText: 'Maize Flour' }).getAttribute('value');
  await page.selectOption('#stItem', option);
  await page.fill('#stQty', '4');
  await page.fill('#stNotes', 'Rebalancing');
  await page.click('#stSubmit');
  await toast(page, 'Transfer request submitted!').waitFor(WAIT);
  await page.locator('[data-transfer-tab="outgoing"]', { hasText: 'Outgoing (1)' }).waitFor(WAIT);
  const row = page.locator('#stRows li[data-transfer]', { hasText: 'Maize Flour' });
  await row.waitFor(WAIT);
  assert.equal(await row.locator('[data-transfer-status]').textContent(), 'Pending');
  assert.match(await row.textContent(), /ARUSHA → DODOMA/);
  await page.screenshot({ path: join(OUT, 'transfers.png'), fullPage: true });
  const stored = await page.evaluate(async () => (await window.supabase.from('stock_transfers').select('from_branch_id, to_branch_id, quantity, status')).data);
  assert.deepEqual(stored, [{ from_branch_id: ids.arusha, to_branch_id: ids.dodoma, quantity: 4, status: 'pending' }]);
  // A request moves no stock.
  const held = await page.evaluate(async () => (await window.supabase.from('inventory').select('name, quantity').eq('name', 'Maize Flour')).data);
  assert.deepEqual(held.map((r) => Number(r.quantity)), [8]);
});

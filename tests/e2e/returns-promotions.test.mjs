// Customer returns and promotion campaigns in Chromium against the host's
// page and a real backend. Two browsers: the owner's and the branch
// manager's. The manager files a return linked to a sale (a service
// cannot be restocked), withdraws another and files one offline; the owner
// is told at once, approves the linked one in the approval queue and the
// branch's stock rises by the returned units; the owner creates, pauses and
// resumes a campaign for all branches. Screenshots land in ORVANTA_SHOT_DIR
// when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { ownerWithBranches, signInAs } from '../support/stock-setup.mjs';
import { waitJoined } from '../support/live-stack.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs the stack of scripts/stack.sh' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const SHOTS = process.env.ORVANTA_SHOT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-returns-'));

const log = [];
let ownerBrowser; let managerBrowser;
let owner; let manager;
const ids = {};

const toast = (page, text) => page.locator('.orv-toast', { hasText: text }).first();
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
const show = (page, view) => page.evaluate((v) => window.switchView(v), view);

/** Rows as the signed-in user of `page` reads them through the page's own client. */
function rows(page, table, column, value, select = '*') {
  return page.evaluate(async ({ table, column, value, select }) => {
    const { data, error } = await window.supabase.from(table).select(select).eq(column, value);
    if (error) throw new Error(error.message);
    return data;
  }, { table, column, value, select });
}

/** Waits until the server's row answers `ok` (the procedure's effect, not a redraw). */
async function serverRow(page, table, id, ok, what) {
  for (const until = Date.now() + 30000; Date.now() < until;) {
    const [row] = await rows(page, table, 'id', id);
    if (ok(row)) return row;
    await page.waitForTimeout(100);
  }
  throw new Error(`${what}: not seen on the server within 30 s`);
}

async function chooseItem(page, label) {
  await page.click('#trigger-retItem');
  await page.locator(`[data-option-for="retItem"][data-label="${label}"]`).click();
}

before(async () => {
  if (skip) return;
  ownerBrowser = await launchBrowser();
  owner = await loggedPage(ownerBrowser, log);
  await owner.goto(APP());
  await owner.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const made = await ownerWithBranches(owner, { stamp: `ret${stamp}`, business: 'Return Traders', branches: [{ key: 'a', name: 'RIVERSIDE', preferences: {} }] });
  ids.branch = made.branchIds.a;
  // the branch's stock: a kettle (3 units, one of them sold) and a repair service
  Object.assign(ids, await owner.evaluate(async (branch) => {
    const kettle = await window.supabase.rpc('create_branch_item', { p_branch_id: branch, p_name: 'Kettle', p_price: 5000, p_cost_price: 3000, p_quantity: 3 });
    const repair = await window.supabase.rpc('create_branch_item', { p_branch_id: branch, p_name: 'Repair', p_price: 2000, p_item_type: 'service' });
    const sale = await window.supabase.rpc('create_sale', {
      p_branch_id: branch, p_customer: 'Neema', p_items: '1x Kettle', p_amount: 5000, p_payment: 'cash',
      p_product_id: kettle.data?.id, p_qty: 1, p_price_type: 'retail', p_client_tx_id: crypto.randomUUID(),
    });
    for (const r of [kettle, repair, sale]) if (r.error) throw new Error(r.error.message);
    return { kettle: kettle.data.id, sale: sale.data.id };
  }, ids.branch));
  await waitJoined(owner);
  managerBrowser = await launchBrowser();
  manager = await loggedPage(managerBrowser, log);
  await manager.goto(APP());
  await manager.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await signInAs(manager, 'branch', made.managers.a);
  await waitJoined(manager);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  if (process.env.ORVANTA_SHOT_DIR) {
    writeFileSync(join(SHOTS, 'returns-console.txt'), log.join('\n'));
    for (const [page, name] of [[owner, 'returns-last-owner'], [manager, 'returns-last-manager']]) await page?.screenshot({ path: join(SHOTS, `${name}.png`) }).catch(() => {});
  }
  await managerBrowser?.close();
  await ownerBrowser?.close();
});

test('a branch manager files a return linked to a sale and the owner is told at once', { skip, timeout: 180000 }, async () => {
  await show(manager, 'returns');
  await manager.locator('[data-view="returns"]', { hasText: 'No returns yet' }).waitFor();
  await manager.click('#newReturnBtn');
  await manager.waitForSelector('#newReturnForm');
  // a service cannot go back on a shelf
  await chooseItem(manager, 'Repair (Service)');
  assert.equal(await manager.isChecked('#retRestock'), false);
  assert.equal(await manager.isDisabled('#retRestock'), true);
  await manager.locator('#retServiceNote').waitFor({ state: 'visible' });
  await chooseItem(manager, 'Kettle');
  assert.equal(await manager.isChecked('#retRestock'), true);
  const saleOption = await manager.locator(`#retSale option[value="${ids.sale}"]`).textContent();
  assert.match(saleOption, /— .*5,000/);
  await manager.selectOption('#retSale', ids.sale);
  await manager.fill('#retQty', '2');
  // no refund: refused on the page, nothing sent
  await manager.click('#retSubmit');
  await toast(manager, 'Item name and refund amount are required').waitFor();
  await manager.fill('#retRefund', '10000');
  await manager.click('#retSubmit');
  await toast(manager, 'Return submitted for approval!').waitFor();
  await toast(owner, 'Customer return submitted: Kettle (defective)').waitFor({ timeout: 20000 });
  const [filed] = await rows(manager, 'product_returns', 'sale_id', ids.sale);
  assert.equal(filed.status, 'pending');
  assert.equal(filed.restock, true);
  assert.equal(Number(filed.quantity), 2);
  assert.equal(filed.item_type, 'product');
  ids.return = filed.id;
  await manager.locator(`[data-return-id="${filed.id}"] [data-return-status]`, { hasText: 'pending' }).waitFor();
  await shot(manager, 'returns-branch-filed');

  // a second one, withdrawn while pending
  await manager.click('#newReturnBtn');
  await manager.waitForSelector('#newReturnForm');
  await chooseItem(manager, 'Kettle');
  await manager.fill('#retRefund', '500');
  await manager.click('#retSubmit');
  await toast(manager, 'Return submitted for approval!').waitFor();
  const second = manager.locator('[data-return-id]', { has: manager.locator('[data-refund]', { hasText: '500' }) }).first();
  const secondId = await second.getAttribute('data-return-id');
  await second.locator('[data-cancel-return]').click();
  await manager.locator('#modalContent [data-dialog-action="ok"]').click();
  await toast(manager, 'Return cancelled').waitFor();
  assert.deepEqual(await rows(manager, 'product_returns', 'id', secondId), []);
});

test('a return filed offline is kept, then sent once under the id it was filed with', { skip, timeout: 120000 }, async () => {
  await show(manager, 'returns');
  await manager.waitForSelector('#newReturnBtn');
  await manager.click('#newReturnBtn');
  await manager.waitForSelector('#newReturnForm');
  await chooseItem(manager, 'Kettle');
  await manager.fill('#retRefund', '700');
  await managerBrowser.context.setOffline(true);
  await manager.click('#retSubmit');
  await toast(manager, 'Return saved offline').waitFor();
  const local = await manager.evaluate(async () => (await window.getLocalItems('product_returns'))
    .filter((r) => r.sync_status === 'PENDING' && Number(r.return_amount) === 700));
  assert.equal(local.length, 1);
  await managerBrowser.context.setOffline(false);
  await manager.evaluate(() => window.dispatchEvent(new Event('online')));
  const sent = await serverRow(manager, 'product_returns', local[0].id, (r) => r, 'the queued return');
  assert.equal(sent.status, 'pending');
  assert.equal((await rows(manager, 'product_returns', 'return_amount', 700)).length, 1);
});

test('the owner approves the return in the approval queue and the branch stock rises by its units', { skip, timeout: 180000 }, async () => {
  const before = (await rows(owner, 'inventory', 'id', ids.kettle))[0];
  assert.equal(Number(before.quantity), 2);
  await show(owner, 'requests');
  const card = owner.locator(`#ownerReturnList [data-return-id="${ids.return}"]`);
  await card.waitFor();
  await shot(owner, 'returns-owner-queue');
  await card.locator('[data-approve-return]').click();
  await owner.getByRole('button', { name: 'Approve', exact: true }).last().click();
  await toast(owner, 'Return approved').waitFor();
  await serverRow(owner, 'product_returns', ids.return, (r) => r?.status === 'approved', 'the approval');
  const after = (await rows(owner, 'inventory', 'id', ids.kettle))[0];
  assert.equal(Number(after.quantity), 4, 'the two returned units are back on the shelf');
  const moves = await rows(owner, 'stock_movements', 'item_id', ids.kettle, 'movement_type, quantity');
  assert.deepEqual(moves.filter((m) => m.movement_type === 'return').map((m) => Number(m.quantity)), [2]);
  // the branch's list shows the decision, its refund counted as refunded
  await show(manager, 'returns');
  await manager.locator(`[data-return-id="${ids.return}"] [data-return-status]`, { hasText: 'approved' }).waitFor({ timeout: 20000 });
  assert.equal(await manager.locator(`[data-return-id="${ids.return}"] [data-cancel-return]`).count(), 0);
  await manager.locator('[data-stat="Total Refunded"] [data-stat-value]', { hasText: '10,000' }).waitFor();
  await shot(manager, 'returns-branch-decided');
});

test('the owner creates, pauses and resumes a promotion for all branches', { skip, timeout: 120000 }, async () => {
  await show(owner, 'promotions');
  await owner.locator('[data-view="promotions"]', { hasText: 'No active promotions' }).waitFor();
  await owner.click('#createPromotionBtn');
  await owner.waitForSelector('#addPromotionForm');
  await owner.fill('#promoName', 'Weekend 15%');
  await owner.fill('#promoValue', '150');
  await owner.click('#promoSubmit');
  await toast(owner, 'A percentage discount lies above 0 and at most 100').waitFor();
  await owner.fill('#promoValue', '15');
  await owner.click('#promoSubmit');
  await toast(owner, 'Promotion campaign successfully created!').waitFor();
  const [made] = await rows(owner, 'promotions', 'name', 'Weekend 15%');
  assert.equal(made.branch_id, null);
  assert.equal(made.min_amount, null);
  assert.equal(made.is_active, true);
  const promo = owner.locator(`[data-promotion-id="${made.id}"]`);
  await promo.locator('[data-deal]', { hasText: '15% OFF' }).waitFor();
  await owner.locator('[data-live-count="1"]').waitFor();
  await promo.locator('[data-toggle-promotion]', { hasText: 'Pause Campaign' }).click();
  await toast(owner, 'Promotion paused').waitFor();
  await serverRow(owner, 'promotions', made.id, (r) => r?.is_active === false, 'the pause');
  await owner.locator(`[data-promotion-id="${made.id}"][data-state="paused"]`).waitFor();
  await owner.locator('[data-live-count="0"]').waitFor();
  await shot(owner, 'promotions-paused');
  await owner.locator(`[data-promotion-id="${made.id}"] [data-toggle-promotion]`, { hasText: 'Activate Campaign' }).click();
  await toast(owner, 'Promotion activated!').waitFor();
  await serverRow(owner, 'promotions', made.id, (r) => r?.is_active === true, 'the resumption');
  await owner.locator(`[data-promotion-id="${made.id}"][data-state="active"]`).waitFor();
  // the branch manager reads it as a campaign of the business
  assert.equal((await rows(manager, 'promotions', 'id', made.id)).length, 1);
});

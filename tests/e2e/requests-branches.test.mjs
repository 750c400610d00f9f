// Branch management and the approval channel in Chromium against the host's
// page and a real backend. The owner creates a branch with its manager and
// sets its allowlist; the manager signs in on the branch tab, sees only that
// branch, and what it may not do itself goes to the owner as requests; the
// owner approves (a sale, recorded exactly once under the branch's client
// id; a stock addition with its quantity and purchase record) or rejects
// (the reason reaches the branch); password reset works for the owner and is
// refused for another owner; deleting the branch removes its data and its
// manager's sign-in. Screenshots land in ORVANTA_SHOT_DIR when it is set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { axeFindings } from '../support/page-session.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !DATA_DIR || !BACKEND ? 'needs the stack of scripts/stack.sh' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const SHOTS = process.env.ORVANTA_SHOT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-branches-'));
const NEW_PASSWORD = 'Fresh-pass-7';

let browser;
let page;
const log = [];
const who = {};
const ids = {};

const toast = (text) => page.locator('.orv-toast', { hasText: text }).first();
// The approval's own answer is on the server once the request's row is no
// longer pending; only then do its effects (the sale, the stock) count. A
// redraw of the list is no such sign: it happens on any refresh.
async function decided(id) {
  for (const until = Date.now() + 30000; Date.now() < until;) {
    const [row] = await rows('requests', 'id', id, 'status');
    if (row && row.status !== 'pending') return row.status;
    await page.waitForTimeout(100);
  }
  throw new Error(`request ${id} still pending after 30 s`);
}
const shot = (name) => page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });

function nodeClient() {
  const keys = JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8'));
  return createClient(BACKEND, keys.anon_key, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
}

function appShown() {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role,
    null, { timeout: 30000 });
}

async function signInAs(tab, email, password = PASSWORD) {
  await submitSignIn(page, tab, email, password);
  await appShown();
}

async function signOut() {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}


async function show(view) {
  await page.evaluate((v) => window.switchView(v), view);
}

/** Rows as the signed-in user reads them through the page's own client. */
function rows(table, column, value, select = '*') {
  return page.evaluate(async ({ table, column, value, select }) => {
    const { data, error } = await window.supabase.from(table).select(select).eq(column, value);
    if (error) throw new Error(error.message);
    return data;
  }, { table, column, value, select });
}

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `rb-${stamp}@e2e.orvanta.test`;
  who.manager = `rb-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Branch Traders', email: who.owner });
  await signInAs('owner', who.owner);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

test('the owner creates a branch with its manager, sets its allowlist and restocks an item', { skip, timeout: 300000 }, async () => {
  await show('branches');
  await page.click('#addBranchBtn');
  await page.waitForSelector('#addBranchForm');
  await page.fill('#brName', 'westside');
  assert.equal(await page.inputValue('#brName'), 'WESTSIDE', 'the name is typed in upper case');
  await page.fill('#brLocation', '12 Market St');
  await page.fill('#brManager', 'Asha');
  await page.fill('#brEmail', who.manager);
  await page.fill('#brPassword', PASSWORD);
  await page.fill('#brTarget', '15000');
  await page.click('#addBranchSubmit');
  await toast('Branch added successfully!').waitFor();
  await page.waitForSelector('[data-branch-details] [data-card]', { timeout: 30000 });
  const [branch] = (await page.evaluate(() => window.supabase.from('branches').select('*').eq('name', 'WESTSIDE'))).data;
  assert.ok(branch.manager_id, 'the server made the manager account with the branch');
  assert.equal(branch.manager_email, who.manager);
  ids.branch = branch.id;

  // A second branch with its own item, which the manager must never see.
  const other = await page.evaluate(async () => {
    const b = await window.dbBranches.add(window.state.ownerId, { name: 'EASTSIDE', target: 1000, currency: 'KES' });
    await window.dbInventory.add(b.id, { name: 'Tea', sku: 'TEA-1', quantity: 3, retail_price: 50 });
    return b.id;
  });
  ids.other = other;

  // Recording sales needs the owner's approval from now on.
  await page.click('[data-bd-action="allowlist"]');
  await page.waitForSelector('#branchPrefsForm');
  const sales = page.locator('#branchPrefsForm input[name="sales_add"]');
  assert.equal(await sales.isChecked(), true, 'a new branch may record sales');
  await sales.uncheck();
  await page.click('#savePrefsBtn');
  await toast('Branch preferences saved!').waitFor();
  const [prefs] = await rows('branches', 'id', ids.branch, 'preferences');
  assert.deepEqual(prefs.preferences, { inventory_add: false, inventory_update: false, expenses_add: false, sales_add: false, customers_add: false });

  // An item with 7 units, quick-restocked by 5 from the details page.
  ids.soap = (await page.evaluate((b) => window.dbInventory.add(b, { name: 'Soap', sku: 'SOAP-001', quantity: 7, retail_price: 1000, cost_price: 600 }), ids.branch)).id;
  await page.evaluate((id) => window.openDetailsModal('branch', id), ids.branch);
  await page.waitForSelector(`[data-branch-details] [data-item-id="${ids.soap}"]`, { timeout: 30000 });
  await page.fill(`[data-restock-input="${ids.soap}"]`, '5');
  await page.click(`[data-restock-apply="${ids.soap}"]`);
  await toast('Restocked Soap! Added +5 units (Total: 12).').waitFor();
  const moves = await rows('stock_movements', 'item_id', ids.soap, 'movement_type, previous_quantity, new_quantity, reference_no');
  const restock = moves.find((m) => m.movement_type === 'restock' && Number(m.new_quantity) === 12);
  assert.equal(Number(restock.previous_quantity), 7);
  assert.match(restock.reference_no, /^BRANCH-RESTOCK-\d{6}$/);
  await shot('branch-details');
  assert.deepEqual(await axeFindings(page, '#mainContent'), [], 'the details page');
});

test('the manager signs in on the branch tab, sees only its branch, and sends requests', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('branch', who.manager);
  const seen = await page.evaluate(() => ({ role: window.state.role, branchId: window.state.branchId }));
  assert.deepEqual(seen, { role: 'branch', branchId: ids.branch });
  await show('inventory');
  await page.locator('#mainContent', { hasText: 'Soap' }).first().waitFor({ timeout: 30000 });
  assert.equal(await page.locator('#mainContent', { hasText: 'Tea' }).count(), 0, 'the other branch\'s stock is not shown');

  // A sale without the right to record sales becomes a request.
  await show('sales');
  await page.getByRole('button', { name: /New Sale/ }).first().click();
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
  assert.equal(await page.textContent('.orv-modal-title'), 'Request Sale Approval');
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await page.focus('#cartBarcode');
  await page.keyboard.type('SOAP-001', { delay: 4 });
  await page.keyboard.press('Enter');
  await page.locator('[data-cart-line]').first().waitFor();
  await page.fill('#saleCustomer', 'Juma');
  await page.focus('#saleSubmit');
  await page.keyboard.press('Enter');
  await toast('Sale submitted for owner approval!').waitFor({ timeout: 30000 });

  // A new stock item (the branch may not add stock itself) and a free request.
  await page.evaluate((branchId) => window.dbRequests.add({
    branch_id: branchId, type: 'inventory_add', subject: 'New Stock Request: Rice', message: 'Requesting to add 24 units of Rice.',
    metadata: { name: 'Rice', sku: 'RICE-5', category: 'Groceries', price: 9000, quantity: 24, min_threshold: 4, cost_price: 7000, supplier: 'Mills Ltd' },
  }), ids.branch);
  await show('requests');
  await page.click('#branchReqNew');
  await page.waitForSelector('#requestAttentionForm');
  await page.fill('#requestAttentionForm input[name="subject"]', 'Paint the shop front');
  await page.fill('#requestAttentionForm textarea[name="message"]', 'The sign is fading.');
  await page.getByRole('button', { name: 'Request Approval' }).click();
  await toast('Approval request sent successfully!').waitFor();
  await page.waitForSelector('#branchReqList [data-request-id]');
  assert.equal(await page.locator('#branchReqList [data-request-id]').count(), 3);
  await shot('branch-requests');
  assert.deepEqual(await axeFindings(page, '#mainContent'), [], 'the branch\'s requests');
});

test('the owner approves once, records what was asked, and rejects with a reason', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('owner', who.owner);
  // the sidebar tells an owner who signs in later that requests wait
  await page.locator('#approvalBadge', { hasText: '3' }).waitFor({ timeout: 15000 });
  await show('requests');
  await page.waitForSelector('#ownerReqList [data-request-id]', { timeout: 30000 });
  assert.equal(await page.locator('#ownerReqList [data-request-id]').count(), 3, 'the default filter lists the pending requests');
  await shot('owner-requests');
  assert.deepEqual(await axeFindings(page, '#mainContent'), [], 'the owner\'s requests');
  const requests = await rows('requests', 'branch_id', ids.branch);
  const byType = Object.fromEntries(requests.map((r) => [r.type, r]));
  const saleTx = byType.sales_add.metadata.client_tx_id;

  await page.click(`[data-approve="${byType.sales_add.id}"]`);
  await page.getByRole('button', { name: 'Approve', exact: true }).last().click();
  await toast('Request approved successfully!').waitFor();
  await decided(byType.sales_add.id);
  const sales = await rows('sales', 'branch_id', ids.branch);
  assert.equal(sales.length, 1);
  assert.equal(sales[0].client_tx_id, saleTx, 'the sale keeps the branch\'s client transaction id');
  // A second approval (another device, a late click) does nothing.
  const again = await page.evaluate((id) => window.dbRequests.approve(id), byType.sales_add.id);
  assert.equal(again.performed, false);
  assert.equal((await rows('sales', 'branch_id', ids.branch)).length, 1);
  const [soap] = await rows('inventory', 'id', ids.soap, 'quantity');
  assert.equal(Number(soap.quantity), 11, 'the approved sale took its unit once');

  // the card shows what approval makes: the units and prices of the metadata
  const lines = await page.textContent(`[data-request-id="${byType.inventory_add.id}"] [data-approval-lines]`);
  assert.match(lines, /Rice.*24/);
  await page.click(`[data-approve="${byType.inventory_add.id}"]`);
  await page.getByRole('button', { name: 'Approve', exact: true }).last().click();
  await decided(byType.inventory_add.id);
  const rice = (await rows('inventory', 'branch_id', ids.branch)).find((i) => i.name === 'Rice');
  assert.equal(Number(rice.quantity), 24);
  const [purchase] = await rows('inventory_purchases', 'request_id', byType.inventory_add.id);
  assert.equal(purchase.inventory_id, rice.id);
  assert.equal(Number(purchase.quantity), 24);
  assert.equal(purchase.supplier_info, 'Mills Ltd');

  await page.click(`[data-reject="${byType.general.id}"]`);
  await page.fill('.orv-dialog-field input', 'Out of budget this month');
  await page.getByRole('button', { name: 'Save', exact: true }).last().click();
  await toast('Request rejected successfully!').waitFor();
  await decided(byType.general.id);
  const [general] = await rows('requests', 'id', byType.general.id, 'status, admin_response');
  assert.deepEqual(general, { status: 'rejected', admin_response: 'Out of budget this month' });
});

test('the owner resets the manager\'s password; another owner cannot', { skip, timeout: 300000 }, async () => {
  const stranger = nodeClient();
  const signed = await stranger.auth.signUp({ email: `rb-x-${stamp}@e2e.orvanta.test`, password: PASSWORD });
  assert.equal(signed.error, null);
  const [branch] = await rows('branches', 'id', ids.branch, 'manager_id');
  const refused = await stranger.rpc('reset_branch_manager_password', { mgr_id: branch.manager_id, new_password: 'Taken-over-1' });
  assert.match(refused.error?.message ?? '', /unauthorized/);

  await show('branches');
  await page.evaluate((id) => window.openDetailsModal('branch', id), ids.branch);
  await page.waitForSelector('[data-branch-details] [data-card]', { timeout: 30000 });
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.waitForSelector('#editBranchForm');
  await page.click('[data-reset-password]');
  await page.waitForSelector('#resetManagerForm');
  await page.fill('#rmPassword', NEW_PASSWORD);
  await page.fill('#rmConfirm', NEW_PASSWORD);
  await page.getByRole('button', { name: 'Reset Password' }).click();
  await toast('Manager password for WESTSIDE reset successfully!').waitFor();
});

test('saved branch settings show on its details page, and a branch made just before a reload is listed', { skip, timeout: 300000 }, async () => {
  await show('branches');
  await page.evaluate((id) => window.openDetailsModal('branch', id), ids.other);
  await page.waitForSelector(`[data-branch-details="${ids.other}"] [data-card]`, { timeout: 30000 });
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.waitForSelector('#editBranchForm');
  await page.fill('#ebName', 'EASTGATE');
  await page.fill('#ebTarget', '2500');
  await page.click('button[form="editBranchForm"]');
  await toast('Branch updated successfully!').waitFor();
  await page.locator('#mainContent .orv-modal-title', { hasText: 'EASTGATE' }).waitFor({ timeout: 15000 });
  await page.locator(`[data-branch-details="${ids.other}"]`, { hasText: '2,500' }).waitFor({ timeout: 15000 });

  await show('branches');
  await page.locator('[data-view="branches"]', { hasText: 'EASTGATE' }).waitFor({ timeout: 15000 });
  const made = await page.evaluate(() => window.dbBranches.add(window.state.ownerId, { name: 'NORTHSIDE', target: 1000, currency: 'KES' }));
  await page.reload();
  await page.waitForFunction(() => typeof window.switchView === 'function' && !!window.state?.ownerId, null, { timeout: 60000 });
  await show('branches');
  await page.locator('[data-view="branches"]', { hasText: 'NORTHSIDE' }).waitFor({ timeout: 15000 });
  assert.ok(made.id);
});

test('the branch reads the owner\'s reason under its new password', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('branch', who.manager, NEW_PASSWORD);
  await show('requests');
  const rejected = page.locator('#branchReqList [data-status="rejected"]');
  await rejected.waitFor({ timeout: 30000 });
  assert.equal(await rejected.locator('[data-admin-response]').textContent().then((s) => s.includes('Out of budget this month')), true);
  assert.equal(await rejected.locator('[data-cancel-request]').count(), 0, 'a decided request offers no cancel');
  assert.equal(await page.locator('#branchReqList [data-status="approved"]').count(), 2);
});

test('deleting the branch removes its data and its manager can no longer sign in', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('owner', who.owner);
  await show('branches');
  await page.evaluate((id) => window.openDetailsModal('branch', id), ids.branch);
  await page.waitForSelector('[data-branch-details] [data-card]', { timeout: 30000 });
  await page.click('[data-bd-action="delete"]');
  const ok = page.locator('#modalContent [data-dialog-action="ok"]');
  await page.locator('.orv-dialog-field input').fill('westside');
  assert.equal(await ok.isDisabled(), true, 'the name must be typed exactly, case included');
  await page.locator('.orv-dialog-field input').fill('WESTSIDE');
  await ok.click();
  await toast('Branch "WESTSIDE" deleted successfully.').waitFor({ timeout: 30000 });
  for (const table of ['branches', 'inventory', 'sales', 'requests']) {
    const left = await rows(table, table === 'branches' ? 'id' : 'branch_id', ids.branch, 'id');
    assert.equal(left.length, 0, `${table} rows remain`);
  }
  assert.equal((await rows('inventory', 'branch_id', ids.other, 'id')).length, 1, 'the other branch keeps its stock');
  const late = await nodeClient().auth.signInWithPassword({ email: who.manager, password: NEW_PASSWORD });
  assert.ok(late.error, 'the manager account is gone');
  await shot('branches-after-delete');
});

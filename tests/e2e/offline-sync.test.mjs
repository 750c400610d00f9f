// Sales recorded without a connection, in Chromium against the host's page and
// a real backend, as a branch manager: nothing recorded offline is lost, and
// nothing is recorded twice, also across a reload and when the server's
// answer to a committed sale never reaches the page.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const STOCK = 500;

let backendUrl;
before(() => {
  if (skip) return;
  backendUrl = JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8')).url;
});

function appShown(page) {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && window.state?.role, null, { timeout: 30000 });
}

async function signIn(page, tab, email) {
  await submitSignIn(page, tab, email);
  await appShown(page);
}

/** An owner with one branch of three stocked items; the page ends signed in as that branch's manager. */
async function branchManagerPage(t, name) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const log = [];
  const page = await loggedPage(browser, log);
  t.after(() => { if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n')); });
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const ownerEmail = `${name}-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: `${name} Traders`, email: ownerEmail });
  await signIn(page, 'owner', ownerEmail);
  const managerEmail = `${name}-mgr-${stamp}@e2e.orvanta.test`;
  const setup = await page.evaluate(async ({ managerEmail, pw, stock }) => {
    const branch = await window.dbBranches.add(window.state.ownerId, {
      name: 'DOWNTOWN', location: 'Town', manager: 'Asha', target: 5000, managerEmail, branchPassword: pw, currency: 'KES',
    });
    const { data, error } = await window.supabase.from('inventory').insert(['Soap', 'Rice', 'Oil'].map((n, i) => ({
      branch_id: branch.id, name: n, quantity: stock, price: 100 * (i + 1), retail_price: 100 * (i + 1), cost_price: 50 * (i + 1),
    }))).select();
    if (error) throw new Error(error.message);
    // The branch may also add customers itself (the reconciliation test writes some).
    const { data: b } = await window.supabase.from('branches').select('preferences').eq('id', branch.id).single();
    const up = await window.supabase.from('branches').update({ preferences: { ...(b?.preferences ?? {}), customers_add: true } }).eq('id', branch.id);
    if (up.error) throw new Error(up.error.message);
    return { branchId: branch.id, items: Object.fromEntries(data.map((r) => [r.name, r.id])) };
  }, { managerEmail, pw: PASSWORD, stock: STOCK });
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
  await signIn(page, 'branch', managerEmail);
  assert.equal(await page.evaluate(() => window.state.role), 'branch');
  // The branch's items in the local cache, as any view would have left them. A
  // reconciliation already running (the one sign-in starts) answers null, so
  // ask again until one of ours has run to its end.
  await page.evaluate(async () => {
    for (let i = 0; i < 300; i++) {
      if (await window.syncManager.reconcile(true, 'test')) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error('no reconciliation could start');
  });
  return { page, browser, ...setup };
}

// Sale i of the run: every third a basket of three lines, the others one item.
function draftFor(i, items) {
  if (i % 3 === 0) {
    return {
      customer: `Basket ${i}`, items: '2x Soap, 1x Rice, 3x Oil', amount: 200 + 200 + 900, payment: 'cash',
      productId: items.Soap, qty: 6, price_type: 'retail', item_type: 'product',
      cart_items: [
        { product_id: items.Soap, name: 'Soap', qty: 2, unit_price: 100, subtotal: 200, item_type: 'product', price_type: 'retail' },
        { product_id: items.Rice, name: 'Rice', qty: 1, unit_price: 200, subtotal: 200, item_type: 'product', price_type: 'retail' },
        { product_id: items.Oil, name: 'Oil', qty: 3, unit_price: 300, subtotal: 900, item_type: 'product', price_type: 'retail' },
      ],
    };
  }
  return { customer: `Single ${i}`, items: '1x Rice', amount: 200, payment: 'mobile', productId: items.Rice, qty: 1, price_type: 'retail', item_type: 'product' };
}

function expectedStock(indices) {
  const taken = { Soap: 0, Rice: 0, Oil: 0 };
  for (const i of indices) {
    if (i % 3 === 0) { taken.Soap += 2; taken.Rice += 1; taken.Oil += 3; } else taken.Rice += 1;
  }
  return Object.fromEntries(Object.entries(taken).map(([k, v]) => [k, STOCK - v]));
}

async function record(page, drafts) {
  return page.evaluate(async (list) => {
    const out = [];
    for (const d of list) {
      const r = await window.recordSale(d);
      out.push({ queued: r.queued, id: r.queued ? r.record.client_tx_id : r.sale.id });
    }
    return out;
  }, drafts);
}

async function serverFacts(page, branchId, items) {
  return page.evaluate(async ({ branchId, items }) => {
    const sales = (await window.supabase.from('sales').select('id, client_tx_id, customer').eq('branch_id', branchId)).data;
    const inv = (await window.supabase.from('inventory').select('id, name, quantity').eq('branch_id', branchId)).data;
    const moves = (await window.supabase.from('stock_movements').select('id, item_id, quantity, movement_type').eq('branch_id', branchId).eq('movement_type', 'sale')).data;
    return {
      sales,
      stock: Object.fromEntries(inv.map((r) => [r.name, Number(r.quantity)])),
      moves: moves.length,
      queue: window.getOfflineQueue().length,
      waitingBadge: document.getElementById('syncStatusBadge')?.dataset.waitingSales,
    };
  }, { branchId, items });
}

async function waitQueueEmpty(page, ms = 120000) {
  await page.waitForFunction(() => window.getOfflineQueue().length === 0, null, { timeout: ms, polling: 500 });
}

// The backend cut off while the device still believes it is online.
async function blockBackend(context) {
  const handler = (route) => route.abort('connectionrefused');
  await context.route(`${backendUrl}/**`, handler);
  return () => context.unroute(`${backendUrl}/**`, handler);
}

test('twenty sales recorded offline, with a reload in the middle, reach the server exactly once each', { skip, timeout: 300000 }, async (t) => {
  const { page, browser, branchId, items } = await branchManagerPage(t, 'offline');
  const { context } = browser;

  // First half: the device knows it is offline; the sales go straight to the queue.
  await context.setOffline(true);
  const first = await record(page, Array.from({ length: 10 }, (_, i) => draftFor(i, items)));
  assert.ok(first.every((r) => r.queued), 'offline sales are queued');
  const cached = await page.evaluate((id) => window.getLocalItems('inventory', (r) => r.id === id), items.Oil);
  assert.equal(cached[0].quantity, STOCK - 3 * 4, 'the cached stock follows the queued baskets');

  // A reload in the middle: the page comes back (from its host) while the backend stays out of reach.
  const unblock = await blockBackend(context);
  await context.setOffline(false);
  await page.reload();
  await appShown(page);
  assert.equal(await page.evaluate(() => window.getOfflineQueue().length), 10, 'the queue survives the reload');

  // Second half: the device thinks it is online, but every attempt fails to reach the server.
  const second = await record(page, Array.from({ length: 10 }, (_, i) => draftFor(i + 10, items)));
  assert.ok(second.every((r) => r.queued), 'sales the server could not be reached for are queued');
  await page.waitForFunction(() => document.getElementById('syncStatusBadge')?.dataset.waitingSales === '20', null, { timeout: 10000 });
  const waiting = await page.evaluate(() => window.getOfflineQueue());
  assert.equal(waiting.length, 20);
  assert.ok(waiting.every((r) => r.attempt_count === 0), 'failures to reach the server are not attempts');

  // Back online for real.
  await unblock();
  await context.setOffline(true);
  await context.setOffline(false);
  await waitQueueEmpty(page);
  // The completion notice names how many sales went out.
  await page.getByText(/\(\d+ sales\)/).first().waitFor({ state: 'visible', timeout: 20000 });
  await page.waitForFunction(() => document.getElementById('syncStatusBadge')?.dataset.waitingSales === '0', null, { timeout: 10000 });

  const facts = await serverFacts(page, branchId, items);
  const ids = [...first, ...second].map((r) => r.id);
  assert.equal(facts.sales.length, 20, 'exactly twenty sales on the server');
  assert.deepEqual(facts.sales.map((s) => s.id).sort(), [...ids].sort(), 'each under the id it was first given');
  assert.deepEqual(facts.stock, expectedStock(Array.from({ length: 20 }, (_, i) => i)), 'stock lowered once per line');
  const lines = Array.from({ length: 20 }, (_, i) => (i % 3 === 0 ? 3 : 1)).reduce((a, b) => a + b, 0);
  assert.equal(facts.moves, lines, 'one stock movement per sold line');
  assert.equal(facts.queue, 0);
  const local = await page.evaluate((b) => window.getLocalItems('sales', (r) => r.branch_id === b), branchId);
  assert.deepEqual(local.map((r) => r.id).sort(), [...ids].sort(), 'one local copy per sale, under its id');
  // Confirmed by the replay (SYNCED) or already replaced by the server's copy from reconciliation.
  assert.deepEqual(local.filter((r) => r.sync_status && r.sync_status !== 'SYNCED'), []);
});

test('a sale the server committed but whose answer was lost, twice, is still one sale', { skip, timeout: 300000 }, async (t) => {
  const { page, browser, branchId, items } = await branchManagerPage(t, 'lost');
  const { context } = browser;
  // The request reaches the server and commits; the page never hears back.
  let swallowed = 0;
  const swallow = async (route) => {
    if (swallowed >= 2) { await route.continue(); return; }
    swallowed++;
    await route.fetch();
    await route.abort('connectionreset');
  };
  await context.route('**/rest/v1/rpc/create_sale', swallow);

  const [sale] = await record(page, [draftFor(0, items)]);
  assert.equal(sale.queued, true, 'a lost answer sends the sale to the queue under its id');
  assert.equal(swallowed, 1);
  let facts = await serverFacts(page, branchId, items);
  assert.deepEqual(facts.sales.map((s) => s.id), [sale.id], 'the server already has it');

  // The first replay loses its answer too; the next one is told the sale exists.
  for (let run = 0; run < 5 && await page.evaluate(() => window.getOfflineQueue().length); run++) {
    await page.evaluate(() => window.syncAllOfflineData());
  }
  await waitQueueEmpty(page, 20000);
  assert.equal(swallowed, 2, 'both lost answers happened');

  facts = await serverFacts(page, branchId, items);
  assert.deepEqual(facts.sales.map((s) => s.id), [sale.id], 'one sale');
  assert.deepEqual(facts.stock, expectedStock([0]), 'its stock taken once');
  assert.equal(facts.moves, 3);
});

test('reconciliation brings rows made elsewhere, changes and deletions into the cache', { skip, timeout: 300000 }, async (t) => {
  const { page, branchId, items } = await branchManagerPage(t, 'recon');
  // Another device of the branch: rows written straight to the server, past this page's cache.
  const made = await page.evaluate(async ({ branchId, items }) => {
    const db = window.supabase;
    const { data: keep } = await db.from('customers').insert({ branch_id: branchId, name: 'Kept Customer' }).select().single();
    const { data: gone } = await db.from('customers').insert({ branch_id: branchId, name: 'Deleted Customer' }).select().single();
    // Past the gap the manager keeps between two reconciliations.
    window.advanceClock(3100);
    await window.syncManager.reconcile(false, 'test');
    const before = (await window.getLocalItems('customers')).map((c) => c.name).sort();
    const del = await db.from('customers').delete().eq('id', gone.id);
    const upd = await db.from('inventory').update({ quantity: 7 }).eq('id', items.Soap);
    const { data: late } = await db.from('customers').insert({ branch_id: branchId, name: 'Late Customer' }).select().single();
    return { before, keep: keep.id, gone: gone.id, late: late.id, errors: [del.error, upd.error].filter(Boolean).map((e) => e.message) };
  }, { branchId, items });
  assert.deepEqual(made.errors, []);
  assert.deepEqual(made.before, ['Deleted Customer', 'Kept Customer']);
  await page.evaluate(() => { window.advanceClock(3100); return window.syncManager.reconcile(false, 'test'); });
  const after = await page.evaluate(async (soap) => ({
    customers: (await window.getLocalItems('customers')).map((c) => c.name).sort(),
    soap: (await window.getLocalItems('inventory', (r) => r.id === soap))[0]?.quantity,
  }), items.Soap);
  assert.deepEqual(after.customers, ['Kept Customer', 'Late Customer'], 'the new row arrived and the deleted one left');
  assert.equal(Number(after.soap), 7, 'the changed stock arrived');
});

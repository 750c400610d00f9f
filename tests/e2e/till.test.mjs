// The till as a shop uses it, in Chromium against the host's page and a real
// backend: a basket at 1024 × 768 with its submit in view and a toast that
// does not stand in the way, its receipt opened by the owner on another
// device with every price, and a sale made while the backend is out of reach
// (the form opens from the cache at once, the sale keeps its own moment and
// goes out as soon as the backend answers).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const OUT = process.env.ORVANTA_TEST_SHOTS || mkdtempSync(join(tmpdir(), 'orvanta-till-'));
const LONG = 'Premium Basmati Rice Extra Long Grain 5kg';

let manager;
let owner;
let managerEmail;
let ids;
const log = [];

const appShown = (page) => page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
  && window.state?.role, null, { timeout: 30000 });

async function signedInPage({ width = 1280, height = 800 } = {}) {
  const browser = await launchBrowser();
  const page = await loggedPage(browser, log);
  await page.setViewportSize({ width, height });
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  return { browser, page };
}

before(async () => {
  if (skip) return;
  owner = await signedInPage();
  const ownerEmail = `till-${stamp}@e2e.orvanta.test`;
  managerEmail = `till-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(owner.page, { business: 'Till Traders', email: ownerEmail });
  await submitSignIn(owner.page, 'owner', ownerEmail);
  await appShown(owner.page);
  ids = await owner.page.evaluate(async ({ managerEmail, pw, long }) => {
    const branch = await window.dbBranches.add(window.state.ownerId, {
      name: 'DOWNTOWN', location: 'Town', manager: 'Asha', target: 5000, managerEmail, branchPassword: pw, currency: 'KES',
    });
    const rows = [
      { name: 'Rice', sku: 'RICE-1', quantity: 40, price: 1600, retail_price: 1600, cost_price: 1200 },
      { name: 'Sugar', sku: 'SUGAR-1', quantity: 40, price: 2600, retail_price: 2600, cost_price: 2200 },
      { name: 'Salt, 500g', sku: 'SALT-1', quantity: 40, price: 900, retail_price: 900, cost_price: 500 },
      { name: long, sku: 'BASMATI-1', quantity: 40, price: 5000, retail_price: 5000, cost_price: 4000 },
    ].map((r) => ({ ...r, branch_id: branch.id }));
    const { data, error } = await window.supabase.from('inventory').insert(rows).select();
    if (error) throw new Error(error.message);
    return { branchId: branch.id, items: Object.fromEntries(data.map((r) => [r.sku, r.id])) };
  }, { managerEmail, pw: PASSWORD, long: LONG });
  manager = await signedInPage({ width: 1024, height: 768 });
  await submitSignIn(manager.page, 'branch', managerEmail);
  await appShown(manager.page);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await manager?.browser.close();
  await owner?.browser.close();
});

async function openSaleForm(page) {
  await page.evaluate(() => window.switchView('sales'));
  await page.getByRole('button', { name: /New Sale/ }).first().click();
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
}

async function addLine(page, field, name, id, qty = 1) {
  await page.fill(field, name.slice(0, 3));
  await page.click(`${field}List [data-item-id="${id}"]`);
  await page.fill('#cartQty', String(qty));
  await page.click('#cartAdd');
  await page.locator(`[data-cart-line="${id}"]`).waitFor();
}

const inView = (box, vw, vh) => box && box.x >= 0 && box.y >= 0 && box.x + box.width <= vw && box.y + box.height <= vh;
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('a basket at 1024 × 768: the sidebar folds away, lines keep their names readable, "Record Sale" stays in view and takes the click under a toast', { skip, timeout: 300000 }, async () => {
  const { page } = manager;
  const { items } = ids;
  const sidebar = await page.locator('#sidebar').boundingBox();
  assert.ok(sidebar.x + sidebar.width <= 0, `the sidebar is folded away at 1024 px (${JSON.stringify(sidebar)})`);
  // its menu button opens it as a drawer, and choosing a view folds it away again
  await page.click('#sidebarToggle');
  await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().left === 0);
  await page.click('#sidebar [data-switch-view="sales"]');
  await page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().right <= 0);
  await openSaleForm(page);
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await addLine(page, '#cartProduct', 'Rice', items['RICE-1'], 4);
  await addLine(page, '#cartProduct', 'Sugar', items['SUGAR-1'], 2);
  await addLine(page, '#cartProduct', 'Salt', items['SALT-1'], 1);
  await addLine(page, '#cartProduct', 'Premium', items['BASMATI-1'], 1);
  await page.screenshot({ path: join(OUT, 'basket-1024.png') });

  for (const id of Object.values(items)) {
    const line = page.locator(`[data-cart-line="${id}"]`);
    const name = await line.locator('.font-semibold').first().boundingBox();
    assert.ok(name.width >= 150, `a line's name has room (${Math.round(name.width)} px)`);
    const stock = await line.locator('.text-sm').first().boundingBox();
    const minus = await line.locator('[data-line-step="-1"]').boundingBox();
    assert.ok(!overlap(stock, minus), 'the "−" button leaves the stock label free');
  }
  const submit = await page.locator('#saleSubmit').boundingBox();
  assert.ok(inView(submit, 1024, 768), `the submit button is in view without scrolling (${JSON.stringify(submit)})`);

  // A toast is showing (the last line's confirmation); the click goes through Playwright's own actionability check.
  await page.locator('.orv-toast').first().waitFor();
  await page.locator('#saleSubmit').click({ timeout: 5000 });
  await page.waitForSelector('#saleForm', { state: 'detached', timeout: 30000 });
});

test('on a second device of the branch the basket reads back with every price, its own profit and its lines', { skip, timeout: 300000 }, async () => {
  const { page } = owner;
  const { branchId } = ids;
  // the second device: the owner's browser, now signed in as the branch
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
  await submitSignIn(page, 'branch', managerEmail);
  await appShown(page);
  const sale = await page.evaluate(async (b) => {
    const { data, error } = await window.supabase.from('sales').select('*, sale_items(*)').eq('branch_id', b).single();
    if (error) throw new Error(error.message);
    return data;
  }, branchId);
  // 4 × 1,600 + 2 × 2,600 + 900 + 5,000 = 17,500 taken; cost 4 × 1,200 + 2 × 2,200 + 500 + 4,000 = 13,700
  assert.equal(Number(sale.amount), 17500);
  assert.equal(Number(sale.gross_profit), 3800);
  assert.equal(sale.sale_items.length, 4);
  // A device that was away when the sale was announced holds no basket lines of it.
  await page.evaluate((id) => window.deleteLocalItem('sales', id), sale.id);
  await page.evaluate(() => window.switchView('sales'));
  await page.click(`#regRows [data-sale-id="${sale.id}"] [data-amount]`, { timeout: 20000 });
  const profit = page.locator('[data-field="Est. Profit"]');
  await profit.waitFor({ timeout: 20000 });
  assert.equal((await profit.textContent()).replace(/\s+/g, ' ').trim(), 'KSH 3,800', 'the basket\'s own profit, not the first item\'s cost for every unit');
  // the receipt is drawn off screen and rastered: keep the text it was drawn with
  await page.evaluate(() => {
    window.receiptDrawn = null;
    new MutationObserver(() => {
      const n = document.querySelector('[data-receipt]');
      if (n) window.receiptDrawn = n.textContent;
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.locator('[data-sale-action="receipt"]').click();
  await page.getByRole('dialog', { name: 'Download Receipt' }).waitFor();
  const download = page.waitForEvent('download', { timeout: 30000 });
  await page.getByRole('button', { name: 'Image', exact: true }).click();
  await (await download).saveAs(join(OUT, 'second-device-receipt.png'));
  const text = await page.evaluate(() => window.receiptDrawn);
  for (const [name, price] of [['Rice', '6,400'], ['Sugar', '5,200'], ['Salt, 500g', '900'], [LONG, '5,000']]) {
    assert.match(text, new RegExp(`${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}[\\s\\S]*?${price}`), `${name} with its price on the receipt`);
  }
  assert.doesNotMatch(text, /—/, 'no line without its price');
});

test('with the backend out of reach the form opens from the cache at once; the sale keeps its moment and goes out as soon as the backend answers', { skip, timeout: 300000 }, async () => {
  const { page, browser } = manager;
  const { context } = browser;
  const { branchId, items } = ids;
  const backend = await page.evaluate(() => window.ORVANTA_CONFIG.backendUrl);
  // The backend stops answering (requests hang, as on a half-dead network).
  const held = [];
  const hang = (route) => { held.push(route); };
  await context.route(`${backend}/rest/**`, hang);
  await context.route(`${backend}/health**`, hang);
  assert.equal(await page.evaluate(() => window.probeConnection()), 'offline');

  const started = Date.now();
  await openSaleForm(page);
  await page.locator('#saleProduct').waitFor();
  const openMs = Date.now() - started;
  console.log(`# sale form open with the backend out of reach: ${openMs} ms`);
  assert.ok(openMs < 2000, `the form opens from the cache (${openMs} ms)`);

  // The sale is made three hours ago by the device's clock (a long outage); it waits in the queue.
  const realNow = await page.evaluate(() => Date.now());
  const madeAt = realNow - 3 * 3600e3;
  await page.clock.setSystemTime(new Date(madeAt));
  await page.fill('#saleProduct', 'Sal');
  await page.click(`#saleProductList [data-item-id="${items['SALT-1']}"]`);
  await page.fill('#saleQty', '2.5');
  await page.locator('#saleQty').dispatchEvent('input');
  await page.locator('#saleSubmit').click({ timeout: 5000 });
  await page.waitForSelector('#saleForm', { state: 'detached', timeout: 30000 });
  await page.waitForFunction(() => window.getOfflineQueue().length === 1, null, { timeout: 10000 });
  const queued = await page.evaluate(() => window.getOfflineQueue()[0]);
  assert.ok(Math.abs(Date.parse(queued.created_at) - madeAt) < 60000, 'the queued sale carries the moment it was made');
  await page.clock.setSystemTime(new Date(Date.now()));

  // The backend answers again: the next request it answers sends the queue, no probe interval waited.
  await context.unroute(`${backend}/rest/**`, hang);
  await context.unroute(`${backend}/health**`, hang);
  for (const r of held) await r.abort('connectionreset').catch(() => {});
  const back = Date.now();
  await page.evaluate(() => window.switchView('sales'));
  await page.waitForFunction(() => window.getOfflineQueue().length === 0, null, { timeout: 10000, polling: 50 });
  const replayMs = Date.now() - back;
  console.log(`# queued sale replayed ${replayMs} ms after the backend answered again`);
  assert.ok(replayMs < 5000, `the queue went out on the first answer, not at the next probe (${replayMs} ms)`);
  // the open register draws the replayed sale again: it no longer waits to sync
  await page.waitForFunction(() => document.getElementById('regRows')?.children.length > 0
    && !/Waiting to sync/.test(document.getElementById('regRows').textContent), null, { timeout: 5000 });

  const row = await page.evaluate(async ({ b, tx }) => (await window.supabase.from('sales').select('*, sale_items(*)')
    .eq('branch_id', b).eq('client_tx_id', tx).single()).data, { b: branchId, tx: queued.client_tx_id });
  assert.ok(Math.abs(Date.parse(row.created_at) - madeAt) < 60000, `the server keeps the sale's own moment (${row.created_at})`);
  assert.equal(Number(row.quantity), 2.5);
  assert.equal(row.sale_items[0].name, 'Salt, 500g');
  assert.equal(Number(row.sale_items[0].quantity), 2.5);
  const stock = await page.evaluate(async (id) => Number((await window.supabase.from('inventory').select('quantity').eq('id', id).single()).data.quantity), items['SALT-1']);
  assert.equal(stock, 40 - 1 - 2.5, 'the exact quantity is taken from stock');
});

test('the page does not reload under a basket: five and a half minutes later a focus change keeps it', { skip, timeout: 300000 }, async () => {
  const { page } = manager;
  const { items } = ids;
  await openSaleForm(page);
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await addLine(page, '#cartProduct', 'Rice', items['RICE-1'], 1);
  await page.evaluate(() => { window.tillMarker = 'same page'; });
  // a resume (the window got the focus), then the clock moves on 5.5 minutes and the focus comes back
  await page.evaluate(() => window.handleAppResume('window_focus'));
  await page.clock.setSystemTime(new Date(Date.now() + 5.5 * 60000));
  try {
    await page.evaluate(() => window.handleAppResume('window_focus'));
    await page.evaluate(() => window.recoverAfterInactivity('focus'));
    assert.equal(await page.evaluate(() => window.tillMarker), 'same page', 'the page was not reloaded');
    assert.equal(await page.locator(`[data-cart-line="${items['RICE-1']}"]`).count(), 1, 'the basket is still there');
  } finally {
    await page.clock.setSystemTime(new Date());
  }
  await page.click('#cartClear');
});

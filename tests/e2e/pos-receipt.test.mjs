// The point of sale and its receipt in Chromium against the host's page and a
// real backend, as branch managers: a single item at retail, a scanned
// basket with a service line (the server lowers exactly the sold units), the
// receipt as PNG and PDF, the form and the printed receipt in Kiswahili, a
// branch that must ask the owner, and the same basket sold offline landing
// once after reconnection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { axeFindings } from '../support/page-session.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
// Where the receipt files are kept for a person to look at (ORVANTA_RECEIPT_DIR), else a fresh folder.
const OUT = process.env.ORVANTA_RECEIPT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-receipt-'));

const STOCK = { Soap: 50, Rice: 40, Oil: 30 };
let browser;
let page;
let ids;
let managers;
const log = [];

function appShown() {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && window.state?.role, null, { timeout: 30000 });
}

async function signOut() {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}

async function signInAs(tab, email) {
  await submitSignIn(page, tab, email);
  await appShown();
}

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const owner = `pos-${stamp}@e2e.orvanta.test`;
  managers = { open: `pos-a-${stamp}@e2e.orvanta.test`, asks: `pos-b-${stamp}@e2e.orvanta.test` };
  await registerThroughPage(page, { business: 'Pos Traders', email: owner });
  await signInAs('owner', owner);
  // Two branches: one records its sales, the other must ask the owner (no `sales_add`).
  ids = await page.evaluate(async ({ managers, pw, stock }) => {
    const db = window.supabase;
    const made = {};
    for (const [key, name, salesAdd] of [['open', 'DOWNTOWN', true], ['asks', 'UPTOWN', false]]) {
      const branch = await window.dbBranches.add(window.state.ownerId, {
        name, location: 'Town', manager: 'Asha', target: 5000, managerEmail: managers[key], branchPassword: pw, currency: 'KES',
      });
      const { data: b } = await db.from('branches').select('preferences').eq('id', branch.id).single();
      const up = await db.from('branches').update({ preferences: { ...(b?.preferences ?? {}), sales_add: salesAdd } }).eq('id', branch.id);
      if (up.error) throw new Error(up.error.message);
      const rows = [
        { name: 'Soap', sku: 'SOAP-001', quantity: stock.Soap, price: 100, retail_price: 100, wholesale_price: 80, cost_price: 50 },
        { name: 'Rice', sku: 'RICE-002', quantity: stock.Rice, price: 250, retail_price: 250, wholesale_price: 220, cost_price: 150 },
        { name: 'Oil', sku: 'OIL-003', quantity: stock.Oil, price: 300, retail_price: 300, cost_price: 200 },
        { name: 'Delivery', item_type: 'service', quantity: 0, price: 500, retail_price: 500 },
      ].map((r) => ({ ...r, branch_id: branch.id }));
      const { data, error } = await db.from('inventory').insert(rows).select();
      if (error) throw new Error(error.message);
      const c = await db.from('customers').insert({ branch_id: branch.id, name: 'Zawadi Stores' });
      if (c.error) throw new Error(c.error.message);
      made[key] = { branchId: branch.id, items: Object.fromEntries(data.map((r) => [r.name, r.id])) };
    }
    return made;
  }, { managers, pw: PASSWORD, stock: STOCK });
  await signOut();
  await signInAs('branch', managers.open);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

/** The server's view of a branch, read as the signed-in manager. */
function serverFacts(branchId) {
  return page.evaluate(async (branchId) => {
    const db = window.supabase;
    const sales = (await db.from('sales').select('*').eq('branch_id', branchId).order('created_at')).data;
    const inv = (await db.from('inventory').select('name, quantity').eq('branch_id', branchId)).data;
    const moves = (await db.from('stock_movements').select('item_name, quantity').eq('branch_id', branchId).eq('movement_type', 'sale')).data;
    return { sales, stock: Object.fromEntries(inv.map((r) => [r.name, Number(r.quantity)])), moves };
  }, branchId);
}

async function openSaleForm() {
  await page.evaluate(() => window.switchView('sales'));
  await page.getByRole('button', { name: /New Sale/ }).first().click();
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
}

/** Picks an item in one of the form's item fields, as a seller does: type part of its name, click it. */
async function chooseItem(field, name, id) {
  await page.fill(field, name.slice(0, 3));
  await page.click(`${field}List [data-item-id="${id}"]`);
}


const toast = (text) => page.locator('.orv-toast', { hasText: text });

/** Types a code the way a hardware scanner does: a quick burst of keys, then Enter. */
async function scan(field, code) {
  await page.focus(field);
  await page.keyboard.type(code, { delay: 4 });
  await page.keyboard.press('Enter');
}

// By keyboard: a toast may lie over the button's corner of the screen.
async function pressSubmit() {
  await page.focus('#saleSubmit');
  await page.keyboard.press('Enter');
}

async function submitAndWaitClosed() {
  await pressSubmit();
  await page.waitForSelector('#saleForm', { state: 'detached', timeout: 30000 });
}

test('a single item at retail is recorded (a shortfall refused first) and its stock lowered by the units sold', { skip, timeout: 300000 }, async () => {
  const { branchId } = ids.open;
  await openSaleForm();
  assert.equal(await page.textContent('.orv-modal-title'), 'Record New Sale');
  // A scan in the quick mode chooses the item and moves on to its quantity.
  await scan('#saleBarcode', 'SOAP-001');
  await page.waitForFunction(() => document.activeElement?.id === 'saleQty');
  assert.equal(await page.inputValue('#saleProduct'), 'Soap');
  assert.equal(await page.textContent('#saleStockHint'), `Physical Stock: ${STOCK.Soap} units available`);
  // More than the branch holds: the server refuses, nothing is queued, the form keeps what was entered.
  await page.fill('#saleQty', '999');
  await pressSubmit();
  await toast('Failed to record sale: Insufficient stock').first().waitFor();
  assert.equal(await page.evaluate(() => window.getOfflineQueue().length), 0, 'a refusal is not queued');
  assert.equal(await page.inputValue('#saleQty'), '999');
  assert.equal(await page.isEnabled('#saleSubmit'), true);
  await page.fill('#saleQty', '3');
  await page.dispatchEvent('#saleQty', 'input');
  assert.equal(await page.inputValue('#saleAmount'), '300');
  assert.equal(await page.getAttribute('#saleAmount', 'readonly'), '', 'a retail price is not typed over');
  await submitAndWaitClosed();
  await toast('Sale of KSH 300 recorded!').first().waitFor({ state: 'visible' });
  const facts = await serverFacts(branchId);
  assert.equal(facts.sales.length, 1);
  const [sale] = facts.sales;
  assert.deepEqual([sale.items, Number(sale.amount), Number(sale.quantity), sale.price_type, sale.customer],
    ['3x Soap', 300, 3, 'retail', 'Walk-in Customer']);
  assert.deepEqual(facts.stock, { ...STOCK, Soap: STOCK.Soap - 3, Delivery: 0 });
});

test('a scanned basket of two Soap, one Rice and a service line is one sale; the server lowers each line once', { skip, timeout: 300000 }, async () => {
  const { branchId, items } = ids.open;
  await openSaleForm();
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await page.getByText('Your Basket is Empty').waitFor();
  // Two scans of the same code: one line of two, and nothing looked up per keystroke
  // (a partial code would show "No catalog product found", a second lookup a third unit).
  await scan('#cartBarcode', 'SOAP-001');
  await page.locator('[data-cart-line]').first().waitFor();
  await scan('#cartBarcode', 'soap-001');
  await page.waitForFunction(() => document.querySelector('[data-cart-line] [data-line-qty]')?.value === '2');
  await page.waitForTimeout(500);
  const toasts = await page.$$eval('.orv-toast-text', (ns) => ns.map((n) => n.textContent));
  assert.equal(toasts.filter((x) => x.includes('No catalog product found')).length, 0, `no partial code was looked up: ${toasts}`);
  // one lookup per scan; the repeated confirmation is one toast that counts the scans
  assert.equal(toasts.filter((x) => x.includes('Added to Cart: Soap')).length, 1, `repeated scans share a toast: ${toasts}`);
  assert.equal(await toast('Added to Cart: Soap').locator('.orv-toast-count').textContent(), '×2');
  assert.deepEqual(toasts.filter((x) => /Soap to basket|Updated Soap/.test(x)), [], `one message per scan: ${toasts}`);
  assert.equal(await page.inputValue('#cartBarcode'), '', 'the scan field is cleared for the next scan');
  await chooseItem('#cartProduct', 'Rice', items.Rice);
  await page.click('#cartAdd');
  await chooseItem('#cartProduct', 'Delivery', items.Delivery);
  await page.click('#cartAdd');
  const lines = await page.$$eval('[data-cart-line]', (ns) => ns.map((n) => [n.querySelector('.font-semibold').textContent, n.querySelector('[data-line-qty]').value]));
  assert.deepEqual(lines, [['Soap', '2'], ['Rice', '1'], ['Delivery', '1']]);
  assert.equal(await page.textContent('#saleCartTotal'), 'KSH 950');
  assert.deepEqual(await axeFindings(page, '#saleForm'), [], 'the basket is usable by keyboard and screen reader');
  assert.match(await page.textContent('#saleSubmit'), /^Record Batch Sale \(3 items • KSH 950\)$/);
  // A typed quantity beyond the stock is cut back with a message.
  await page.fill(`[data-cart-line="${items.Rice}"] [data-line-qty]`, '999');
  await page.dispatchEvent(`[data-cart-line="${items.Rice}"] [data-line-qty]`, 'change');
  await toast('Only 40 units available for Rice').first().waitFor();
  await page.fill(`[data-cart-line="${items.Rice}"] [data-line-qty]`, '1');
  await page.dispatchEvent(`[data-cart-line="${items.Rice}"] [data-line-qty]`, 'change');

  // The customer picker by keyboard: type part of a name, arrow to it, Enter.
  await page.fill('#saleCustomer', 'zaw');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#saleCustomer'), 'Zawadi Stores');
  assert.ok(await page.isVisible('#saleCartPanel'), 'Enter in the picker neither submits nor leaves the form');

  const rpc = page.waitForRequest((r) => r.url().includes('/rest/v1/rpc/create_sale'));
  await submitAndWaitClosed();
  const sent = JSON.parse((await rpc).postData());
  assert.deepEqual(sent.p_cart_items.map((l) => [l.product_id, l.qty, l.item_type]),
    [[items.Soap, 2, 'product'], [items.Rice, 1, 'product'], [items.Delivery, 1, 'service']]);
  assert.equal(sent.p_qty, 4);

  const facts = await serverFacts(branchId);
  const basket = facts.sales.find((s) => s.items === '2x Soap, 1x Rice, 1x Delivery');
  assert.ok(basket, 'the basket sale is on the server');
  assert.deepEqual([Number(basket.amount), Number(basket.quantity), basket.product_id, basket.customer], [950, 4, items.Soap, 'Zawadi Stores']);
  assert.deepEqual(facts.stock, { Soap: STOCK.Soap - 3 - 2, Rice: STOCK.Rice - 1, Oil: STOCK.Oil, Delivery: 0 }, 'exactly the sold units');
  assert.deepEqual(facts.moves.map((m) => [m.item_name, Number(m.quantity)]).sort(), [['Rice', 1], ['Soap', 2], ['Soap', 3]]);

  // The register lists both sales of the day and counts them in today's figures (300 + 950).
  await page.evaluate(() => window.switchView('sales'));
  for (const s of facts.sales) await page.waitForSelector(`#regRows [data-sale-id="${s.id}"]`, { timeout: 20000 });
  await page.waitForFunction(() => /1,250/.test(document.getElementById('regStats')?.textContent ?? ''), null, { timeout: 20000 });
});

/** Opens a sale's details from the register, asks for its receipt and saves the chosen output; returns the path. */
async function saveReceipt(sale, choice, file) {
  await page.evaluate(() => window.switchView('sales'));
  await page.click(`#regRows [data-sale-id="${sale.id}"] [data-amount]`);
  await page.locator('[data-sale-action="receipt"]').click();
  await page.getByRole('dialog', { name: 'Download Receipt' }).waitFor();
  if (file === 'receipt.png') assert.deepEqual(await axeFindings(page, '#receiptDialog'), []);
  const download = page.waitForEvent('download', { timeout: 30000 });
  await page.getByRole('button', { name: choice, exact: true }).click();
  const d = await download;
  const path = join(OUT, file);
  await d.saveAs(path);
  assert.equal(d.suggestedFilename(), `receipt-S-${sale.id.slice(-13)}.${file.split('.').pop()}`);
  return path;
}

test('the receipt of the basket is saved as a PNG at twice its size and as a PDF one receipt tall, and printed alone on its page', { skip, timeout: 300000 }, async () => {
  const { branchId } = ids.open;
  // The row as this device keeps it (with its basket lines and their prices).
  const sale = await page.evaluate(async (b) => (await window.getLocalItems('sales', (r) => r.branch_id === b && /Delivery/.test(r.items ?? '')))[0], branchId);
  assert.ok(Array.isArray(sale.cart_items) && sale.cart_items.length === 3);
  const png = await saveReceipt(sale, 'Image', 'receipt.png');
  const kept = await page.evaluate(async (id) => (await window.getLocalItems('sales', (r) => r.id === id))[0]?.cart_items?.length, sale.id);
  assert.equal(kept, 3, 'reading the sale from the server left this device its basket lines');
  const bytes = readFileSync(png);
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  assert.equal(bytes.readUInt32BE(16), 640, 'the 320-px receipt rastered at twice its size');
  const height = bytes.readUInt32BE(20);
  assert.ok(height > 900, `a receipt with three lines is tall (${height})`);
  await toast('Image receipt downloaded').first().waitFor();
  assert.equal(await page.locator('#receipt-render-target').count(), 0, 'the off-screen rendering is removed');

  const pdf = await saveReceipt(sale, 'PDF', 'receipt.pdf');
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  assert.ok(Math.abs(Number(w) - 240) < 1, `84.67 mm wide (${w} pt)`);
  assert.ok(Math.abs(Number(h) - (height / 2) * 0.75) < 2, `as tall as the receipt (${h} pt)`);
  execFileSync('pdftoppm', ['-png', '-r', '150', pdf, join(OUT, 'receipt-pdf')]);
  assert.ok(statSync(join(OUT, 'receipt-pdf-1.png')).size > 5000);
  // Printing hands the same receipt, alone on its page, to the print dialog.
  await page.evaluate(() => window.switchView('sales'));
  await page.click(`#regRows [data-sale-id="${sale.id}"] [data-amount]`);
  await page.locator('[data-sale-action="receipt"]').click();
  await page.getByRole('button', { name: 'Print Receipt', exact: true }).click();
  const printed = await page.waitForFunction(() => {
    const doc = document.getElementById('receipt-print-frame')?.contentDocument;
    return doc?.body?.querySelector('[data-receipt]') ? { title: doc.title, text: doc.body.innerText } : null;
  }, null, { timeout: 10000 }).then((h) => h.jsonValue());
  assert.equal(printed.title, `Receipt S-${sale.id.slice(-13)}`);
  assert.match(printed.text, /SALES RECEIPT[\s\S]*Delivery[\s\S]*TOTAL:\s*KSH 950/);

  // User text is text: a customer named like markup is printed as those characters, never run.
  let alerts = 0;
  const onDialog = (d) => { alerts++; void d.dismiss(); };
  page.on('dialog', onDialog);
  const hostile = await page.evaluate(async () => (await window.recordSale({
    customer: '<img src=x onerror=alert(1)>', items: '12x Pencil', amount: 1200, payment: 'card', qty: 12, price_type: 'custom',
  })).sale);
  await saveReceipt(hostile, 'Image', 'receipt-hostile.png');
  await page.waitForTimeout(300);
  page.off('dialog', onDialog);
  assert.equal(alerts, 0);
});

test('in Kiswahili the sale form, its messages and the printed receipt read in Kiswahili', { skip, timeout: 300000 }, async () => {
  const { branchId } = ids.open;
  await page.evaluate(() => window.setAppLanguage('sw'));
  try {
    await page.evaluate(() => window.openSaleForm());
    await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
    assert.equal(await page.textContent('.orv-modal-title'), 'Rekodi Mauzo Mapya');
    assert.equal(await page.textContent('#saleSubmit'), 'Rekodi Mauzo');
    assert.equal(await page.textContent('label[for="saleCustomer"]'), 'Mteja');
    assert.equal(await page.textContent('label[for="salePayment"]'), 'Njia ya Malipo');
    await scan('#saleBarcode', 'SOAP-001');
    await page.waitForFunction(() => document.activeElement?.id === 'saleQty');
    assert.match(await page.textContent('#saleStockHint'), /^Stoku halisi: vipande \d+ vinapatikana$/);
    await page.getByRole('tab', { name: /Kikapu cha Bidhaa Nyingi/ }).click();
    await page.getByText('Kikapu Chako ni Tupu').waitFor();
    await scan('#cartBarcode', 'RICE-002');
    await page.locator('[data-cart-line]').first().waitFor();
    const toasts = await page.$$eval('.orv-toast-text', (ns) => ns.map((n) => n.textContent));
    assert.ok(toasts.includes('Imeongezwa Kikapuni: Rice (KSH 250)'), `the scan is confirmed in Kiswahili: ${toasts}`);
    assert.equal(await page.textContent('#saleCartCounts'), 'bidhaa 1 · kipande 1');
    assert.equal(await page.textContent('#saleSubmit'), 'Rekodi Mauzo ya Kundi (bidhaa 1 • KSH 250)');
    // By keyboard: a toast may lie over the back button.
    await page.focus('.orv-modal-page [data-modal-close]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#saleForm', { state: 'detached', timeout: 20000 });

    // The receipt dialog and the till strip follow the language; amounts keep their format.
    const sale = await page.evaluate(async (b) => (await window.getLocalItems('sales', (r) => r.branch_id === b && /Delivery/.test(r.items ?? '')))[0], branchId);
    await page.evaluate(() => window.switchView('sales'));
    await page.click(`#regRows [data-sale-id="${sale.id}"] [data-amount]`);
    await page.locator('[data-sale-action="receipt"]').click();
    await page.getByRole('dialog', { name: 'Pakua Risiti' }).waitFor();
    await page.getByRole('button', { name: 'Chapisha Risiti', exact: true }).click();
    const printed = await page.waitForFunction(() => {
      const doc = document.getElementById('receipt-print-frame')?.contentDocument;
      return doc?.body?.querySelector('[data-receipt]') ? { title: doc.title, text: doc.body.innerText } : null;
    }, null, { timeout: 10000 }).then((h) => h.jsonValue());
    assert.equal(printed.title, `Risiti S-${sale.id.slice(-13)}`);
    assert.match(printed.text, /RISITI YA MAUZO[\s\S]*Mteja: ZAWADI STORES[\s\S]*Delivery[\s\S]*JUMLA:\s*KSH 950[\s\S]*Asante kwa kununua kwetu!/);
    assert.doesNotMatch(printed.text, /SALES RECEIPT|TOTAL:|Thank you/);
  } finally {
    await page.evaluate(() => window.setAppLanguage('en'));
  }
});

test('a branch without the right to record sales sends the sale to the owner for approval', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('branch', managers.asks);
  const { branchId, items } = ids.asks;
  await openSaleForm();
  assert.equal(await page.textContent('.orv-modal-title'), 'Request Sale Approval');
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await scan('#cartBarcode', 'RICE-002');
  await page.locator('[data-cart-line]').first().waitFor();
  await page.fill('#saleCustomer', 'Mama Ntilie');
  await submitAndWaitClosed();
  await toast('Sale submitted for owner approval!').first().waitFor();
  const facts = await page.evaluate(async (b) => ({
    requests: (await window.supabase.from('requests').select('*').eq('branch_id', b)).data,
    sales: (await window.supabase.from('sales').select('id').eq('branch_id', b)).data,
    rice: (await window.supabase.from('inventory').select('quantity').eq('branch_id', b).eq('name', 'Rice').single()).data,
  }), branchId);
  assert.equal(facts.sales.length, 0, 'nothing is sold before the owner approves');
  assert.equal(Number(facts.rice.quantity), STOCK.Rice);
  assert.equal(facts.requests.length, 1);
  const [req] = facts.requests;
  assert.deepEqual([req.type, req.status, req.priority, req.subject], ['sales_add', 'pending', 'high', 'Sale Approval Request: KSH 250 (Mama Ntilie)']);
  assert.equal(req.metadata.items, '1x Rice');
  assert.equal(req.metadata.cart_items[0].product_id, items.Rice);
  assert.match(req.metadata.client_tx_id, /^[0-9a-f-]{36}$/);
});

test('the same basket sold offline lands exactly once after reconnection', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('branch', managers.open);
  const { branchId } = ids.open;
  const before = await serverFacts(branchId);
  await openSaleForm();
  await browser.context.setOffline(true);
  await page.getByRole('tab', { name: /Multi-Item Cart/ }).click();
  await scan('#cartBarcode', 'OIL-003');
  await page.locator('[data-cart-line]').first().waitFor();
  await scan('#cartBarcode', 'SOAP-001');
  await page.locator('[data-cart-line]').nth(1).waitFor();
  await page.fill('#saleCustomer', 'Offline Buyer');
  await submitAndWaitClosed();
  const queued = await page.evaluate(() => window.getOfflineQueue());
  assert.equal(queued.length, 1, 'the sale waits in the offline queue');
  const txId = queued[0].client_tx_id;
  await browser.context.setOffline(false);
  await page.waitForFunction(() => window.getOfflineQueue().length === 0, null, { timeout: 120000, polling: 500 });
  // A second nudge must not send it again.
  await page.evaluate(() => window.syncAllOfflineData());
  const facts = await serverFacts(branchId);
  const mine = facts.sales.filter((s) => s.client_tx_id === txId);
  assert.equal(mine.length, 1, 'exactly one sale for the client id');
  assert.equal(facts.sales.length, before.sales.length + 1);
  assert.deepEqual([mine[0].items, Number(mine[0].amount), mine[0].customer], ['1x Oil, 1x Soap', 400, 'Offline Buyer']);
  assert.deepEqual(facts.stock, { ...before.stock, Oil: before.stock.Oil - 1, Soap: before.stock.Soap - 1 });
});

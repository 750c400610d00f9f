// The stock tools in Chromium against the host's page and a real backend, as
// branch managers who may add stock: a 500-row CSV and the same rows as an
// XLSX file imported into two branches (the same items, the bad rows named
// by line, a second import adding nothing); a bar code read by the camera
// scanner off Chromium's fake camera into the sale form once, and a typed
// code when the camera is refused; a label sheet and a blind count sheet as
// PDFs; a stock take reaching the owner as a request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { ownerWithBranches, signOut, signInAs } from '../support/stock-setup.mjs';
import { writeBarcodeVideo } from '../support/barcode-video.mjs';
import { xlsxBytes } from '../support/xlsx.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
// Where the PDFs and their page images are kept for a person to look at (ORVANTA_STOCK_DIR), else a fresh folder.
const OUT = process.env.ORVANTA_STOCK_DIR || mkdtempSync(join(tmpdir(), 'orvanta-stock-'));
const SCAN_CODE = 'SCAN-0042';
const MARKUP_NAME = '<b>Bold</b> Tea';
const ROWS = 500;

let browser;
let page;
let setup;
const log = [];

// ---- the import file, as CSV and as XLSX -------------------------------------------------------

const HEADERS = ['Item Name', 'SKU', 'Category', 'Qty', 'Retail Price', 'Wholesale Price', 'Cost Price', 'Min Threshold', 'Unit'];
const CATEGORIES = ['Groceries', 'Health & Beauty', 'Stationery', 'Home & Garden'];

/** 500 good rows and two bad ones (at data rows 100 and 200), as cell values. */
function catalogue() {
  const rows = [];
  for (let i = 0; rows.length < ROWS + 2; i++) {
    if (rows.length === 100) rows.push(['', 'NO-NAME', 'Groceries', 1, 100, 90, 50, 5, 'pcs']);
    else if (rows.length === 200) rows.push(['Bad Qty Soap', 'BAD-QTY', 'Groceries', 'lots', 100, 90, 50, 5, 'pcs']);
    const name = i === 0 ? MARKUP_NAME : i === 1 ? 'Sugar, brown "fine"' : `Item ${String(i).padStart(4, '0')}`;
    // Every tenth item has no SKU: the import makes one.
    const sku = i === 5 ? SCAN_CODE : i % 10 === 3 ? '' : `IMP-${String(i).padStart(4, '0')}`;
    const qty = i % 50 === 0 ? 1200 : i % 7;
    rows.push([name, sku, CATEGORIES[i % 4], qty, 1000 + i, i % 3 ? 900 + i : '', 500 + i, i % 4 ? 3 : '', i % 2 ? 'pcs' : 'box']);
  }
  return rows;
}

const quote = (v) => `"${String(v).replace(/"/g, '""')}"`;
function csvText(rows) {
  // A grouped number, as a spreadsheet program exports it, in the CSV only.
  const cell = (v, c) => (c === 3 && v === 1200 ? '"1,200"' : quote(v));
  return ['# stock export', HEADERS.map(quote).join(','), ...rows.map((r) => r.map(cell).join(','))].join('\r\n');
}

// ---- page steps --------------------------------------------------------------------------------

const toast = (text) => page.locator('.orv-toast', { hasText: text });

async function openInventory() {
  await page.evaluate(() => window.switchView('inventory'));
  await page.waitForSelector('#invRows [data-item-id], #invRows li', { timeout: 30000 });
}

/** Picks `file` through the import panel and waits for the preview. */
async function previewImport(file) {
  await openInventory();
  await page.click('#invImportBtn');
  const chooser = page.waitForEvent('filechooser', { timeout: 20000 });
  await page.click('#impUpload');
  await (await chooser).setFiles(file);
  await page.waitForSelector('#importPreview #impSummary', { timeout: 60000 });
}

async function importAndClose(expected) {
  await page.click('#impConfirm');
  await page.locator('#impSummary', { hasText: expected }).waitFor({ timeout: 180000 });
  await page.click('#impConfirm');
  await page.waitForSelector('#importPreview', { state: 'detached' });
}

/** The branch's items as the signed-in manager reads them from the server, without ids and times. */
function branchItems(branchId) {
  return page.evaluate(async (branchId) => {
    const all = [];
    for (let from = 0; ; from += 1000) {
      const { data, error } = await window.supabase.from('inventory')
        .select('name, sku, category, quantity, retail_price, price, wholesale_price, cost_price, min_threshold, unit, item_type')
        .eq('branch_id', branchId).order('sku').range(from, from + 999);
      if (error) throw new Error(error.message);
      all.push(...data);
      if (data.length < 1000) return all;
    }
  }, branchId);
}

async function download(click, name) {
  const pending = page.waitForEvent('download', { timeout: 120000 });
  await click();
  const file = join(OUT, name);
  await (await pending).saveAs(file);
  return file;
}

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
const pdfPages = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);
const firstPageImage = (file, stem) => execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', file, join(OUT, stem)]);

// ---- suite -------------------------------------------------------------------------------------

before(async () => {
  if (skip) return;
  const video = writeBarcodeVideo(join(OUT, 'scan.y4m'), SCAN_CODE);
  browser = await launchBrowser({ args: ['--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${video}`] });
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const preferences = { inventory_add: true, sales_add: true };
  setup = await ownerWithBranches(page, {
    stamp, business: 'Stock Traders',
    branches: [{ key: 'csv', name: 'CSV BRANCH', preferences }, { key: 'xlsx', name: 'XLSX BRANCH', preferences }],
  });
  await signOut(page);
  await signInAs(page, 'branch', setup.managers.csv);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  console.log(`stock tool files kept in ${OUT}`);
  await browser?.close();
});

test('a 500-row CSV and the same rows as XLSX give the same items; bad rows are named; a second import adds nothing', { skip }, async () => {
  const rows = catalogue();
  const csvFile = join(OUT, 'items.csv');
  const xlsxFile = join(OUT, 'items.xlsx');
  writeFileSync(csvFile, csvText(rows));
  writeFileSync(xlsxFile, xlsxBytes([HEADERS, ...rows]));

  await previewImport(csvFile);
  assert.equal(await page.textContent('#impSummary'), '500 rows ready to import, 2 rows with problems');
  // The comment and the header are lines 1 and 2, so data row k is on line k + 3.
  const problems = await page.$$eval('#importPreview table[aria-label="Rows that will not be imported"] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(problems, [['103', 'Name is missing'], ['203', 'Quantity "lots" is not a number']]);
  // A name that looks like markup is shown as the text it is.
  assert.equal(await page.locator('#importPreview td', { hasText: MARKUP_NAME }).count(), 1);
  assert.equal(await page.locator('#importPreview b').count(), 0);
  await importAndClose('Imported 500 rows; 0 already present; 0 failed');

  const fromCsv = await branchItems(setup.branchIds.csv);
  assert.equal(fromCsv.length, 500);
  const sugar = fromCsv.find((r) => r.name === 'Sugar, brown "fine"');
  assert.equal(sugar.sku, 'IMP-0001');
  assert.equal(Number(fromCsv.find((r) => r.sku === 'IMP-0050').quantity), 1200, 'a grouped number is read as the number');
  assert.ok(fromCsv.some((r) => /^(HOM|HEA)-ITE-\d{4}$/.test(r.sku)), 'rows without a SKU get one');

  // The same file again: every row is found by its SKU and nothing is added.
  await previewImport(csvFile);
  await importAndClose('Imported 0 rows; 500 already present; 0 failed');
  assert.equal((await branchItems(setup.branchIds.csv)).length, 500);

  await signOut(page);
  await signInAs(page, 'branch', setup.managers.xlsx);
  await previewImport(xlsxFile);
  assert.equal(await page.textContent('#impSummary'), '500 rows ready to import, 2 rows with problems');
  await importAndClose('Imported 500 rows; 0 already present; 0 failed');
  const fromXlsx = await branchItems(setup.branchIds.xlsx);
  assert.deepEqual(fromXlsx, fromCsv);
});

test('a row the database refuses is named by its line; the other rows of its batch are stored', { skip }, async () => {
  // A NUL character from a damaged export passes the page's checks, but the database stores no such text.
  const file = join(OUT, 'damaged.csv');
  writeFileSync(file, 'name,sku,qty,price\nZz Good One,ZZ-1,1,10\nZz Bro\u0000ken,ZZ-2,1,10\nZz Good Two,ZZ-3,1,10\n');
  await previewImport(file);
  await page.screenshot({ path: join(OUT, 'import-preview.png') });
  await page.click('#impConfirm');
  await page.locator('#impSummary', { hasText: 'Imported 2 rows; 0 already present; 1 failed' }).waitFor({ timeout: 60000 });
  const refused = await page.$$eval('#importPreview table[aria-label="Rows the server refused"] tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(refused, ['3']);
  await page.screenshot({ path: join(OUT, 'import-result.png') });
  await page.click('#impConfirm');
  const skus = (await branchItems(setup.branchIds.xlsx)).map((r) => r.sku).filter((sku) => sku.startsWith('ZZ-'));
  assert.deepEqual(skus, ['ZZ-1', 'ZZ-3']);
});

test('the camera reads a bar code into the sale basket once; refused, the typed code is looked up', { skip }, async () => {
  const item = await page.evaluate(async ({ branchId, code }) => (await window.supabase.from('inventory').select('id, name').eq('branch_id', branchId).eq('sku', code).single()).data,
    { branchId: setup.branchIds.xlsx, code: SCAN_CODE });
  await page.context().grantPermissions(['camera'], { origin: PAGE });
  await page.evaluate(() => window.switchView('sales'));
  await page.getByRole('button', { name: /New Sale/ }).first().click();
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
  await page.click('#saleModeCart');
  await page.click('[data-open-camera="cartBarcode"]');
  await page.waitForSelector('#cameraScanner', { timeout: 20000 });
  // The fake camera shows the code in every frame; the first read closes the scanner and adds one unit.
  await page.waitForSelector(`[data-cart-line="${item.id}"]`, { timeout: 90000 });
  await page.waitForSelector('#cameraScanner', { state: 'detached' });
  assert.equal(await page.inputValue(`[data-cart-line="${item.id}"] [data-line-qty]`), '1');
  assert.equal(await toast('Added to Cart').count(), 1);

  // Without the camera: the help and the retry button show, and a typed code (a scanner's burst and Enter) still works.
  await page.context().clearPermissions();
  await page.evaluate(() => window.openCameraScannerModal());
  await page.locator('#scanStatus', { hasText: 'Camera Access Blocked in Chrome' }).waitFor({ timeout: 60000 });
  await page.screenshot({ path: join(OUT, 'scanner-blocked.png') });
  assert.equal(await page.locator('#scanHelp #scanRetry').count(), 1);
  await page.focus('#scanManual');
  await page.keyboard.type(` ${SCAN_CODE.toLowerCase()} `, { delay: 4 });
  await page.keyboard.press('Enter');
  await toast(`Barcode detected: ${item.name} (${SCAN_CODE.toLowerCase()})`).first().waitFor({ timeout: 30000 });
  await page.waitForSelector('#cameraScanner', { state: 'detached' });
});

test('a label sheet and a blind count sheet come out as PDFs with the names as text', { skip }, async () => {
  await openInventory();
  // The first rows by name: the markup-like name sorts first.
  const boxes = page.locator('#invRows [data-select]');
  for (let i = 0; i < 3; i++) await boxes.nth(i).check();
  const labels = await download(() => page.click('#invBulkLabels'), 'labels.pdf');
  const labelText = pdfText(labels);
  assert.ok(labelText.includes(MARKUP_NAME), 'the name is printed as written');
  firstPageImage(labels, 'labels');

  await page.click('#invStockAuditBtn');
  await page.screenshot({ path: join(OUT, 'audit-chooser.png') });
  const blind = await download(() => page.click('#auditBlind'), 'blind.pdf');
  const text = pdfText(blind);
  assert.ok(text.includes('PHYSICAL STOCKTAKING SHEET (BLIND COUNT)'));
  assert.ok(!text.includes('SYSTEM QTY'));
  assert.ok(text.includes(MARKUP_NAME) && text.includes('Sugar, brown "fine"'));
  assert.ok(text.includes('Location: XLSX BRANCH'));
  // 500 items run over many pages, each with its footer and number.
  const pages = pdfPages(blind);
  assert.ok(pages > 5, `${pages} pages`);
  assert.equal((text.match(/Auditor Name:/g) ?? []).length, pages);
  assert.ok(text.includes(`Page ${pages}`));
  firstPageImage(blind, 'blind');
});

test('a stock take sends the counted rows and their variances to the owner', { skip }, async () => {
  await openInventory();
  await page.click('#invStockAuditBtn');
  await page.click('#auditLive');
  await page.waitForSelector('#stockTakeRows [data-count]', { timeout: 60000 });
  const [first, second] = await page.$$eval('#stockTakeRows li[data-item-id]', (lis) => lis.slice(0, 2).map((li) => li.dataset.itemId));
  const system = await page.evaluate(async (ids) => {
    const { data } = await window.supabase.from('inventory').select('id, name, quantity').in('id', ids);
    return Object.fromEntries(data.map((r) => [r.id, { name: r.name, qty: Number(r.quantity) }]));
  }, [first, second]);
  await page.fill(`[data-count="${first}"]`, String(system[first].qty));
  await page.fill(`[data-count="${second}"]`, String(system[second].qty + 3));
  assert.equal(await page.textContent(`[data-variance="${second}"]`), '+3');
  await page.screenshot({ path: join(OUT, 'stock-take.png') });
  await page.click('#stockTakeSubmit');
  await toast('Stock take report submitted to owner for review.').waitFor({ timeout: 30000 });
  const request = await page.evaluate(async (branchId) => (await window.supabase.from('requests').select('*')
    .eq('branch_id', branchId).eq('type', 'stock_take').single()).data, setup.branchIds.xlsx);
  assert.equal(request.status, 'pending');
  assert.equal(request.metadata.total_counted, 2);
  assert.equal(request.metadata.items_with_variance, 1);
  assert.equal(request.message, `Items Counted: 2\nItems with Variance: 1\n\n${system[second].name}: system=${system[second].qty} physical=${system[second].qty + 3} (+3)`);
});

// The main store's spreadsheets in Chromium against the host's page and a
// real backend. The owner downloads the catalogue template, imports a file
// with one bad row (named by its line; the good rows land in the catalogue
// and in every branch), imports it again (nothing is added, every row is
// reported as already present), then stages a dispatch file in the hub:
// quantities above the main store are clamped, unknown rows are named, and
// the staged batch dispatches. Each step is checked against the server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { submitSignIn, registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const OUT = process.env.ORVANTA_SHOT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-central-import-'));
const WAIT = { timeout: 60000 };

let browser; let page; let ids;
const log = [];

const toast = (text) => page.locator('.orv-toast', { hasText: text }).first();

async function download(click, name) {
  const pending = page.waitForEvent('download', { timeout: 60000 });
  await click();
  const file = join(OUT, name);
  await (await pending).saveAs(file);
  return file;
}

async function upload(click, name, text) {
  const file = join(OUT, name);
  writeFileSync(file, text);
  const chooser = page.waitForEvent('filechooser', { timeout: 20000 });
  await click();
  await (await chooser).setFiles(file);
}

/** The owner's catalogue and its linked branch items as the server holds them. */
function serverCatalogue() {
  return page.evaluate(async () => {
    const db = window.supabase;
    const central = (await db.from('central_inventory').select('id, name, sku, main_store_stock, retail_price, wholesale_price, unit').order('name')).data;
    const linked = (await db.from('inventory').select('branch_id, quantity, central_item_id').in('central_item_id', central.map((c) => c.id))).data;
    const branches = (await db.from('branches').select('id')).data.map((b) => b.id);
    return { central, linked, branches };
  });
}

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const owner = `central-imp-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Import Traders', email: owner });
  await submitSignIn(page, 'owner', owner);
  await page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role, null, WAIT);
  ids = await page.evaluate(async ({ owner, pw }) => {
    const made = {};
    for (const [key, name] of [['arusha', 'ARUSHA'], ['dodoma', 'DODOMA']]) {
      const b = await window.dbBranches.add(window.state.ownerId, { name, location: 'Town', manager: 'Asha', target: 5000, managerEmail: `${key}-${owner}`, branchPassword: pw, currency: 'TZS' });
      made[key] = b.id;
    }
    return made;
  }, { owner, pw: PASSWORD });
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

// Line 4 has an unreadable price; Beans has no SKU and gets one from its category and name.
const CATALOGUE = [
  'Item Name,SKU,Category,Retail Price,Wholesale Price,Cost Price,Main Store Stock,Unit',
  'Rice 50kg,RICE-50,Grains,85000,78000,70000,20,bag',
  'Beans 1kg,,Grains,4500,,3000,40,pcs',
  'Sugar 50kg,SUG-50,Grains,abc,,95000,15,bag',
  'Salt 1kg,SALT-1,Spices,1200,1000,800,0,pcs',
].join('\n');

/** Picks the catalogue file from the list's Import panel, or from the add-product form's import box. */
async function importCatalogue(name, from = 'list') {
  await page.evaluate(() => window.switchView('central_inventory'));
  await page.waitForSelector('[data-view="central_inventory"]', WAIT);
  if (from === 'list') {
    await page.click('#csImportBtn');
    await page.waitForSelector('#centralImport #csImpUpload', WAIT);
    await upload(() => page.click('#csImpUpload'), name, CATALOGUE);
  } else {
    await page.click('#csAddItem');
    await page.waitForSelector('#centralItemForm [data-ci-import="upload"]', WAIT);
    await upload(() => page.click('#centralItemForm [data-ci-import="upload"]'), name, CATALOGUE);
    await page.waitForSelector('#centralItemForm', { state: 'detached' });
  }
  await page.waitForSelector('#importPreview #impSummary', WAIT);
}

test('the owner imports a catalogue file: the bad row is named, a second import adds nothing', { skip, timeout: 600000 }, async () => {
  await page.evaluate(() => window.switchView('central_inventory'));
  await page.waitForSelector('[data-view="central_inventory"]', WAIT);
  await page.click('#csImportBtn');
  const template = readFileSync(await download(() => page.click('#csImpTemplate'), 'main_store_inventory_template.csv'), 'utf8');
  const [header, first] = template.split('\n');
  assert.equal(header, '"name","sku","category","retail_price","wholesale_price","cost_price","main_store_stock","min_threshold","unit","description","","","INSTRUCTIONS_DO_NOT_DELETE_OR_MODIFY"');
  assert.match(first, /^"Sample Rice 50kg","SKU-5001","Grains","85000"/);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#centralImport', { state: 'detached' });

  await importCatalogue('catalogue.csv');
  assert.equal(await page.textContent('#impSummary'), '3 rows ready to import, 1 rows with problems');
  const problems = await page.locator('#importPreview table[aria-label="Rows that will not be imported"] tbody tr').allTextContents();
  assert.deepEqual(problems, ['4Retail price "abc" is not a number']);
  await page.screenshot({ path: join(OUT, 'central-import-preview.png'), fullPage: true });
  await page.click('#impConfirm');
  await page.locator('#impSummary', { hasText: 'Imported 3 rows; 0 already present; 0 failed' }).waitFor(WAIT);
  await page.click('#impConfirm');
  await page.waitForSelector('#importPreview', { state: 'detached' });
  await page.locator('li[data-item-id]', { hasText: 'Beans 1kg' }).waitFor(WAIT);

  const first1 = await serverCatalogue();
  assert.deepEqual(first1.central.map((c) => [c.name, c.sku, Number(c.main_store_stock), Number(c.retail_price), Number(c.wholesale_price), c.unit]), [
    ['Beans 1kg', 'GRA-BEA-0002', 40, 4500, 4500, 'pcs'],
    ['Rice 50kg', 'RICE-50', 20, 85000, 78000, 'bag'],
    ['Salt 1kg', 'SALT-1', 0, 1200, 1000, 'pcs'],
  ]);
  assert.ok(first1.branches.includes(ids.arusha) && first1.branches.includes(ids.dodoma));
  for (const c of first1.central) {
    assert.deepEqual(first1.linked.filter((l) => l.central_item_id === c.id).map((l) => [l.branch_id, Number(l.quantity)]).sort(),
      first1.branches.map((b) => [b, 0]).sort(), `${c.name} is linked into every branch`);
  }

  // The same file again, from the add form this time: every good row is already there and nothing is written.
  await importCatalogue('catalogue-again.csv', 'form');
  await page.click('#impConfirm');
  await page.locator('#impSummary', { hasText: 'Imported 0 rows; 3 already present; 0 failed' }).waitFor(WAIT);
  const present = await page.locator('#importPreview table[aria-label="Rows already present"] tbody tr').allTextContents();
  assert.deepEqual(present, ['2SKU RICE-50 is already in the main store', '3SKU GRA-BEA-0002 is already in the main store', '5SKU SALT-1 is already in the main store']);
  await page.screenshot({ path: join(OUT, 'central-import-again.png'), fullPage: true });
  await page.click('#impConfirm');
  await page.waitForSelector('#importPreview', { state: 'detached' });
  const second = await serverCatalogue();
  assert.deepEqual(second.central.map((c) => c.id), first1.central.map((c) => c.id), 'no item was added');
  assert.equal(second.linked.length, first1.linked.length, 'no branch item was added');
});

test('a dispatch file is staged into the hub, clamped to the main store, and dispatched', { skip, timeout: 600000 }, async () => {
  await page.evaluate(() => window.switchView('central_inventory'));
  await page.click('#csDispatchHubBtn');
  await page.waitForSelector('[data-view="central_dispatch"] #dhCards li', WAIT);
  await page.selectOption('#dhBranch', ids.dodoma);
  await page.waitForSelector(`[data-view="central_dispatch"][data-branch="${ids.dodoma}"] #dhCards li`, WAIT);

  const template = readFileSync(await download(() => page.click('#dhCsvTemplate'), 'central_dispatch_template.csv'), 'utf8');
  const lines = template.trim().split('\n');
  assert.equal(lines[0], '"sku","item_name","target_branch_id","available_main_store_stock","dispatch_quantity","","","INSTRUCTIONS_DO_NOT_DELETE_OR_MODIFY"');
  assert.ok(lines.some((l) => l.startsWith(`"RICE-50","Rice 50kg","${ids.dodoma}","20","0"`)), template);

  // Rice asks for more than the main store holds, Beans is found by name, Salt has no stock, Ghost is unknown.
  await upload(() => page.click('#dhCsvUpload'), 'dispatch.csv', [
    'sku,item_name,target_branch_id,available_main_store_stock,dispatch_quantity',
    `RICE-50,Rice 50kg,${ids.arusha},20,25`,
    ',beans 1kg,,40,7',
    'SALT-1,Salt 1kg,,0,3',
    'GHOST-1,Ghost,,0,2',
  ].join('\n'));
  await toast("Loaded 2 dispatch items from CSV! Click 'Confirm & Dispatch Batch' to execute.").waitFor(WAIT);
  await toast('Lines not staged (unknown item, unreadable quantity or no main store stock): 4, 5').waitFor(WAIT);
  const stage = (name) => page.locator('#dhCards li', { hasText: name }).locator('[data-stage]');
  await page.waitForFunction(() => document.getElementById('dhExecute')?.textContent === 'Dispatch (27)', null, WAIT);
  assert.equal(await stage('Rice 50kg').inputValue(), '20');
  assert.equal(await stage('Beans 1kg').inputValue(), '7');
  assert.equal(await stage('Salt 1kg').inputValue(), '0');
  assert.equal(await page.getAttribute('[data-view="central_dispatch"]', 'data-branch'), ids.dodoma, 'the branch on screen, not the file\'s');
  await page.screenshot({ path: join(OUT, 'dispatch-hub-csv.png'), fullPage: true });

  await page.click('#dhExecute');
  await page.getByRole('button', { name: 'Yes, Dispatch Now' }).click();
  await toast('Successfully dispatched 2 items! (0 failed)').waitFor(WAIT);
  const f = await serverCatalogue();
  const held = (name, branch) => Number(f.linked.find((l) => l.central_item_id === f.central.find((c) => c.name === name).id && l.branch_id === branch).quantity);
  assert.deepEqual(f.central.map((c) => [c.name, Number(c.main_store_stock)]), [['Beans 1kg', 33], ['Rice 50kg', 0], ['Salt 1kg', 0]]);
  assert.deepEqual([held('Rice 50kg', ids.dodoma), held('Beans 1kg', ids.dodoma), held('Rice 50kg', ids.arusha)], [20, 7, 0]);
});

// Reports in Chromium against the host's page and a real backend: a
// business with two branches and known sales, expenses, returns, loans,
// stock and stock moves; every report type saved as PDF and CSV from the
// owner's download page, the CSV figures checked against the database, the
// PDFs read back and rendered for a person to look at (ORVANTA_REPORT_DIR);
// a branch manager's downloads hold only that branch's rows; the business
// archive's totals match the database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, mkdirSync } from 'node:fs';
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
const OUT = process.env.ORVANTA_REPORT_DIR || mkdtempSync(join(tmpdir(), 'orvanta-reports-'));
mkdirSync(OUT, { recursive: true });

const TYPES = ['sales_invoices', 'expenses', 'inventory', 'loans', 'financial_pl', 'branch_performance', 'stock_flow',
  'stock_purchases', 'stock_dispatches', 'best_sellers', 'returns_refunds', 'staff_productivity'];
let browser;
let page;
let ids;
let managers;
const log = [];

const appShown = () => page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role, null, { timeout: 30000 });

async function signOut() {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}

async function signInAs(tab, email) {
  await submitSignIn(page, tab, email);
  await appShown();
}

/** Parses the CSV files the engine writes (quoted text, bare numbers). */
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  let wasQuoted = false;
  const end = () => { row.push(wasQuoted ? field : (field === '' ? '' : Number(field))); field = ''; wasQuoted = false; };
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i += 1; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') { quoted = true; wasQuoted = true; } else if (c === ',') end();
    else if (c === '\n') { end(); rows.push(row); row = []; } else field += c;
  }
  end();
  rows.push(row);
  const [header, ...body] = rows;
  return body.map((r) => Object.fromEntries(header.map((h, i) => [h, r[i]])));
}

/** Clicks a button that saves a file; returns { path, name }. */
async function saveFrom(click, file) {
  const download = page.waitForEvent('download', { timeout: 60000 });
  try {
    await click();
  } catch (err) {
    download.catch(() => {});
    throw err;
  }
  const d = await download;
  const path = join(OUT, file ?? d.suggestedFilename());
  await d.saveAs(path);
  return { path, name: d.suggestedFilename() };
}


/** Saves a file from a button of the download page, which stays open between files. */
async function fromDownloadPage(selector, file) {
  return saveFrom(() => page.click(selector, { timeout: 15000 }), file);
}

const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
function render(path, prefix) {
  execFileSync('pdftoppm', ['-png', '-r', '60', path, join(OUT, prefix)]);
}
const sum = (rows, key) => rows.reduce((s, r) => s + Number(r[key] || 0), 0);

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const owner = `rep-${stamp}@e2e.orvanta.test`;
  managers = { a: `rep-a-${stamp}@e2e.orvanta.test`, b: `rep-b-${stamp}@e2e.orvanta.test` };
  await registerThroughPage(page, { business: 'Report Traders', email: owner });
  await signInAs('owner', owner);
  ids = await page.evaluate(async ({ managers, pw }) => {
    const db = window.supabase;
    const must = (r) => { if (r.error) throw new Error(r.error.message); return r.data; };
    const made = {};
    for (const [key, name] of [['a', 'ALPHA'], ['b', 'BETA']]) {
      const branch = await window.dbBranches.add(window.state.ownerId, { name, location: `${name} Street`, manager: 'Asha', managerEmail: managers[key], branchPassword: pw, currency: 'TZS' });
      made[key] = branch.id;
    }
    const { a, b } = made;
    made.owner = window.state.ownerId;
    const longAgo = new Date(Date.now() - 40 * 86400000).toISOString();
    must(await db.from('inventory').insert([
      { branch_id: a, name: 'Soap', sku: 'SOAP-1', quantity: 50, price: 100, retail_price: 100, cost_price: 50 },
      { branch_id: a, name: 'Rice', sku: 'RICE-1', quantity: 3, price: 250, retail_price: 250, cost_price: 150, min_threshold: 5 },
      { branch_id: b, name: 'Oil', sku: 'OIL-1', quantity: 30, price: 300, retail_price: 300, cost_price: 200 },
    ]));
    must(await db.from('sales').insert([
      // the profit the sale procedure works out from the items' costs
      { branch_id: a, amount: 450, items: '2x Soap, 1x Rice', payment_method: 'Cash', customer_name: 'Zawadi "Z" Stores', staff_name: 'Juma', receipt_number: 'A-001', status: 'completed', gross_profit: 200 },
      { branch_id: a, amount: 250, items: '1x Rice', payment_method: 'M-Pesa', customer: 'Baraka #2', receipt_no: 'A-002', status: 'completed', gross_profit: 100 },
      { branch_id: b, amount: 900, items: '3x Oil', payment_method: 'Card', customer_name: 'Outsider Ltd', staff_name: 'Neema', receipt_number: 'B-001', status: 'completed', gross_profit: 300 },
    ]));
    // Alone: a bulk insert sends every row with the same columns.
    must(await db.from('sales').insert({ branch_id: a, amount: 9999, items: '1x Soap', payment_method: 'Cash', customer_name: 'Old Sale', created_at: longAgo }));
    must(await db.from('expenses').insert([
      { branch_id: a, amount: 120, category: 'rent', description: 'Shop rent, March' },
      { branch_id: b, amount: 80, category: 'transport', description: 'Beta delivery' },
    ]));
    must(await db.from('product_returns').insert([{ branch_id: a, item_name: 'Soap', quantity: 1, return_amount: 100, reason: 'Damaged' }]));
    must(await db.from('loans').insert([
      { branch_id: a, type: 'loan_given', party: 'Kassim', amount: 1000, notes: 'Stock on credit' },
      { branch_id: a, type: 'repayment', party: 'Kassim', amount: 400 },
      { branch_id: b, type: 'loan_received', party: 'Beta Bank', amount: 500 },
    ]));
    must(await db.from('tasks').insert([{ branch_id: a, title: 'Count stock', status: 'completed' }, { branch_id: a, title: 'Clean', status: 'pending' }]));
    return made;
  }, { managers, pw: PASSWORD });
  // A purchase and a dispatch in the ledger as the stock procedures leave
  // them; clients may not write those kinds themselves, so the database's
  // owner seeds them.
  execFileSync('psql', ['-h', join(DATA_DIR, 'pg'), '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-c',
    `insert into public.stock_movements (owner_id, branch_id, movement_type, item_name, quantity, cost_price, total_cost, notes)
     values ('${ids.owner}', null, 'purchase', 'Soap', 100, 50, 5000, 'Supplier Ali');
     insert into public.stock_movements (branch_id, destination_branch_id, movement_type, item_name, quantity, retail_price, total_selling)
     values ('${ids.a}', '${ids.a}', 'dispatch', 'Rice', 10, 250, 2500)`], { stdio: 'pipe' });
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

/** The database's own figures for this month, read as the signed-in user. */
function databaseFacts() {
  return page.evaluate(async () => {
    const db = window.supabase;
    const now = new Date();
    const start = new Date(now.getFullYear(), now.getMonth(), 1).toISOString();
    const rows = async (table, q = (x) => x) => (await q(db.from(table).select('*'))).data;
    return {
      sales: await rows('sales', (q) => q.gte('created_at', start)),
      allSales: await rows('sales'),
      expenses: await rows('expenses', (q) => q.gte('created_at', start)),
      inventory: await rows('inventory'),
      loans: await rows('loans'),
      returns: await rows('product_returns'),
      branches: await rows('branches'),
    };
  });
}

test('the owner\'s hub shows the month\'s figures and preview, and every report type saves as PDF and CSV with the database\'s figures', { skip, timeout: 600000 }, async () => {
  const facts = await databaseFacts();
  const total = sum(facts.sales, 'amount');
  assert.equal(total, 1600, 'the sale of 40 days ago lies outside this month');

  await page.evaluate(() => window.switchView('financial_reports'));
  const revenueCard = page.locator('[data-stat="Total Gross Revenue"] [data-stat-value]');
  await revenueCard.waitFor({ timeout: 60000 });
  assert.equal(await revenueCard.textContent(), 'TSh 1,600');
  await page.waitForFunction(() => !document.querySelector('#repPreview .animate-pulse'), null, { timeout: 30000 });
  await page.screenshot({ path: join(OUT, 'hub.png'), fullPage: true });
  assert.deepEqual(await axeFindings(page, '[data-view="financial_reports"]'), []);
  const totalRow = page.locator('[data-total-row]');
  await totalRow.waitFor();
  // net profit: the sales' gross profit 600, less expenses 200 and the refund 100
  assert.match(await totalRow.textContent(), /Consolidated Total.*TSh 1,600.*TSh 200.*TSh 300/);
  await page.selectOption('#repType', 'expenses');
  await page.locator('[data-stat="Operating Expenses"]').waitFor();
  await page.waitForFunction(() => !document.querySelector('#repPreview [data-preview-section]') && !document.querySelector('#repPreview .animate-pulse'), null, { timeout: 30000 });
  await page.selectOption('#repType', 'consolidated_full');

  // The dossier from the hub's own buttons.
  const dossier = await saveFrom(() => page.click('#repPdfBtn'), 'consolidated_full.pdf');
  assert.match(dossier.name, /^orv_consolidated_full_report_\d{4}-\d{2}-01_to_\d{4}-\d{2}-\d{2}\.pdf$/);
  render(dossier.path, 'consolidated_full');
  const dossierText = pdfText(dossier.path);
  // Registration made a first branch of its own, besides ALPHA and BETA.
  for (const text of ['REPORT TRADERS', `CONSOLIDATED AUDIT (${facts.branches.length} BRANCHES)`, 'CONSOLIDATED TOTAL', 'Main Store → ALPHA', 'Staff Productivity & Cashier Sales Performance']) {
    assert.ok(dossierText.includes(text), `dossier prints ${text}`);
  }

  // Every other type from the download page.
  await page.click('#repSelectBtn');
  await page.locator('[data-report-card]').first().waitFor();
  assert.equal(await page.locator('[data-report-card]').count(), 12);
  assert.deepEqual(await axeFindings(page, '#mainContent'), []);
  const csv = {};
  for (const id of TYPES) {
    const pdf = await fromDownloadPage(`[data-report-pdf="${id}"]`, `${id}.pdf`);
    assert.match(pdf.name, new RegExp(`^orv_${id}_report_`));
    const text = pdfText(pdf.path);
    assert.match(text, /Page 1 of \d/, `${id} has page footers`);
    render(pdf.path, id);
    const file = await fromDownloadPage(`[data-report-csv="${id}"]`, `${id}.csv`);
    assert.match(file.name, new RegExp(`^orv_${id}_report_\\d+\\.csv$`));
    csv[id] = parseCsv(readFileSync(file.path, 'utf8'));
  }

  // CSV figures against the database.
  assert.equal(csv.sales_invoices.length, facts.sales.length);
  assert.equal(sum(csv.sales_invoices, 'Amount'), total);
  assert.deepEqual(csv.sales_invoices.map((r) => r.Customer).sort(), ['Baraka #2', 'Outsider Ltd', 'Zawadi "Z" Stores']);
  assert.equal(sum(csv.expenses, 'Amount'), sum(facts.expenses, 'amount'));
  assert.ok(csv.expenses.some((r) => r.Description === 'Shop rent, March'));
  assert.deepEqual(csv.inventory.map((r) => [r['Item Name'], r['Quantity On Hand'], r['Total Valuation']]).sort(),
    facts.inventory.map((r) => [r.name, Number(r.quantity), Number(r.quantity) * Number(r.retail_price)]).sort());
  assert.equal(sum(csv.loans, 'Principal Amount') - sum(csv.loans, 'Repaid Amount'), 1100);
  assert.equal(sum(csv.loans, 'Remaining Balance'), 1100);
  const pl = Object.fromEntries(csv.financial_pl.map((r) => [r['Branch Name'], r]));
  // ALPHA: gross profit 300 − expenses 120 − refund 100; BETA: 300 − 80
  assert.deepEqual([pl.ALPHA['Gross Revenue'], pl.ALPHA.Expenses, pl.ALPHA['Net Profit'], pl.ALPHA['Transactions Count']], [700, 120, 80, 2]);
  assert.deepEqual([pl.BETA['Gross Revenue'], pl.BETA['Net Profit']], [900, 220]);
  const sellers = Object.fromEntries(csv.best_sellers.map((r) => [r['Product Name'], r]));
  assert.deepEqual([sellers.Soap['Units Sold'], sellers.Rice['Units Sold'], sellers.Oil['Units Sold']], [2, 2, 3]);
  // Costs from the stock items: 2 × 50 for Soap, 2 × 150 for Rice, 3 × 200 for Oil.
  assert.deepEqual([sellers.Soap.SKU, sellers.Soap['Cost Price Value'], sellers.Rice['Cost Price Value'], sellers.Oil['Cost Price Value']], ['SOAP-1', 100, 300, 600]);
  assert.equal(sum(csv.best_sellers, 'Revenue Generated'), total, 'the lines of the sales add up to the sales');
  assert.deepEqual(csv.stock_purchases.map((r) => [r['Item Name'], r.Quantity, r['Total Cost']]), [['Soap', 100, 5000]]);
  assert.deepEqual(csv.stock_dispatches.map((r) => [r['Item Name'], r['Destination Branch'], r['Total Retail Value']]), [['Rice', 'ALPHA', 2500]]);
  assert.equal(sum(csv.returns_refunds, 'Refund Amount'), sum(facts.returns, 'return_amount'));
  assert.deepEqual(csv.staff_productivity.map((r) => [r['Staff Name'], r['Total Sales Handled']]), [['Neema', 900], ['Juma', 450], ['Unassigned Staff', 250]]);
  const inventoryText = pdfText(join(OUT, 'inventory.pdf'));
  assert.match(inventoryText, /Rice.*TSh 750 +Low\s/);
});

test('the owner\'s download for one chosen branch holds only that branch', { skip, timeout: 300000 }, async () => {
  await page.evaluate(() => window.switchView('financial_reports'));
  await page.locator('#repBranch').waitFor({ timeout: 60000 });
  await page.selectOption('#repBranch', ids.b);
  await page.waitForFunction(() => document.querySelector('[data-stat="Total Gross Revenue"] [data-stat-value]')?.textContent === 'TSh 900', null, { timeout: 30000 });
  await page.click('#repSelectBtn');
  await page.locator('[data-download-target]', { hasText: 'BETA' }).waitFor();
  const files = {};
  for (const id of ['sales_invoices', 'loans', 'stock_dispatches']) {
    files[id] = parseCsv(readFileSync((await fromDownloadPage(`[data-report-csv="${id}"]`, `beta-${id}.csv`)).path, 'utf8'));
  }
  assert.deepEqual(files.sales_invoices.map((r) => [r['Receipt #'], r['Customer Name'], r['Total Sales Revenue']]), [['B-001', 'Outsider Ltd', 900]]);
  assert.deepEqual(files.loans.map((r) => r['Borrower / Party']), ['Beta Bank']);
  assert.deepEqual(files.stock_dispatches, [], 'the dispatch went to ALPHA');
  const pdf = await fromDownloadPage('[data-report-pdf="loans"]', 'beta-loans.pdf');
  const text = pdfText(pdf.path);
  assert.ok(text.includes('BRANCH: BETA') && text.includes('Beta Bank') && !text.includes('Kassim'));
});

test('the business archive\'s totals match the database', { skip, timeout: 300000 }, async () => {
  const facts = await databaseFacts();
  await page.evaluate(() => window.switchView('financial_reports'));
  await page.locator('#downloadArchiveBtn').waitFor({ timeout: 60000 });
  const archive = await saveFrom(() => page.click('#downloadArchiveBtn'), 'archive.pdf');
  assert.match(archive.name, /^Report_Traders_Complete_Business_Report_\d{4}-\d{2}-\d{2}\.pdf$/);
  render(archive.path, 'archive');
  const text = pdfText(archive.path);
  const money = (n) => `${n.toLocaleString()} TZS`;
  const revenue = sum(facts.allSales, 'amount');
  const units = sum(facts.inventory, 'quantity');
  for (const figure of [`${facts.branches.length} Branches`, `${facts.allSales.length} Transactions`, money(revenue), money(sum(facts.expenses, 'amount')), `${units} Units`,
    money(facts.inventory.reduce((s, r) => s + Number(r.quantity) * Number(r.retail_price), 0)), 'OWNER / ADMIN', 'Page 1 of']) {
    assert.ok(text.includes(figure), `archive prints ${figure}`);
  }
  await page.locator('.orv-toast', { hasText: 'Complete business summary report exported as PDF successfully!' }).first().waitFor();
  assert.equal(await page.locator('#downloadArchiveBtn').isDisabled(), false);
});

test('a branch manager\'s downloads hold only that branch\'s rows', { skip, timeout: 300000 }, async () => {
  await signOut();
  await signInAs('branch', managers.a);
  await page.evaluate(() => window.switchView('reports'));
  await page.locator('#downloadReportsForm').waitFor({ timeout: 60000 });
  await page.screenshot({ path: join(OUT, 'branch-reports.png') });
  await page.selectOption('#branchReportModule', 'loans');
  await page.fill('#branchReportManagerNotes', 'Kassim repaid part of his loan');
  const loans = await saveFrom(() => page.click('#branchReportGenerate'), 'branch-loans.pdf');
  assert.match(loans.name, /^orv_loans_report_/);
  render(loans.path, 'branch-loans');
  const loansText = pdfText(loans.path);
  assert.ok(loansText.includes('BRANCH: ALPHA') && loansText.includes('Kassim') && loansText.includes('Kassim repaid part of his loan'));
  assert.ok(!loansText.includes('Beta Bank'), 'no other branch in the branch\'s loans');

  await page.click('#branchReportSelect');
  await page.locator('[data-report-card]').first().waitFor();
  const files = {};
  for (const id of ['sales_invoices', 'expenses', 'inventory', 'staff_productivity']) {
    const file = await fromDownloadPage(`[data-report-csv="${id}"]`, `branch-${id}.csv`);
    files[id] = readFileSync(file.path, 'utf8');
  }
  const sales = parseCsv(files.sales_invoices);
  assert.deepEqual(sales.map((r) => r['Receipt #']).sort(), ['A-001', 'A-002']);
  assert.deepEqual(sales.find((r) => r['Receipt #'] === 'A-001')['Items / Products Sold'], 'Soap (2x); Rice (1x)');
  for (const [id, text] of Object.entries(files)) {
    for (const other of ['Outsider', 'B-001', 'Beta delivery', 'Oil', 'Neema']) assert.ok(!text.includes(other), `${id} holds no ${other}`);
  }
  const pdf = await fromDownloadPage('[data-report-pdf="sales_invoices"]', 'branch-sales.pdf');
  render(pdf.path, 'branch-sales');
  const salesText = pdfText(pdf.path);
  assert.ok(salesText.includes('BRANCH: ALPHA') && salesText.includes('Report Date:'));
  assert.ok(!salesText.includes('Outsider'));
});

test('the branch\'s download page makes its files for the period it shows, with the manager\'s notes', { skip, timeout: 300000 }, async () => {
  if (!(await page.locator('#downloadReportsForm').count())) await page.evaluate(() => window.switchView('reports'));
  await page.locator('#downloadReportsForm').waitFor({ timeout: 60000 });
  await page.selectOption('#branchReportTimeframe', 'all');
  await page.fill('#branchReportManagerNotes', 'All-time review for the owner');
  const reopen = async () => {
    if (!(await page.locator('#branchReportSelect').count())) await page.evaluate(() => window.switchView('reports'));
    await page.click('#branchReportSelect');
    await page.locator('[data-report-card]').first().waitFor();
  };
  await reopen();
  assert.match(await page.textContent('[data-download-target] + p'), /2020/);
  const csv = await fromDownloadPage('[data-report-csv="sales_invoices"]', 'branch-all-sales.csv', reopen);
  const customers = parseCsv(readFileSync(csv.path, 'utf8')).map((r) => r['Customer Name'] ?? r.Customer ?? '');
  assert.ok(customers.some((c) => /Old Sale/.test(c)), `the 40-day-old sale is in the all-time file: ${customers.join(' | ')}`);
  const pdf = await fromDownloadPage('[data-report-pdf="sales_invoices"]', 'branch-all-sales.pdf', reopen);
  const text = pdfText(pdf.path);
  assert.ok(text.includes('All-time review for the owner'), 'the manager\'s notes are in the file');
  assert.ok(text.includes('Old Sale'));
});

// The report engine's own rules: the PDF text cleaner, CSV quoting, a
// sale's items text as priced lines, the figures of a data set, periods as
// local days turned into UTC instants, and the PDF's printed texts.
process.env.TZ = 'Africa/Dar_es_Salaam';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { jsPDF } from 'jspdf';
import { autoTable } from 'jspdf-autotable';
import { normalizeReportText, operatingAge, reportDate } from '../../page/reports/text.js';
import { csvField, csvText, reportCsvTable } from '../../page/reports/csv.js';
import { saleLines } from '../../page/reports/sale-lines.js';
import { computeReportData, loanFigures } from '../../page/reports/compute.js';
import { presetRange, timeframeRange, periodInstants } from '../../page/reports/dates.js';
import { buildReportPdf } from '../../page/reports/layout.js';
import { reportCards } from '../../page/reports/sections.js';
import { ledgerTotals } from '../../page/data/central-stock-rules.js';
import { archiveTotals, archiveFileName } from '../../page/reports/archive.js';

test('normalizeReportText cleans what the PDF fonts cannot print', () => {
  const cases = [
    ['', ''],
    [null, ''],
    ['T O T A L  S A L E S', 'TOTAL SALES'],
    ['Summary: R E V E N U E up', 'Summary: REVENUE up'],
    ['a b', 'a b'],
    ['grew 12 /%', 'grew 12%'],
    ['margin 4.5/ %', 'margin 4.5%'],
    ['restock in 3 5 days', 'restock in 3-5 days'],
    ['every 2 4 Weeks', 'every 2-4 Weeks'],
    ['\u201CBest\u201D seller\u2019s \u2014 up \u2013 ok \u2015', '"Best" seller\'s - up - ok -'],
    ['ab\u00A0cd\u202Fef\u3000gh\uFEFFij\u2009kl', 'ab cd ef gh ij kl'],
    ['\uFF21\uFF22 full width', 'AB full width'],
    ['  many   \t spaces  ', 'many spaces'],
  ];
  for (const [input, expected] of cases) assert.equal(normalizeReportText(input), expected, JSON.stringify(input));
});

test('CSV fields: text quoted with inner quotes doubled, numbers bare', () => {
  const cases = [
    ['Soap', '"Soap"'],
    ['He said "hi"', '"He said ""hi"""'],
    ['#1 seller, best', '"#1 seller, best"'],
    ['two\nlines', '"two\nlines"'],
    [1250.5, '1250.5'],
    [0, '0'],
    [null, '""'],
    [Number.NaN, '"NaN"'],
  ];
  for (const [value, expected] of cases) assert.equal(csvField(value), expected, String(value));
  assert.equal(csvText(['Name', 'Amount'], [['A "b"', 5], ['#7', 0]]), '"Name","Amount"\n"A ""b""",5\n"#7",0');
});

test('a sale\'s items text splits into lines priced from the sale', () => {
  const line = (l) => [l.name, l.qty, l.price, l.cost];
  const cases = [
    ['a till basket shares the amount by units', { items: '2x Soap, 1x Rice', amount: 450, cost_amount: 300 },
      [['Soap', 2, 150, 100], ['Rice', 1, 150, 100]]],
    ['a plain name counts the sale\'s quantity', { items: 'Sugar 1kg', quantity: 2, amount: 5000 }, [['Sugar 1kg', 2, 2500, 0]]],
    ['a fraction', { items: '1.5x Sugar', amount: 300 }, [['Sugar', 1.5, 200, 0]]],
    ['a JSON list keeps its own prices', { items: '[{"name":"Oil","qty":2,"price":300,"cost_price":200}]', amount: 600 }, [['Oil', 2, 300, 200]]],
    ['one JSON object', { items: '{"item_name":"Tea","quantity":3,"unit_price":40}', amount: 120 }, [['Tea', 3, 40, 0]]],
    ['a list without prices shares the amount', { items: [{ name: 'Pen' }, { name: 'Ink', qty: 3 }], amount: 80 }, [['Pen', 1, 20, 0], ['Ink', 3, 20, 0]]],
    ['unreadable JSON is a plain name', { items: '[Soap', amount: 90 }, [['[Soap', 1, 90, 0]]],
    ['only an item name', { item_name: 'Bread', quantity: 4, amount: 200 }, [['Bread', 4, 50, 0]]],
    ['nothing sold', { amount: 100 }, []],
  ];
  for (const [name, sale, expected] of cases) assert.deepEqual(saleLines(sale).map(line), expected, name);
});

test('the data set: totals, best sellers that add up to the sales, branch scorecards, loans', () => {
  const branches = [
    { id: 'a', name: 'Alpha', created_at: '2025-01-10T08:00:00Z', manager_name: 'Asha' },
    { id: 'b', name: 'Beta', created_at: '2026-01-02T08:00:00Z' },
  ];
  const rows = {
    sales: [
      { branch_id: 'a', amount: 450, items: '2x Soap, 1x Rice', payment_method: 'M-Pesa', staff_name: 'Juma' },
      { branch_id: 'a', amount: '100', items: '1x Soap', payment: 'cash' },
      { branch_id: 'b', amount: 300, items: 'Rice', quantity: 2 },
    ],
    expenses: [{ branch_id: 'a', amount: 50, category: 'rent' }, { branch_id: 'b', amount: '25' }],
    returns: [{ branch_id: 'b', amount_refunded: 30 }, { branch_id: 'a', return_amount: 20, amount_refunded: 99 }],
    tasks: [{ branch_id: 'a', status: 'completed' }, { branch_id: 'a', status: 'pending' }, { branch_id: 'a', status: 'pending' }],
    shifts: [{ branch_id: 'a', staff_members: 'Juma, Neema' }, { branch_id: 'a', staff_name: 'Juma' }, { branch_id: 'b', user_id: 'u1' }],
    centralItems: [{ cost_price: 10, main_store_stock: 5 }],
    branchInventory: [{ cost_price: 0, price: 4, quantity: 10 }, { name: 'soap', sku: 'S-1', cost_price: 3, price: 9, quantity: 2 }],
  };
  const d = computeReportData({ branchId: 'all' }, branches, rows, new Date('2026-03-01T12:00:00Z'));
  assert.equal(d.totalSales, 850);
  assert.equal(d.totalExpenses, 75);
  assert.equal(d.totalRefunds, 50);
  assert.equal(d.netProfit, 725);
  assert.equal(d.profitMargin, '85.3');
  assert.equal(d.totalInventoryValuation, 50 + 46);
  assert.deepEqual(d.paymentMethods, { 'm-pesa': 450, cash: 400 });
  assert.deepEqual(d.bestSellers.map((b) => [b.name, b.quantitySold, b.revenue]), [['Rice', 3, 450], ['Soap', 3, 400]]);
  assert.equal(d.bestSellers.reduce((s, b) => s + b.revenue, 0), d.totalSales);
  // Code and cost of a line come from the stock item of its name when the sale has none.
  assert.deepEqual([d.bestSellers[1].sku, d.bestSellers[1].cost, d.bestSellers[0].sku], ['S-1', 9, '—']);
  const [alpha, beta] = d.branchPerformance;
  assert.deepEqual([alpha.name, alpha.revenue, alpha.profit, alpha.taskCompletionRate, alpha.activeStaffCount, alpha.profitContribution],
    ['Alpha', 550, 480, 33, 2, '64.7']);
  assert.deepEqual([beta.taskCompletionRate, beta.activeStaffCount, beta.managerName, beta.operatingAge], [100, 1, 'Manager', '1 month active']);
  assert.deepEqual(d.staffPerformance.map((s) => [s.name, s.branchName, s.transactions]), [['Juma', 'Alpha', 1], ['Unassigned Staff', 'Alpha', 2]]);

  const empty = computeReportData({}, [], {});
  assert.deepEqual([empty.totalSales, empty.profitMargin, empty.branchPerformance.length], [0, '0.0', 0]);
  assert.deepEqual(reportCards('sales_invoices', empty).map((c) => c.value), ['$0', '$0', '$0', '$0']);

  const ledger = [
    [{ type: 'loan_given', amount: 1000, repaid_amount: 200 }, { principal: 1000, repaid: 200, balance: 800 }],
    [{ type: 'repayment', amount: 300 }, { principal: 0, repaid: 300, balance: -300 }],
    [{ type: 'income', amount: 50 }, { principal: 50, repaid: 50, balance: 0 }],
    [{ amount: '70', amount_paid: 70 }, { principal: 70, repaid: 70, balance: 0 }],
  ];
  for (const [row, expected] of ledger) assert.deepEqual(loanFigures(row), expected, JSON.stringify(row));
});

test('report dates and operating ages', () => {
  const now = new Date(2026, 5, 15, 12);
  const ages = [
    [new Date(2025, 3, 15), '1 yr 2 mo active'],
    [new Date(2026, 4, 26), '20 days active'],
    [new Date(2024, 5, 1), '2 yrs active'],
    [new Date(2026, 2, 1), '3 months active'],
    [new Date(2026, 4, 1), '1 month active'],
  ];
  for (const [from, expected] of ages) assert.equal(operatingAge(from, now), expected, expected);
  assert.deepEqual([reportDate('2026-01-05'), reportDate('2026-09-30T10:00:00Z'), reportDate('soon'), reportDate(null)],
    ['05 Jan 2026', '30 Sep 2026', 'soon', 'N/A']);
});

test('periods: presets on the local calendar, bounds as UTC instants of local days', () => {
  const at = (y, m, d) => new Date(y, m - 1, d, 15, 30);
  const presets = [
    ['today', at(2026, 6, 17), '2026-06-17', '2026-06-17'],
    ['this_week', at(2026, 6, 17), '2026-06-15', '2026-06-17'],
    ['this_week', at(2026, 6, 21), '2026-06-15', '2026-06-21'],
    ['this_week', at(2026, 6, 15), '2026-06-15', '2026-06-15'],
    ['this_month', at(2026, 6, 1), '2026-06-01', '2026-06-01'],
    ['this_quarter', at(2026, 8, 20), '2026-07-01', '2026-08-20'],
    ['this_quarter', at(2026, 3, 31), '2026-01-01', '2026-03-31'],
    ['this_year', at(2026, 2, 3), '2026-01-01', '2026-02-03'],
  ];
  for (const [preset, now, from, to] of presets) assert.deepEqual(presetRange(preset, now), { from, to }, `${preset} ${now}`);
  assert.equal(presetRange('custom', at(2026, 1, 1)), null);
  const frames = [
    ['daily', '2026-03-10', '2026-03-10'],
    ['weekly', '2026-03-03', '2026-03-10'],
    ['monthly', '2026-02-08', '2026-03-10'],
    ['all', '2020-01-01', '2026-03-10'],
  ];
  for (const [frame, from, to] of frames) assert.deepEqual(timeframeRange(frame, at(2026, 3, 10)), { from, to }, frame);

  // This process runs at UTC+3: a local day starts at 21:00 UTC the day before.
  const bounds = [
    [['2026-03-05', '2026-03-05'], ['2026-03-04T21:00:00.000Z', '2026-03-05T21:00:00.000Z']],
    [['2026-01-01', '2026-01-31'], ['2025-12-31T21:00:00.000Z', '2026-01-31T21:00:00.000Z']],
    [['2026-03-05T10:00:00Z', '2026-03-05T12:00:00Z'], ['2026-03-05T10:00:00.000Z', '2026-03-05T12:00:00.001Z']],
    [[undefined, undefined], ['1969-12-31T21:00:00.000Z', '2099-12-31T21:00:00.000Z']],
  ];
  for (const [[start, end], [startIso, endIso]] of bounds) assert.deepEqual(periodInstants(start, end), { startIso, endIso }, `${start}..${end}`);
});

test('the PDF prints its header, daily date, cut subtitle, whole long names and page footers', () => {
  const branch = { id: 'a', name: 'Harbour', created_at: '2025-01-01T08:00:00Z', location: 'Pier 4' };
  const sales = Array.from({ length: 60 }, (_, i) => ({ branch_id: 'a', amount: 100 + i, items: `1x Item ${i}`, created_at: '2026-03-05T09:00:00Z' }));
  const data = computeReportData({ scope: 'owner', branchId: 'a', startDate: '2026-03-05', endDate: '2026-03-05', managerNotes: 'Till balanced' }, [branch], { sales });
  const name = 'N'.repeat(40) + ' ' + 'M'.repeat(39);
  const doc = buildReportPdf({ jsPDF, autoTable }, 'sales_invoices', data, { businessName: name, fontOk: false, now: new Date('2026-03-05T12:00:00Z') });
  const dir = mkdtempSync(join(tmpdir(), 'orv-report-'));
  writeFileSync(join(dir, 'r.pdf'), Buffer.from(doc.output('arraybuffer')));
  const printed = execFileSync('pdftotext', ['-layout', join(dir, 'r.pdf'), '-'], { encoding: 'utf8' });
  const pages = doc.getNumberOfPages();
  assert.ok(pages >= 2, 'sixty sales spill onto a second page');
  for (const text of [name, 'SALES REPORT', 'BRANCH: HARBOUR', 'Report Date: 05 Mar 2026 (Daily Report)', 'Pier 4',
    'Chronological ledger of retail transactions, customer invoices, paym...', 'BRANCH MANAGER NOTES & DAILY REMARKS:', 'Till balanced',
    'GROSS SALES REVENUE', `Page 1 of ${pages}`, `Page ${pages} of ${pages}`]) assert.ok(printed.includes(text), `printed: ${text}`);
  // The one-branch sales log is capped at 45 rows.
  assert.equal((printed.match(/1x Item|Item \d+ \(1x\)/g) ?? []).length, 45);
});

test('CSV tables carry every row and the database\'s figures', () => {
  const branches = [{ id: 'a', name: 'Alpha' }];
  const sales = Array.from({ length: 120 }, (_, i) => ({ branch_id: 'a', amount: 10, items: '2x Soap', receipt_no: `R${i}`, customer: 'Zawadi', created_at: '2026-03-05T09:00:00Z' }));
  const d = computeReportData({ scope: 'branch', branchId: 'a' }, branches, { sales });
  const { header, rows } = reportCsvTable('sales_invoices', d);
  assert.equal(rows.length, 120);
  assert.deepEqual(header.slice(0, 3), ['Date & Time', 'Receipt #', 'Customer Name']);
  assert.deepEqual(rows[0].slice(1), ['R0', 'Zawadi', 'Soap (2x)', 2, 5, 10]);
});

test('archive totals read inventory quantities, sale amounts and the business name as a file name', () => {
  const rows = {
    branches: [{}, {}], staff: [], sales: [{ amount: 100 }, { amount: '50' }], expenses: [{ amount: 20 }],
    inventory: [{ quantity: 3, selling_price: null, retail_price: 10, price: 8 }, { quantity: 2, price: 5 }],
  };
  assert.deepEqual(archiveTotals(rows), { branches: 2, sales: 2, staff: 0, products: 2, units: 5, inventoryValue: 40, revenue: 150, expenses: 20 });
  assert.equal(archiveFileName('Mama Lishe & Sons (TZ)', new Date(2026, 2, 5)), 'Mama_Lishe___Sons__TZ__Complete_Business_Report_2026-03-05.pdf');
});

test('dispatches show the retail price they were moved at, and main-store restocks count as purchases', () => {
  const movements = [
    // what dispatch_central_stock writes: the line's retail value, no unit price
    { movement_type: 'dispatch', item_name: 'Soap', quantity: 3, total_selling: 4500, destination_branch_id: 'a', created_at: '2026-03-01T08:00:00Z' },
    // a main-store restock (no branch) and a new item's opening purchase
    { movement_type: 'restock', branch_id: null, item_name: 'Soap', quantity: 40, unit_cost: 900, total_cost: 36000, created_at: '2026-03-01T09:00:00Z' },
    { movement_type: 'purchase', branch_id: null, item_name: 'Rice', quantity: 10, total_cost: 20000, created_at: '2026-03-01T09:30:00Z' },
    // a branch's own restock is not a main-store purchase
    { movement_type: 'restock', branch_id: 'a', item_name: 'Soap', quantity: 5, total_cost: 4500, created_at: '2026-03-01T10:00:00Z' },
  ];
  const d = computeReportData({ branchId: 'all' }, [{ id: 'a', name: 'KARIAKOO' }], { movements });
  assert.deepEqual(d.purchasesList.map((m) => m.quantity), [40, 10]);
  const dispatchCsv = reportCsvTable('stock_dispatches', d);
  assert.deepEqual(dispatchCsv.rows[0].slice(3), [3, 1500, 4500]);
  assert.equal(ledgerTotals(movements).purchased, 50);
});

test('CSV money columns are rounded to the currency\'s decimals, other figures keep their value', () => {
  const text = csvText(['Branch Name', 'Avg Ticket', 'Quantity', 'Profit Margin %'], [['A', 9066.666666666666, 1.5, 0.1 + 0.2]], 'TZS');
  assert.equal(text, '"Branch Name","Avg Ticket","Quantity","Profit Margin %"\n"A",9066.67,1.5,0.3');
  assert.equal(csvText(['Amount'], [[1250.4]], 'UGX'), '"Amount"\n1250');
});

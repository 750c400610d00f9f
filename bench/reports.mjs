// Time to build the consolidated dossier PDF for a business of 10,000 sales
// in three branches: computing the data set from rows in memory and laying
// out the document with Inter (reading the rows is the repository's time,
// measured elsewhere). Runs the page's own engine under Node; prints the
// figures and never fails on a number. REPORTS_PDF_OUT keeps the last PDF.
import { readFileSync, writeFileSync } from 'node:fs';
import { jsPDF } from 'jspdf';
import { autoTable } from 'jspdf-autotable';
import { computeReportData } from '../page/reports/compute.js';
import { buildReportPdf } from '../page/reports/layout.js';
import { ensureInterFont, provideInterFont } from '../page/reports/libs.js';

const SALES = Number(process.env.REPORTS_SALES || 10000);
const RUNS = Number(process.env.REPORTS_RUNS || 5);
const font = (w) => readFileSync(new URL(`../page/reports/fonts/Inter-${w}.ttf`, import.meta.url)).toString('base64');
provideInterFont(async () => ({ regular: font('Regular'), bold: font('Bold') }));

const day = 86400000;
const start = Date.UTC(2026, 0, 1);
const branches = ['Downtown', 'Harbour', 'Hillside'].map((name, i) => ({
  id: `b${i}`, name, location: `${name} Road`, manager_name: `Manager ${i + 1}`, created_at: new Date(start - (i + 1) * 200 * day).toISOString(),
}));
const products = Array.from({ length: 60 }, (_, i) => `Product ${String(i).padStart(2, '0')}`);
const rows = {
  sales: Array.from({ length: SALES }, (_, i) => ({
    id: `s${i}`, branch_id: `b${i % 3}`, amount: 1000 + (i % 97) * 50, cost_amount: 600 + (i % 97) * 20,
    items: `${1 + (i % 3)}x ${products[i % 60]}, 1x ${products[(i * 7) % 60]}`, payment_method: ['Cash', 'M-Pesa', 'Card'][i % 3],
    status: 'completed', customer_name: i % 5 ? `Customer ${i % 400}` : null, staff_name: `Cashier ${i % 9}`,
    created_at: new Date(start + (i % 28) * day + (i % 600) * 60000).toISOString(),
  })),
  expenses: Array.from({ length: 300 }, (_, i) => ({ id: `e${i}`, branch_id: `b${i % 3}`, amount: 5000 + i, category: ['rent', 'power', 'transport'][i % 3], created_at: new Date(start + (i % 28) * day).toISOString() })),
  movements: Array.from({ length: 200 }, (_, i) => ({
    id: `m${i}`, movement_type: i % 2 ? 'dispatch' : 'purchase', item_name: products[i % 60], quantity: 10 + i, cost_price: 400, retail_price: 900,
    destination_branch_id: `b${i % 3}`, created_at: new Date(start + (i % 28) * day).toISOString(),
  })),
  tasks: [], shifts: [], returns: [], loans: [], centralItems: [], branchInventory: [],
};
const request = { scope: 'owner', branchId: 'all', startDate: '2026-01-01', endDate: '2026-01-31' };

const times = [];
let last;
for (let run = 0; run < RUNS; run += 1) {
  const t0 = performance.now();
  const data = computeReportData(request, branches, rows);
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
  const fontOk = await ensureInterFont(doc);
  buildReportPdf({ jsPDF, autoTable }, 'consolidated_full', data, { businessName: 'Bench Traders', fontOk, doc });
  last = doc.output('arraybuffer');
  times.push(performance.now() - t0);
}
times.sort((a, b) => a - b);
console.log(`reports: consolidated PDF for ${SALES} sales: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, `
  + `best ${times[0].toFixed(0)} ms over ${RUNS} runs (${(last.byteLength / 1024).toFixed(0)} KiB)`);
if (process.env.REPORTS_PDF_OUT) writeFileSync(process.env.REPORTS_PDF_OUT, Buffer.from(last));

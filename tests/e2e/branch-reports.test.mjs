// The branch reports screen in Chromium against a real backend: the
// figures and the files follow the chosen period. Today's preset leaves an
// old sale out of the CSV; a start date changed by hand switches to a custom
// range, and the PDF of that range holds both sales and the remarks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { signedInPage } from '../support/live-stack.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const OUT = process.env.ORVANTA_TEST_SHOTS || tmpdir();
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const WAIT = { timeout: 30000 };
const day = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const OLD = new Date(Date.now() - 400 * 86400000);

let browser; let owner; let manager;
const who = {};

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  owner = await loggedPage(browser, []);
  await owner.goto(APP());
  await owner.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `brep-${stamp}@e2e.orvanta.test`;
  who.manager = `brep-m-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(owner, { business: 'Report Traders', email: who.owner });
  await pageSession(owner).signIn('owner', who.owner);
  who.branch = await owner.evaluate(async ({ email, pw, old }) => {
    const b = await window.dbBranches.add(window.state.ownerId, { name: 'TANGA', location: 'Market St', manager: 'Zuhura', target: 10000, managerEmail: email, branchPassword: pw, currency: 'TZS' });
    const put = async (row) => { const { error } = await window.supabase.from('sales').insert(row); if (error) throw new Error(error.message); };
    await put({ branch_id: b.id, amount: 1500, items: '1x Soap', payment_method: 'Cash', customer_name: 'Today Buyer', receipt_number: 'T-1' });
    await put({ branch_id: b.id, amount: 4200, items: 'Blue bucket', payment_method: 'Cash', customer_name: 'Old Buyer', receipt_number: 'O-1', created_at: old });
    return b.id;
  }, { email: who.manager, pw: PASSWORD, old: OLD.toISOString() });
  manager = await signedInPage(APP(), 'branch', who.manager, PASSWORD);
  await manager.page.setViewportSize({ width: 1280, height: 900 });
  // the home screen offers to open the till (none is open today): not now
  await manager.page.waitForSelector('#quickTillModal', { state: 'visible', ...WAIT });
  await manager.page.click('#quickTillSkip');
});

after(async () => {
  await manager?.browser.close();
  await browser?.close();
});

async function saveFrom(page, selector, file) {
  const download = page.waitForEvent('download', { timeout: 60000 });
  await page.click(selector);
  const d = await download;
  const path = join(OUT, file);
  await d.saveAs(path);
  return { path, name: d.suggestedFilename() };
}

test('the branch reports export a CSV and a PDF of the chosen period', { skip, timeout: 180000 }, async () => {
  const p = manager.page;
  const s = pageSession(p);
  await s.showView('reports', '#branchReportFilters');
  const loaded = (period) => p.waitForFunction((want) => {
    const body = document.getElementById('branchReportBody');
    return body?.dataset.loaded === 'yes' && body.dataset.period === want;
  }, period, WAIT);
  const today = day(new Date());
  await loaded(`${today}..${today}`);
  assert.match(await p.textContent('#branchReportPeriod'), /^Daily: \d\d [A-Z][a-z]{2} \d{4}$/);
  assert.match(await p.textContent('#branchReportHero'), /Today's Target \(15%\).*1,500.*10,000/);
  assert.match(await p.textContent('#branchReportHero'), /Opened on .*\(\d+ days active\) · Market St/);
  assert.match(await p.textContent('#brepRevenue'), /1,500.*1 transactions/);

  await p.selectOption('#branchReportCategory', 'sales_invoices');
  await p.waitForSelector('#branchReportContent[data-category="sales_invoices"] #brepSalesTable');
  const csv = await saveFrom(p, '#branchCsvExport', 'branch-today.csv');
  const csvText = readFileSync(csv.path, 'utf8');
  assert.ok(csvText.includes('Today Buyer') && !csvText.includes('Old Buyer'), csvText);
  await s.toast('Branch CSV exported successfully!');

  // a start date set by hand: a custom range, reloaded
  await p.fill('#branchReportFrom', day(OLD));
  await p.dispatchEvent('#branchReportFrom', 'change');
  await loaded(`${day(OLD)}..${today}`);
  assert.equal(await p.inputValue('#branchReportPreset'), 'custom');
  assert.match(await p.textContent('#branchReportPeriod'), /^Period: .* to /);
  assert.match(await p.textContent('#brepSalesTable'), /Old Buyer.*Blue bucket \(1x\)/);
  await p.fill('#branchReportManagerNotes', 'Reconciled with the till');
  const pdf = await saveFrom(p, '#branchPdfExport', 'branch-period.pdf');
  const text = execFileSync('pdftotext', ['-layout', pdf.path, '-'], { encoding: 'utf8' });
  assert.ok(text.includes('Today Buyer') && text.includes('Old Buyer'), 'both sales are in the period');
  assert.ok(text.includes('Reconciled with the till'), 'the remarks are in the file');
  execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', pdf.path, join(OUT, 'branch-period')]);
  await s.toast(`Report "${pdf.name}" exported successfully!`);

  // the week preset starts on Monday
  await p.selectOption('#branchReportPreset', 'this_week');
  const now = new Date();
  const monday = day(new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7)));
  await loaded(`${monday}..${today}`);
  assert.equal(await p.inputValue('#branchReportFrom'), monday);
  await s.shot('branch-reports');
  await s.assertAccessible('branch reports');
});

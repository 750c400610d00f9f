// A branch manager imports a CSV of IMPORT_ROWS items (10,000 by default)
// through the page: the time from the file being picked to its preview
// (reading and checking every row), and from "Import" to the summary of
// the last row stored (one bulk procedure call per batch, matched by SKU). Then the same file once more,
// which finds every row already there. Prints figures; never fails on a
// number.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser } from '../tests/support/browser.mjs';
import { ownerWithBranches, signOut, signInAs } from '../tests/support/stock-setup.mjs';

const ROWS = Number(process.env.IMPORT_ROWS || 10000);
const app = `${process.env.ORVANTA_TEST_PAGE}/app/index.html`;
const dir = mkdtempSync(join(tmpdir(), 'orvanta-import-bench-'));
const file = join(dir, 'items.csv');
const lines = ['name,sku,category,quantity,retail_price,wholesale_price,cost_price,min_threshold,unit'];
for (let i = 0; i < ROWS; i++) lines.push(`"Bench Item ${i}",BEN-${String(i).padStart(6, '0')},Groceries,${i % 90},${1000 + i},${900 + i},${500 + i},5,pcs`);
writeFileSync(file, lines.join('\n'));

const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const browser = await launchBrowser();
try {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(app);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const { managers } = await ownerWithBranches(page, {
    stamp, business: 'Import Bench', branches: [{ key: 'bench', name: 'BENCH', preferences: { inventory_add: true } }],
  });
  await signOut(page);
  await signInAs(page, 'branch', managers.bench);

  const once = async (expected) => {
    await page.evaluate(() => window.switchView('inventory'));
    await page.click('#invImportBtn');
    const chooser = page.waitForEvent('filechooser');
    await page.click('#impUpload');
    const picked = Date.now();
    await (await chooser).setFiles(file);
    await page.waitForSelector('#importPreview #impConfirm', { timeout: 300000 });
    const previewMs = Date.now() - picked;
    // Timed in the page, from the click's arrival to the summary's text, so
    // the driver's own latency in delivering the click is not counted.
    await page.evaluate((expected) => {
      window.__importTimes = {};
      document.addEventListener('click', (e) => { if (e.target.closest?.('#impConfirm') && !window.__importTimes.start) window.__importTimes.start = performance.now(); }, { capture: true, once: false });
      const summary = document.getElementById('impSummary');
      new MutationObserver((_, obs) => {
        if (summary.textContent.includes(expected)) { window.__importTimes.end = performance.now(); obs.disconnect(); }
      }).observe(summary, { childList: true, characterData: true, subtree: true });
    }, expected);
    await page.click('#impConfirm');
    await page.locator('#impSummary', { hasText: expected }).waitFor({ timeout: 600000 });
    const writeMs = Math.round(await page.evaluate(() => window.__importTimes.end - window.__importTimes.start));
    await page.click('#impConfirm');
    return { previewMs, writeMs };
  };
  const n = ROWS.toLocaleString('en-US');
  const first = await once(`Imported ${n} rows; 0 already present; 0 failed`);
  const rate = Math.round(ROWS / (first.writeMs / 1000));
  console.log(`import ${n} rows: preview ${first.previewMs} ms, write ${first.writeMs} ms (${rate.toLocaleString('en-US')} rows/s; goal >= 20,000 rows/s: ${rate >= 20000 ? 'met' : 'short'})`);
  const again = await once(`Imported 0 rows; ${n} already present; 0 failed`);
  console.log(`same file again (every row matched by SKU): preview ${again.previewMs} ms, write ${again.writeMs} ms`);
} finally {
  await browser.close();
  rmSync(dir, { recursive: true, force: true });
}

// The sale form's own work in Chromium, with the page's style sheet:
//  1. open: drawing and wiring the form for a branch of OPEN_ITEMS items
//     (the item choices of both modes, the price map), goal 300 ms;
//  2. scan: a hardware-scanner burst (the code typed key by key, then
//     Enter) into the basket's barcode field until the basket line is on
//     screen, for a branch of SCAN_ITEMS items, goal 50 ms. The code index
//     is built once per item list, when the page is idle after opening.
// The items are in memory: reading them from the server is the repository's
// time, measured by the offline-sync bench. Prints figures; never fails.
import { build } from 'esbuild';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../tests/support/browser.mjs';

const OPEN_ITEMS = Number(process.env.POS_OPEN_ITEMS || 10000);
const SCAN_ITEMS = Number(process.env.POS_SCAN_ITEMS || 100000);
const RUNS = Number(process.env.POS_RUNS || 7);

const harness = `
import { saleFormMarkup, mountSaleForm } from './page/sales/pos/form.js';
const items = (n) => Array.from({ length: n }, (_, i) => ({
  id: 'item-' + i, name: 'Item ' + String(i).padStart(6, '0'), sku: 'SKU-' + i,
  quantity: 1000 + (i % 50), price: 100 + (i % 900), retail_price: 100 + (i % 900), wholesale_price: 90 + (i % 800),
  item_type: i % 97 === 0 ? 'service' : 'product',
}));
function open(list) {
  const main = document.getElementById('mainContent');
  const page = document.createElement('div');
  page.className = 'orv-modal-page';
  const t0 = performance.now();
  page.innerHTML = saleFormMarkup({ allowed: true });
  main.replaceChildren(page);
  const form = mountSaleForm(page, { items: list, customers: [], allowed: true }, { submit: async () => ({ done: false }), toast: () => {} });
  page.getBoundingClientRect();
  return { form, ms: performance.now() - t0 };
}
window.bench = {
  open(n) { const list = items(n); return open(list).ms; },
  prepareScan(n) { const { form } = open(items(n)); form.setSaleMode('cart'); window.benchForm = form; },
  // One scanner burst for item i; resolves with the time until its line is drawn.
  scan(i) {
    const field = document.getElementById('cartBarcode');
    const code = 'SKU-' + i;
    const t0 = performance.now();
    field.focus();
    for (let k = 1; k <= code.length; k++) {
      field.value = code.slice(0, k);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    // A code found among the loaded items is handled at once; the line is
    // timed with the layout it causes. Anything slower is polled per frame.
    return new Promise((resolve) => {
      const check = () => {
        const line = document.querySelector('[data-cart-line="item-' + i + '"]');
        if (line) { line.getBoundingClientRect(); resolve(performance.now() - t0); } else requestAnimationFrame(check);
      };
      check();
    });
  },
};
`;

const out = await build({
  stdin: { contents: harness, resolveDir: process.cwd(), loader: 'js' },
  bundle: true, format: 'iife', write: false, target: ['es2020'], logLevel: 'error',
});
const css = (() => {
  try {
    const dir = join('build', 'page', 'assets');
    const name = readdirSync(dir).find((f) => /^styles-.*\.css$/.test(f));
    return name ? readFileSync(join(dir, name), 'utf8') : '';
  } catch { return ''; }
})();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
const ms = (x) => `${x.toFixed(1)} ms`;

const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.route('http://bench.localhost/', (route) => route.fulfill({
    contentType: 'text/html',
    body: `<!doctype html><html><head><meta charset="utf-8"><style>${css}</style></head><body><main id="mainContent"></main></body></html>`,
  }));
  await page.goto('http://bench.localhost/');
  await page.addScriptTag({ content: out.outputFiles[0].text });

  const opens = [];
  for (let r = 0; r < RUNS; r++) opens.push(await page.evaluate((n) => window.bench.open(n), OPEN_ITEMS));
  console.log(`open the sale form, ${OPEN_ITEMS} items: median ${ms(median(opens))}, p90 ${ms(p90(opens))}, worst ${ms(Math.max(...opens))} (goal 300 ms)`);

  await page.evaluate((n) => window.bench.prepareScan(n), SCAN_ITEMS);
  // The form builds its code index when the page is idle after opening; a seller's first scan comes later than that.
  await page.waitForTimeout(1500);
  const first = await page.evaluate(() => window.bench.scan(99999 % 100000));
  const scans = [];
  for (let r = 0; r < Math.max(RUNS, 20); r++) {
    scans.push(await page.evaluate((i) => window.bench.scan(i), 1 + r * 4099 % (SCAN_ITEMS - 1)));
  }
  console.log(`scan to basket line, ${SCAN_ITEMS} items: first ${ms(first)}, then median ${ms(median(scans))}, p90 ${ms(p90(scans))}, worst ${ms(Math.max(...scans))} (goal 50 ms)`);
} finally {
  await browser.close();
}

// Realtime as a user sees it: the demo business's owner and one branch
// manager each signed in in a Chromium page of their own. The manager's page
// records SALES sales through create_sale, one after another; for each, the
// time from create_sale's answer (the commit is just before it) to the row
// being in the owner's local store (the page's IndexedDB cache, as views
// read it). Prints median, p95 and the slowest; never fails on a number.
import { randomUUID } from 'node:crypto';
import { database } from '../tests/contract/realtime-support.mjs';
import { createSaleParams } from '../page/data/sale-recording.js';
import { signedInPage } from '../tests/support/live-stack.mjs';

const SALES = Number(process.env.RT_PAGE_SALES || 20);
const app = `${process.env.ORVANTA_TEST_PAGE}/app/index.html`;
const psql = database(process.env.ORVANTA_TEST_DATA_DIR);
const demo = JSON.parse(psql.one('select orv.seed_demo()'));
const branchId = demo.managers[0].branch_id;
const itemId = psql.one(`select id from public.inventory where branch_id = '${branchId}' order by name limit 1`);
psql.run(`update public.inventory set quantity = quantity + ${SALES * 10} where id = '${itemId}'`);

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
const pages = [];
try {
  const owner = await signedInPage(app, 'owner', demo.owner.email, demo.owner.password);
  pages.push(owner);
  const manager = await signedInPage(app, 'branch', demo.managers[0].email, demo.managers[0].password);
  pages.push(manager);
  const latencies = [];
  const roundTrips = [];
  for (let i = 0; i < SALES; i++) {
    const id = randomUUID();
    // The owner's page watches its store for the sale from before it is made.
    await owner.page.evaluate((wanted) => {
      window.__benchArrival = (async () => {
        for (;;) {
          if ((await window.getLocalItems('sales')).some((r) => r.id === wanted)) return Date.now();
          await new Promise((r) => setTimeout(r, 5));
        }
      })();
    }, id);
    const params = createSaleParams({ customer: `Bench ${i}`, items: '1x Bench', amount: 100 + i, payment: 'cash', productId: itemId, qty: 1 }, branchId, id);
    const sent = await manager.page.evaluate(async (p) => {
      const t0 = Date.now();
      const { error } = await window.supabase.rpc('create_sale', p).single();
      return { t0, t1: Date.now(), error: error?.message ?? null };
    }, params);
    if (sent.error) throw new Error(`create_sale: ${sent.error}`);
    const arrived = await owner.page.evaluate(() => Promise.race([window.__benchArrival, new Promise((r) => setTimeout(() => r(null), 10000))]));
    if (arrived === null) { console.log(`sale ${i}: not in the owner's store within 10 s`); continue; }
    latencies.push(Math.max(0, arrived - sent.t1));
    roundTrips.push(sent.t1 - sent.t0);
  }
  latencies.sort((a, b) => a - b);
  roundTrips.sort((a, b) => a - b);
  console.log(`${latencies.length}/${SALES} sales reached the owner's page`);
  if (latencies.length) {
    console.log(`commit -> owner's local store: median ${pct(latencies, 0.5)} ms, p95 ${pct(latencies, 0.95)} ms, max ${latencies.at(-1)} ms`);
    console.log(`create_sale round trip on the manager's page: median ${pct(roundTrips, 0.5)} ms, p95 ${pct(roundTrips, 0.95)} ms`);
  }
} finally {
  for (const p of pages) await p.browser.close();
}

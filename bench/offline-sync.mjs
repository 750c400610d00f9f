// Offline-sync figures against the running backend, as one branch manager:
//  1. replay: SALES sales queued by the page's offline sale queue, replayed
//     after reconnection, against the same number of `create_sale` calls a
//     script sends straight (same parameters, one after another); checks
//     that every queued sale is on the server exactly once.
//  2. cache reads: ROWS cached item rows read from the local store (the
//     page's local database code over fake-indexeddb) against reading the
//     same rows from the server.
// Prints the figures and their ratios; never fails on a number.
import { randomUUID } from 'node:crypto';
import { indexedDB, IDBKeyRange } from 'fake-indexeddb';
import { createClient } from '@supabase/supabase-js';
import { backendKeys, database, makeBusinesses, mint } from '../tests/contract/realtime-support.mjs';
import { createLocalDb } from '../page/data/local-db.js';
import { createOfflineQueues, SALES_KEY } from '../page/data/offline-queues.js';
import { createSaleParams } from '../page/data/sale-recording.js';

const SALES = Number(process.env.OFFLINE_SALES || 1000);
const ROWS = Number(process.env.OFFLINE_ROWS || 10000);

const keys = backendKeys();
const psql = database();
const U = makeBusinesses(psql);
const client = createClient(keys.url, keys.anon_key, {
  auth: { persistSession: false, autoRefreshToken: false },
  global: { headers: { Authorization: `Bearer ${mint(keys.secret, U.m1, { seconds: 7200 })}` } },
  realtime: { transport: class { constructor() { throw new Error('no socket'); } } },
});
// Stock for every sale of both runs; a second branch holds the rows read back.
psql.run(`
update public.branches set preferences = coalesce(preferences, '{}'::jsonb) || '{"sales_add": true}' where id = '${U.a1}';
insert into public.inventory (id, branch_id, owner_id, name, quantity, price, retail_price, cost_price)
values ('${(U.soap = randomUUID())}', '${U.a1}', '${U.ownerA}', 'Soap', 1000000, 100, 100, 50),
       ('${(U.rice = randomUUID())}', '${U.a1}', '${U.ownerA}', 'Rice', 1000000, 200, 200, 120);
insert into public.inventory (branch_id, owner_id, name, sku, quantity, price, retail_price, category, created_at)
select '${U.a2}', '${U.ownerA}', 'Item ' || g, 'SKU-' || g, g % 50, g % 900 + 100, g % 900 + 100, 'General',
       now() - make_interval(secs => g)
  from generate_series(1, ${ROWS}) g;
`);
const managerA2 = createClient(keys.url, keys.anon_key, {
  auth: { persistSession: false, autoRefreshToken: false },
  global: { headers: { Authorization: `Bearer ${mint(keys.secret, U.m2, { seconds: 7200 })}` } },
  realtime: { transport: class { constructor() { throw new Error('no socket'); } } },
});

const draft = (i) => (i % 4 === 0
  ? { customer: `B${i}`, items: '2x Soap, 1x Rice', amount: 400, payment: 'cash', productId: U.soap, qty: 3,
    cart_items: [{ product_id: U.soap, name: 'Soap', qty: 2, subtotal: 200 }, { product_id: U.rice, name: 'Rice', qty: 1, subtotal: 200 }] }
  : { customer: `S${i}`, items: '1x Rice', amount: 200, payment: 'cash', productId: U.rice, qty: 1 });

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const countSales = (ids) => Number(psql.one(`select count(*) from public.sales where id = any('{${ids.join(',')}}'::uuid[])`));

// ---- 1. replay against straight calls ------------------------------------------
const straightIds = Array.from({ length: SALES }, () => randomUUID());
let t0 = performance.now();
let straightErrors = 0;
for (let i = 0; i < SALES; i++) {
  const { error } = await client.rpc('create_sale', createSaleParams(draft(i), U.a1, straightIds[i])).single();
  if (error) straightErrors++;
}
const straightMs = performance.now() - t0;

const memory = new Map();
const store = {
  get: (k) => memory.get(k) ?? null,
  set: (k, v) => { memory.set(k, String(v)); return true; },
  getJSON: (k) => (memory.has(k) ? JSON.parse(memory.get(k)) : null),
};
const local = createLocalDb({ name: 'bench-replay', indexedDB, IDBKeyRange });
const who = { userId: U.m1, ownerId: U.ownerA, branchId: U.a1, branchIds: [] };
let online = false;
const queues = createOfflineQueues({
  store, local, isOnline: () => online, newId: randomUUID, identity: async () => who,
  callCreateSale: (params) => client.rpc('create_sale', params).single(),
  sendOperation: async () => ({ error: { message: 'none' } }),
});
const { info } = console;
console.info = () => {};
for (let i = 0; i < SALES; i++) await queues.queueOfflineSale({ ...draft(i), branch_id: U.a1 }, who);
console.info = info;
const queuedIds = store.getJSON(SALES_KEY).map((r) => r.client_tx_id);
online = true;
t0 = performance.now();
const summary = await queues.syncOfflineSales();
const replayMs = performance.now() - t0;
const onServer = countSales(queuedIds);
const distinct = Number(psql.one(`select count(distinct id) from public.sales where id = any('{${queuedIds.join(',')}}'::uuid[])`));

console.log(`straight create_sale x${SALES}: ${seconds(straightMs)} (${(SALES / (straightMs / 1000)).toFixed(0)}/s, ${straightErrors} errors, ${countSales(straightIds)} on server)`);
console.log(`page replay of ${SALES} queued sales: ${seconds(replayMs)} (${(SALES / (replayMs / 1000)).toFixed(0)}/s; accepted ${summary.accepted}, kept ${summary.kept}, rejected ${summary.rejected})`);
console.log(`replay speed / straight speed: ${(straightMs / replayMs).toFixed(2)} (goal >= 0.5)`);
console.log(`queued ${queuedIds.length}, on server ${onServer} (distinct ${distinct}), lost ${queuedIds.length - onServer}, doubled ${onServer - distinct}, still queued ${store.getJSON(SALES_KEY).length}`);

// ---- 2. cache reads against server reads ------------------------------------------
// Both in Chromium on the application page: the page's own local database
// (IndexedDB) against the same rows fetched from the REST interface.
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const PAGE = process.env.ORVANTA_TEST_PAGE;
if (!PAGE) { console.log('cache reads: no page server (build/bin/orvanta) running; skipped'); process.exit(0); }
const { launchBrowser } = await import('../tests/support/browser.mjs');
const browser = await launchBrowser();
try {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForFunction(() => typeof window.getLocalItems === 'function', null, { timeout: 30000 });
  const result = await page.evaluate(async ({ url, anon, token, branch, runs }) => {
    const headers = { apikey: anon, Authorization: `Bearer ${token}` };
    async function serverRead() {
      const rows = [];
      for (let from = 0; ; from += 1000) {
        const r = await fetch(`${url}/rest/v1/inventory?select=*&branch_id=eq.${branch}&order=created_at.desc&offset=${from}&limit=1000`, { headers });
        if (!r.ok) throw new Error(await r.text());
        const data = await r.json();
        rows.push(...data);
        if (data.length < 1000) break;
      }
      return rows;
    }
    const rows = await serverRead();
    await window.cacheLocalItems('inventory', rows);
    const cacheRead = () => window.getLocalItems('inventory', (r) => r.branch_id === branch, 'created_at', false);
    const time = async (fn) => {
      const out = [];
      let size = 0;
      for (let i = 0; i < runs; i++) { const s = performance.now(); size = (await fn()).length; out.push(performance.now() - s); }
      const first = out[0];
      out.sort((a, b) => a - b);
      return { ms: out[Math.floor(out.length / 2)], first, size };
    };
    return { server: await time(serverRead), cache: await time(cacheRead) };
  }, { url: keys.url, anon: keys.anon_key, token: mint(keys.secret, U.m2, { seconds: 7200 }), branch: U.a2, runs: 5 });
  console.log(`server read of ${result.server.size} rows: ${result.server.ms.toFixed(0)} ms; local cache read of ${result.cache.size} rows: ${result.cache.ms.toFixed(0)} ms (Chromium, medians of 5)`);
  console.log(`first cache read of the page (fills the read mirror from IndexedDB): ${result.cache.first.toFixed(0)} ms; ratio ${(result.server.ms / result.cache.first).toFixed(2)}`);
  console.log(`cache read speed / server read speed: ${(result.server.ms / result.cache.ms).toFixed(2)} (goal >= 5)`);
} finally {
  await browser.close();
}
process.exit(0);

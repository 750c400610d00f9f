// The realtime journeys' own processes and pages: a backend that holds the
// database (it stays up), the backend the pages talk to (which a journey may
// kill and start again on the same port and data folder), the page origin,
// and the owner and a branch manager of the demo business, each in a browser
// of their own. The values below are live bindings, set by
// startRealtimePages; a suite file starts and stops its own set.
import { mkdtempSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { backendKeys, database, mint } from '../contract/realtime-support.mjs';
import { binariesBuilt, freePort, startBackend, startHost, signedInPage } from './live-stack.mjs';

export const skip = binariesBuilt() ? false : 'needs build/bin/orvanta-backend and build/bin/orvanta';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export let dir; export let holder; export let backend; export let host; export let keys; export let psql; export let demo;
export let owner; export let manager; export let branchId; export let otherBranchId; export let itemId; export let managerId;
export const browsers = [];

export function clientAs(url, userId) {
  return createClient(url, keys.anon_key, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { Authorization: `Bearer ${mint(keys.secret, userId)}` } },
    realtime: { transport: WebSocket },
  });
}

export const draft = (customer, amount = 100) => ({ customer, items: '1x Probe', amount, payment: 'cash', productId: itemId, qty: 1 });

/** Ids in a page's local store of a table. */
export const storeIds = (page, table) => page.evaluate(async (tb) => (await window.getLocalItems(tb)).map((r) => r.id), table);
export const waitInStore = (page, table, id, timeout = 15000) => page.waitForFunction(
  async ([tb, wanted]) => (await window.getLocalItems(tb)).some((r) => r.id === wanted), [table, id], { timeout, polling: 50 },
);
export const toastTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#toast-container .orv-toast')].map((n) => n.textContent.trim()));

export async function startRealtimePages() {
  dir = mkdtempSync(join(tmpdir(), 'orvanta-rt-page-'));
  chmodSync(dir, 0o755);
  const hostPort = await freePort();
  const origin = `http://orvanta.localhost:${hostPort}`;
  // The holder owns the embedded database, so it outlives the other backend.
  holder = await startBackend({ dir, port: await freePort(), origin, log: 'holder' });
  backend = await startBackend({ dir, port: await freePort(), origin, log: 'backend' });
  keys = backendKeys(dir);
  psql = database(dir);
  host = await startHost({ dir, port: hostPort, backendUrl: backend.url, anonKey: keys.anon_key });
  demo = JSON.parse(psql.one('select orv.seed_demo()'));
  branchId = demo.managers[0].branch_id;
  otherBranchId = demo.managers[1].branch_id;
  managerId = psql.one(`select manager_id from public.branches where id = '${branchId}'`);
  itemId = psql.one(`select id from public.inventory where branch_id = '${branchId}' and coalesce(item_type, 'product') = 'product' order by name limit 1`);
  psql.run(`update public.inventory set quantity = 100000 where id = '${itemId}'`);
  const app = `${host.origin}/app/index.html`;
  owner = await signedInPage(app, 'owner', demo.owner.email, demo.owner.password);
  browsers.push(owner);
  manager = await signedInPage(app, 'branch', demo.managers[0].email, demo.managers[0].password);
  browsers.push(manager);
}

/** Starts the pages' backend again on its port and data folder (after a crash, say). */
export async function restartBackend(log = 'backend-restarted') {
  backend = await startBackend({ dir, port: Number(new URL(backend.url).port), origin: host.origin, log });
  return backend;
}

export async function stopRealtimePages() {
  if (process.env.ORVANTA_TEST_VERBOSE) for (const b of browsers) console.log(b.log.join('\n'));
  for (const b of browsers) await b.browser.close();
  for (const p of [host, backend, holder]) if (p) await p.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
}

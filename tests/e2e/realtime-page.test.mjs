// The page's realtime side in Chromium against real backends: the owner and
// a branch manager of the demo business each in a browser of their own. A
// sale reaches the other page's local store within a second and raises one
// notice; another business's rows and announcements a member may not make
// never land; a backend that crashes and comes back is re-joined by both
// pages with what was missed meanwhile; the operator's maintenance switch
// covers the others' pages and lifts again.
//
// The suite runs its own processes: a backend that holds the database (it
// stays up), the backend the pages talk to (killed and restarted on the
// same port and data folder), and the page origin.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { backendKeys, database, makeBusinesses, mint } from '../contract/realtime-support.mjs';
import { createSaleParams } from '../../page/data/sale-recording.js';
import {
  binariesBuilt, freePort, startBackend, startHost, signedInPage, waitJoined,
} from '../support/live-stack.mjs';

const skip = binariesBuilt() ? false : 'needs build/bin/orvanta-backend and build/bin/orvanta';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let dir; let holder; let backend; let host; let keys; let psql; let demo;
let owner; let manager; let branchId; let otherBranchId; let itemId; let managerId;
const browsers = [];

function clientAs(url, userId) {
  return createClient(url, keys.anon_key, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { Authorization: `Bearer ${mint(keys.secret, userId)}` } },
    realtime: { transport: WebSocket },
  });
}

const draft = (customer, amount = 100) => ({ customer, items: '1x Probe', amount, payment: 'cash', productId: itemId, qty: 1 });

/** Ids in a page's local store of a table. */
const storeIds = (page, table) => page.evaluate(async (tb) => (await window.getLocalItems(tb)).map((r) => r.id), table);
const waitInStore = (page, table, id, timeout = 15000) => page.waitForFunction(
  async ([tb, wanted]) => (await window.getLocalItems(tb)).some((r) => r.id === wanted), [table, id], { timeout, polling: 50 },
);
const toastTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#toast-container .orv-toast')].map((n) => n.textContent.trim()));

describe('realtime in the page', { skip }, () => {
  before(async () => {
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
  });

  after(async () => {
    if (process.env.ORVANTA_TEST_VERBOSE) for (const b of browsers) console.log(b.log.join('\n'));
    for (const b of browsers) await b.browser.close();
    for (const p of [host, backend, holder]) if (p) await p.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('each page joins at the first attempt and sees the other present', async () => {
    // The session's token reaches the socket before the first join, so no join is refused.
    for (const b of [owner, manager]) assert.deepEqual(b.log.filter((l) => /CHANNEL_ERROR|TIMED_OUT|channel reconnect/.test(l)), []);
    await owner.page.waitForFunction((key) => !!window.onlineUsers[key], branchId.toLowerCase(), { timeout: 15000 });
    await manager.page.waitForFunction((key) => window.onlineUsers[key]?.role === 'owner', demo.owner.id.toLowerCase(), { timeout: 15000 });
  });

  test('a branch sale is in the owner\'s local store within a second, with one notice and one redraw', async () => {
    // A view of the owner's that redraws on sales (the register registers the same way).
    await owner.page.evaluate(() => {
      window.__redraws = 0;
      window.registerViewRefresh('owner', '_probe_sales', window.state.activeView, () => { window.__redraws += 1; });
    });
    const before = (await toastTexts(owner.page)).filter((x) => x.startsWith('New sale at')).length;
    // recordSale calls create_sale and announces the sale: the owner hears of it twice.
    const sale = await manager.page.evaluate(async (d) => {
      const r = await window.recordSale(d);
      return { id: r.sale?.id, queued: r.queued, at: Date.now() };
    }, draft('Realtime probe', 4321));
    assert.equal(sale.queued, false);
    await waitInStore(owner.page, 'sales', sale.id);
    const arrived = await owner.page.evaluate(() => Date.now());
    assert.ok(arrived - sale.at < 1000, `the sale took ${arrived - sale.at} ms to reach the owner's store`);
    await sleep(1500); // the second report of the same sale has come and gone
    const notices = (await toastTexts(owner.page)).filter((x) => x.startsWith('New sale at'));
    assert.equal(notices.length - before, 1, `notices: ${JSON.stringify(notices)}`);
    assert.match(notices.at(-1), /4,321/);
    assert.equal(await owner.page.evaluate(() => window.__redraws), 1);

    // Three sales at once redraw the open view once, not three times.
    await owner.page.evaluate(() => { window.__redraws = 0; });
    const ids = await manager.page.evaluate(async (list) => Promise.all(list.map(async (d) => (await window.recordSale(d)).sale.id)),
      [draft('Burst 1'), draft('Burst 2'), draft('Burst 3')]);
    for (const id of ids) await waitInStore(owner.page, 'sales', id);
    await sleep(800);
    assert.ok((await owner.page.evaluate(() => window.__redraws)) <= 2, 'a burst of changes redraws once per debounce window');
  });

  test('a sale from one device of a branch shows in the open sales register of its other device', async () => {
    const till = await signedInPage(`${host.origin}/app/index.html`, 'branch', demo.managers[0].email, demo.managers[0].password);
    browsers.push(till);
    await till.page.evaluate(() => window.switchView('sales'));
    await till.page.waitForSelector('#regRows', { state: 'visible', timeout: 30000 });
    const customer = `Second till ${Date.now()}`;
    const at = await manager.page.evaluate(async (d) => { const t0 = Date.now(); await window.recordSale(d); return t0; }, draft(customer, 777));
    await till.page.waitForFunction((name) => document.getElementById('regRows')?.textContent.includes(name), customer, { timeout: 10000, polling: 50 });
    const shown = await till.page.evaluate(() => Date.now());
    // Delivery, the redraw's debounce and the register's own read of its page.
    assert.ok(shown - at < 3000, `the sale took ${shown - at} ms to show in the other till's register`);
  });

  test('another business\'s sale never lands, nor announcements a member may not make', async () => {
    const U = makeBusinesses(psql);
    const foreignSale = randomUUID();
    const other = clientAs(backend.url, U.mB);
    psql.run(`insert into public.inventory (id, branch_id, owner_id, name, quantity, price) values ('${(U.item = randomUUID())}', '${U.b1}', '${U.ownerB}', 'Foreign', 50, 10)`);
    const r = await other.rpc('create_sale', createSaleParams({ customer: 'Foreign', items: '1x Foreign', amount: 10, productId: U.item, qty: 1 }, U.b1, foreignSale)).single();
    assert.equal(r.error, null, r.error?.message);

    // The manager's page announces a sale of the sister branch, and a
    // maintenance switch, claiming in the payload to be the operator.
    const forgedSale = randomUUID();
    const sent = await manager.page.evaluate(async ({ forgedSale, otherBranchId }) => {
      const ch = window.realtimeChannel;
      const ownerId = window.state.ownerId;
      const a = await ch.send({ type: 'broadcast', event: 'data_mutation', payload: {
        table: 'sales', eventType: 'INSERT', new: { id: forgedSale, branch_id: otherBranchId, owner_id: ownerId, amount: 999999 },
        owner_id: ownerId, branch_id: otherBranchId, sender_role: 'sysadmin', timestamp: Date.now(),
      } });
      const b = await ch.send({ type: 'broadcast', event: 'data_mutation', payload: {
        table: 'sys_settings', eventType: 'UPDATE', new: { key: 'maintenance_mode', value: 'true' }, sender_role: 'sysadmin',
      } });
      return [a, b];
    }, { forgedSale, otherBranchId });
    assert.deepEqual(sent, ['ok', 'ok']);

    // Then a sale of this business: once it is there, the others had their chance.
    const mine = await manager.page.evaluate(async (d) => (await window.recordSale(d)).sale.id, draft('After foreign'));
    await waitInStore(owner.page, 'sales', mine);
    await sleep(1000);
    for (const p of [owner.page, manager.page]) {
      const ids = await storeIds(p, 'sales');
      assert.ok(!ids.includes(foreignSale), 'another business\'s sale is not cached');
      assert.ok(!ids.includes(forgedSale), 'a sale announced for a branch its sender does not run is not cached');
      assert.equal(await p.$('#maintenanceScreen'), null, 'only the operator switches maintenance on');
    }
    const notices = await toastTexts(owner.page);
    assert.ok(!notices.some((x) => x.includes('999,999')), JSON.stringify(notices));
  });

  test('both pages re-join after the backend crashed and restarted, with the sale made meanwhile', async () => {
    const joins = async (p) => p.evaluate(() => window.realtimeChannel?.topic ?? null);
    assert.ok(await joins(owner.page));
    await backend.stop('SIGKILL');
    for (const p of [owner.page, manager.page]) await p.waitForFunction(() => !window.realtimeChannel, null, { timeout: 30000, polling: 100 });
    // The lost channel has the monitor probe the backend itself (the page's own files still load from the host).
    for (const p of [owner.page, manager.page]) await p.waitForSelector('#networkStatus:not(.hidden)', { timeout: 15000 });

    // A sale recorded by another device of the branch while these pages cannot hear it.
    const missed = randomUUID();
    const r = await clientAs(holder.url, managerId).rpc('create_sale', createSaleParams(draft('While away', 777), branchId, missed)).single();
    assert.equal(r.error, null, r.error?.message);

    backend = await startBackend({ dir, port: Number(new URL(backend.url).port), origin: host.origin, log: 'backend-restarted' });
    for (const p of [owner.page, manager.page]) await waitJoined(p, 60000);
    for (const p of [owner.page, manager.page]) await p.waitForSelector('#networkStatus', { state: 'hidden', timeout: 15000 });
    // The join starts a reconciliation, which brings the sale the feed could not deliver.
    await waitInStore(owner.page, 'sales', missed, 30000);
    await waitInStore(manager.page, 'sales', missed, 30000);
    // And the channel works again.
    const after = await manager.page.evaluate(async (d) => (await window.recordSale(d)).sale.id, draft('After restart'));
    await waitInStore(owner.page, 'sales', after);
  });

  test('joining again over a live connection leaves one channel, so each report is handled once', async () => {
    await owner.page.evaluate(async () => {
      window.__salesReports = 0;
      // A resume drops every list (called without a table); only reports of sales count here.
      window.registerListForget('sales', (table) => { if (table === 'sales') window.__salesReports += 1; });
      const a = window.initRealtimeSync(true);
      const b = window.initRealtimeSync(true);
      await Promise.all([a, b]);
    });
    await waitJoined(owner.page);
    // Late reports of the earlier tests' sales settle before counting starts.
    await sleep(1500);
    await owner.page.evaluate(() => { window.__salesReports = 0; });
    const id = await manager.page.evaluate(async (d) => (await window.recordSale(d)).sale.id, draft('After re-join'));
    await waitInStore(owner.page, 'sales', id);
    await sleep(1500);
    // The row change and the announcement: two reports, on one channel.
    assert.equal(await owner.page.evaluate(() => window.__salesReports), 2);
    assert.equal(await owner.page.evaluate(() => window.supabase.realtime.getChannels().filter((c) => c.topic.startsWith('realtime:orv-tenant-')).length), 1);
  });

  test('the operator\'s maintenance switch covers the others\' pages, and lifting it reloads them', async () => {
    const op = randomUUID();
    psql.run(`insert into auth.users (id, email, email_confirmed_at, raw_app_meta_data) values ('${op}', 'op-${op.slice(0, 8)}@probe.test', now(), '{"provider":"email"}');
      insert into orv.operators (user_id, keyword_hash) values ('${op}', crypt('x', gen_salt('bf', 4)));`);
    const operator = clientAs(backend.url, op);
    const set = async (value) => {
      const { error } = await operator.from('sys_settings').upsert({ key: 'maintenance_mode', value }, { onConflict: 'key' });
      assert.equal(error, null, error?.message);
    };
    await set('true');
    for (const p of [owner.page, manager.page]) {
      await p.waitForSelector('#maintenanceScreen', { timeout: 15000 });
      assert.equal((await p.textContent('#maintenanceScreen h1')).trim(), 'Under Maintenance');
      await p.evaluate(() => { window.__beforeLift = true; });
    }
    await set('false');
    for (const b of [owner, manager]) {
      const p = b.page;
      b.log.length = 0;
      // The page reloads: the marker set before is gone and the application is back.
      await p.waitForFunction(() => window.__beforeLift === undefined && window.state?.role, null, { timeout: 30000 });
      assert.equal(await p.$('#maintenanceScreen'), null);
      await waitJoined(p);
      assert.deepEqual(b.log.filter((l) => /CHANNEL_ERROR|TIMED_OUT/.test(l)), [], 'the reloaded page joins at once');
    }

    // A platform notice: the operator's reaches every page, a manager's reaches none.
    await manager.page.evaluate(() => window.broadcastSystemEvent('sys_toast_broadcast', { message: 'Forged platform notice', type: 'info' }));
    await operator.realtime.setAuth(mint(keys.secret, op));
    const sent = await operator.channel('orv-global').send({ type: 'broadcast', event: 'sys_toast_broadcast', payload: { message: 'Platform notice probe', duration: 8000 } });
    assert.equal(sent, 'ok');
    for (const p of [owner.page, manager.page]) {
      await p.waitForFunction(() => [...document.querySelectorAll('#toast-container .orv-toast')].some((n) => n.textContent.includes('Platform notice probe')), null, { timeout: 15000 });
      assert.ok(!(await toastTexts(p)).some((x) => x.includes('Forged platform notice')));
    }
  });

  test('refreshing the workspace keeps the session; clearing everything leaves a signed-out device', async () => {
    await owner.page.evaluate(() => { window.__beforeRefresh = true; void window.updateApp(); });
    await owner.page.waitForSelector('#workspaceCover', { timeout: 5000 });
    await owner.page.waitForFunction(() => window.__beforeRefresh === undefined && location.search.includes('_v=') && window.state?.role === 'owner',
      null, { timeout: 30000 });
    await waitJoined(owner.page);

    await manager.page.evaluate(() => { void window.clearAllCache(); });
    // The sign-in form of a cleared device shows before the application's code has loaded; both are awaited.
    await manager.page.waitForFunction(() => location.search.includes('_reset=') && !document.getElementById('loginScreen')?.classList.contains('hidden')
      && window.orvAppInitialized, null, { timeout: 30000 });
    const left = await manager.page.evaluate(async () => ({
      role: window.state.role ?? null,
      // The fresh start writes the release it runs again; nothing of the user is left.
      stored: Object.keys(localStorage).filter((k) => k === 'orvanta-auth-token' || /^orv_(session_|last_active|offline_|last_role)/.test(k)),
      databases: (await indexedDB.databases()).map((d) => d.name).filter((n) => n === 'ORVANTA_OfflineDB'),
      cachedSales: (await window.getLocalItems('sales')).length,
    }));
    assert.deepEqual(left, { role: null, stored: [], databases: [], cachedSales: 0 });
  });
});

// The page's realtime side when things go wrong, in Chromium against real
// backends: a backend that crashes and comes back is re-joined by both pages
// with what was missed meanwhile; joining again leaves one channel; the
// operator's maintenance switch covers the others' pages and lifts again;
// refreshing keeps the session and clearing everything signs the device out.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { createSaleParams } from '../../page/data/sale-recording.js';
import { waitJoined } from '../support/live-stack.mjs';
import { mint } from '../contract/realtime-support.mjs';
import {
  skip, sleep, holder, backend, host, keys, psql, owner, manager, branchId, managerId, clientAs, draft, waitInStore, toastTexts, startRealtimePages, stopRealtimePages, restartBackend,
} from '../support/realtime-pages.mjs';

describe('realtime in the page after failures', { skip }, () => {
  before(startRealtimePages);
  after(stopRealtimePages);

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

    await restartBackend();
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

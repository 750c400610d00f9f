// The page's realtime side in Chromium against real backends: the owner and
// a branch manager of the demo business each in a browser of their own. A
// sale reaches the other page's local store within a second and raises one
// notice; another business's rows and announcements a member may not make
// never land.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { createSaleParams } from '../../page/data/sale-recording.js';
import { signedInPage } from '../support/live-stack.mjs';
import { makeBusinesses } from '../contract/realtime-support.mjs';
import {
  skip, sleep, backend, host, psql, demo, owner, manager, branchId, otherBranchId, browsers, clientAs, draft, storeIds, waitInStore, toastTexts, startRealtimePages, stopRealtimePages,
} from '../support/realtime-pages.mjs';

describe('realtime in the page', { skip }, () => {
  before(startRealtimePages);
  after(stopRealtimePages);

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
});

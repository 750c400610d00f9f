// The owner's overview for a business of OVERVIEW_BRANCHES branches (50 by
// default) holding OVERVIEW_SALES sales (100,000 by default; a tenth of
// them today). Goals: the first paint from the stored snapshot under
// 100 ms, the paint with fresh data under 1 s, each counted from the view
// being asked for. The times come from a watcher in the page that notes
// when the overview's state mark says "saved figures, updating" (the
// stored snapshot is drawn) and when it says "live" (the refresh answered
// and the fresh figures are drawn).
// Branches are made through the branch form's repository (each with its
// manager), sales written in batches of 1,000 through the REST insert.
// Prints figures; never fails on a number.
import { launchBrowser } from '../tests/support/browser.mjs';
import { ownerWithBranches } from '../tests/support/stock-setup.mjs';

const BRANCHES = Number(process.env.OVERVIEW_BRANCHES || 50);
const SALES = Number(process.env.OVERVIEW_SALES || 100000);
const RUNS = Number(process.env.OVERVIEW_RUNS || 10);
const app = `${process.env.ORVANTA_TEST_PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, p90 ${s[Math.floor(s.length * 0.9)].toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

const browser = await launchBrowser();
try {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(app);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const made = Date.now();
  const { branchIds } = await ownerWithBranches(page, {
    stamp, business: 'Overview Bench', branches: Array.from({ length: BRANCHES }, (_, i) => ({ key: `b${i}`, name: `BRANCH ${i + 1}`, preferences: {} })),
  });
  const ids = Object.values(branchIds);
  console.log(`made ${ids.length} branches in ${((Date.now() - made) / 1000).toFixed(1)} s`);
  const seeded = Date.now();
  await page.evaluate(async ({ ids, rows }) => {
    const now = Date.now();
    for (let from = 0; from < rows; from += 1000) {
      const batch = [];
      for (let i = from; i < Math.min(rows, from + 1000); i++) {
        // one sale in ten today, the rest spread over the last year
        const at = i % 10 === 0 ? now - (i % 3600) * 1000 : now - (1 + (i % 365)) * 86400000;
        batch.push({ branch_id: ids[i % ids.length], amount: 1000 + (i % 50) * 100, cost_amount: 600, items: '1x Soap', payment_method: 'Cash', customer_name: `Buyer ${i}`, created_at: new Date(at).toISOString() });
      }
      const { error } = await window.supabase.from('sales').insert(batch);
      if (error) throw new Error(error.message);
    }
  }, { ids, rows: SALES });
  console.log(`seeded ${SALES.toLocaleString('en-US')} sales in ${((Date.now() - seeded) / 1000).toFixed(1)} s`);
  // the seeding page was told of every row written; a fresh load starts clean
  await page.reload();
  await page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden') && window.state?.role === 'owner'
    && window.state.branches?.length, null, { timeout: 60000 });

  const measure = () => page.evaluate(() => new Promise((resolve, reject) => {
    const out = {};
    const t0 = performance.now();
    const look = () => {
      const state = document.querySelector('#mainContent [data-view="overview"] #ovSavedNote')?.dataset.state;
      if (state === 'updating' && out.snapshot === undefined) out.snapshot = performance.now() - t0;
      if ((state === 'live' || state === 'offline') && out.fresh === undefined) {
        out.fresh = performance.now() - t0;
        out.state = state;
        out.total = document.querySelector('#ovSalesToday [data-stat-value]')?.textContent;
        watcher.disconnect();
        resolve(out);
      }
    };
    const watcher = new MutationObserver(look);
    watcher.observe(document.getElementById('mainContent'), { subtree: true, childList: true, attributes: true, attributeFilter: ['data-state'] });
    setTimeout(() => { watcher.disconnect(); reject(new Error(`overview did not settle: ${JSON.stringify(out)} ${window.state.activeView} ${document.getElementById('mainContent')?.innerHTML.slice(0, 300)}`)); }, 60000);
    window.switchView('overview');
  }));
  const away = async () => {
    await page.evaluate(() => { void window.switchView('capital'); });
    await page.waitForFunction(() => !document.querySelector('#mainContent [data-view="overview"]') && window.state.activeView === 'capital', null, { timeout: 30000 });
  };

  // the first visit stores the snapshot
  await away();
  const first = await measure();
  console.log(`first visit, no stored snapshot: fresh figures ${first.fresh.toFixed(1)} ms (${first.state}, today ${first.total})`);
  const snap = [];
  const fresh = [];
  for (let i = 0; i < RUNS; i++) {
    await away();
    const r = await measure();
    if (r.snapshot !== undefined) snap.push(r.snapshot);
    fresh.push(r.fresh);
  }
  console.log(`overview first paint from the stored snapshot (${BRANCHES} branches, ${SALES.toLocaleString('en-US')} sales): ${snap.length ? stats(snap) : 'not seen'} (goal 100 ms)`);
  console.log(`overview painted with fresh data: ${stats(fresh)} (goal 1 s)`);
} finally {
  await browser.close();
}

// The customer directory's search with CUSTOMER_ROWS customers (50,000 by
// default) in one branch, as its manager sees it in the page. Goal: under
// 100 ms from the search being asked to the filtered list on screen.
//  1. the search's request alone (dbCustomers.fetchAll with the text: one
//     page of 5 with the exact count over the whole directory), for a rare
//     name, a common word, a phone fragment and a 2-letter text;
//  2. typed into the directory: from the request leaving after the typing
//     pause (300 ms, not counted) to the filtered rows drawn.
// The customers are written in batches of 1,000 through the REST insert.
// Prints figures; never fails on a number.
import { launchBrowser } from '../tests/support/browser.mjs';
import { ownerWithBranches, signOut, signInAs } from '../tests/support/stock-setup.mjs';

const ROWS = Number(process.env.CUSTOMER_ROWS || 50000);
const RUNS = Number(process.env.CUSTOMER_RUNS || 15);
const app = `${process.env.ORVANTA_TEST_PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, p90 ${s[Math.floor(s.length * 0.9)].toFixed(1)} ms`;
};

const browser = await launchBrowser();
try {
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(app);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const { managers, branchIds } = await ownerWithBranches(page, {
    stamp, business: 'Customer Bench', branches: [{ key: 'bench', name: 'BENCH', preferences: { customers_add: true } }],
  });
  await signOut(page);
  await signInAs(page, 'branch', managers.bench);
  const branchId = branchIds.bench;
  const seeded = Date.now();
  await page.evaluate(async ({ branchId, rows }) => {
    const first = ['Amina', 'Baraka', 'Neema', 'Juma', 'Zawadi', 'Halima', 'Omari', 'Rehema', 'Salim', 'Upendo'];
    const last = ['Mushi', 'Mrema', 'Said', 'Kimaro', 'Massawe', 'Lyimo', 'Temba', 'Swai'];
    for (let from = 0; from < rows; from += 1000) {
      const batch = [];
      for (let i = from; i < Math.min(rows, from + 1000); i++) {
        batch.push({
          branch_id: branchId, name: `${first[i % first.length]} ${last[i % last.length]} ${i}`,
          phone: `+255 7${String(10000000 + i * 7).slice(-8)}`, email: i % 3 ? `c${i}@mail.tz` : null,
          address: `Plot ${i % 500}, ${['Kariakoo', 'Sinza', 'Mbezi', 'Tegeta'][i % 4]}`,
        });
      }
      const { error } = await window.supabase.from('customers').insert(batch);
      if (error) throw new Error(error.message);
    }
  }, { branchId, rows: ROWS });
  console.log(`seeded ${ROWS.toLocaleString('en-US')} customers in ${((Date.now() - seeded) / 1000).toFixed(1)} s`);

  const rare = ROWS - 7;
  const searches = [["a rare name", `${["Amina", "Baraka", "Neema", "Juma", "Zawadi", "Halima", "Omari", "Rehema", "Salim", "Upendo"][rare % 10]} ${["Mushi", "Mrema", "Said", "Kimaro", "Massawe", "Lyimo", "Temba", "Swai"][rare % 8]} ${rare}`], ['a common word', 'Kariakoo'], ['a phone fragment', '7000'], ['two letters', 'am']];
  for (const [what, text] of searches) {
    const { times, count } = await page.evaluate(async ({ branchId, text, runs }) => {
      const times = [];
      let count = 0;
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        const r = await window.dbCustomers.fetchAll(branchId, { page: 1, pageSize: 5, search: text });
        times.push(performance.now() - t0);
        count = r.count;
      }
      return { times, count };
    }, { branchId, text, runs: RUNS });
    console.log(`search request, ${what} ("${text}", ${count.toLocaleString('en-US')} matches): ${stats(times)}`);
  }

  await page.evaluate(() => window.switchView('customers'));
  await page.waitForSelector('#custRows [data-customer-id]');
  const drawn = [];
  for (let i = 0; i < RUNS; i++) {
    const text = i % 2 ? 'Kariakoo' : `Mushi ${1000 + i}`;
    const ms = await page.evaluate((text) => new Promise((resolve) => {
      const rows = document.getElementById('custRows');
      const typed = performance.now();
      const seen = new MutationObserver(() => {
        if (rows.getAttribute('data-loaded-search') !== text) return;
        seen.disconnect();
        const done = performance.now();
        // When the directory's request left: its resource timing entry.
        const sent = performance.getEntriesByType('resource')
          .filter((e) => e.name.includes('/rest/v1/rpc/search_customers') && e.startTime > typed)
          .map((e) => e.startTime).pop();
        resolve(done - (sent ?? typed));
      });
      seen.observe(rows, { attributes: true, childList: true });
      const box = document.getElementById('custSearch');
      box.value = text;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }), text);
    drawn.push(ms);
  }
  console.log(`typed into the directory, request to filtered list drawn (after the 300 ms typing pause): ${stats(drawn)} (goal < 100 ms)`);
} finally {
  await browser.close();
}

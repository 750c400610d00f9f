// Navigation of the application shell in Chromium, with the backend cut off:
// the user comes back from the cached session record, so these run on the
// page alone. Disabled modules, module loading with its retry, unknown views,
// the keyboard navigator, the back button and text-only rendering of data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/stack.sh)' : false;
const USER = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';

const OWNER = {
  userId: USER, role: 'owner', ownerId: USER, currentUser: 'mama@duka.tz', currentUserUuid: USER,
  profile: { id: USER, full_name: 'Mama Duka', currency: 'TZS' }, branches: [], cachedAt: 1,
};
const BRANCH = {
  userId: USER, role: 'branch', ownerId: '9b2504e0-4f89-41d3-9a0c-0305e82c3399', branchId: '7c2504e0-4f89-41d3-9a0c-0305e82c3377',
  currentUser: 'WESTSIDE (Manager)', currentUserUuid: USER, profile: { currency: 'KES' },
  branchProfile: { id: '7c2504e0-4f89-41d3-9a0c-0305e82c3377', name: 'WESTSIDE' }, cachedAt: 1,
};
const LAST_KEY = { owner: 'lastOwnerView', branch: 'lastBranchView', sysadmin: 'lastSysadminView' };

/** Opens the page as the user of `record`, the backend unreachable. */
async function openAs(t, record, { view, width = 1280, height = 800, blockChunk } = {}) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { context } = browser;
  const page = context.pages()[0] || await context.newPage();
  await page.setViewportSize({ width, height });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  if (process.env.DEBUG_PAGE) page.on('console', (m) => console.log('[page]', m.text()));
  if (blockChunk) await blockChunk(context);
  await page.goto(`${PAGE}/app/index.html`);
  const backend = await page.evaluate(() => window.ORVANTA_CONFIG?.backendUrl);
  await context.route(`${backend}/**`, (route) => route.abort('connectionrefused'));
  await page.evaluate(({ record, view, lastKey }) => {
    localStorage.clear();
    localStorage.setItem(`orv_session_${record.role}_${record.userId}`, JSON.stringify(record));
    localStorage.setItem('orv_last_active_user', record.userId);
    localStorage.setItem('orv_last_role', record.role);
    if (view) localStorage.setItem(lastKey, view);
  }, { record, view, lastKey: LAST_KEY[record.role] });
  await page.reload();
  await page.waitForFunction(() => window.state?.role && window.state.activeView
    && !document.querySelector('#mainContent [data-orv-loading]'), null, { timeout: 20000 });
  return page;
}

const rendered = (page) => page.evaluate(() => ({
  view: window.state.activeView,
  panel: document.querySelector('#mainContent [data-not-available]')?.dataset.notAvailable ?? null,
  drawn: document.querySelector('#mainContent [data-view]')?.dataset.view ?? null,
  text: document.getElementById('mainContent').innerText,
}));

async function go(page, view, ctx = null) {
  await page.evaluate(({ view, ctx }) => window.switchView(view, ctx), { view, ctx });
  await page.waitForFunction(() => !document.querySelector('#mainContent [data-orv-loading]'));
}

test('the same view id renders the view of the role: loans', { skip }, async (t) => {
  const owner = await openAs(t, OWNER);
  await go(owner, 'loans');
  await owner.waitForSelector('#mainContent > [data-view="business_loans"]:not([data-loading])');
  assert.equal((await rendered(owner)).panel, null, 'the owner\'s loans are the business loans view');
  const branch = await openAs(t, BRANCH);
  await go(branch, 'loans');
  // the branch's own ledger, not the owner's business loans
  const drawn = await rendered(branch);
  assert.deepEqual([drawn.panel, drawn.drawn], [null, 'loans']);
  assert.match(drawn.text, /Loans & Income/);
  assert.deepEqual([...owner.errors, ...branch.errors], []);
});

test('an unknown view renders the home view and is still kept as the last view', { skip }, async (t) => {
  const page = await openAs(t, OWNER);
  await go(page, 'no_such_view');
  await page.waitForSelector('#mainContent > [data-view="overview"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('lastOwnerView')), 'no_such_view');
});

test('the operator switch hides views and their empty headings, and a disabled view explains itself', { skip }, async (t) => {
  const page = await openAs(t, OWNER, { view: 'branches' });
  const visible = () => page.evaluate(() => ({
    payroll: !document.querySelector('#ownerNav [data-switch-view="payroll"]').classList.contains('hidden'),
    finance: ![...document.querySelectorAll('#ownerNav [data-nav-section]')].find((h) => h.textContent.trim() === 'Finance').classList.contains('hidden'),
  }));
  await page.evaluate(() => { window.state.disabledModules = new Set(['payroll']); window.applyModuleRestrictions(); });
  assert.deepEqual(await visible(), { payroll: false, finance: true });
  await page.evaluate(() => { window.state.disabledModules = new Set(['payroll', 'promotions']); window.applyModuleRestrictions(); });
  assert.deepEqual(await visible(), { payroll: false, finance: false });

  await go(page, 'payroll');
  const page1 = await page.evaluate(() => ({
    title: document.querySelector('#mainContent h2')?.textContent,
    bold: document.querySelector('#mainContent strong')?.textContent,
  }));
  assert.deepEqual(page1, { title: 'Feature Temporarily Disabled', bold: 'Payroll' });
  await page.getByRole('button', { name: 'Back to Dashboard' }).click();
  await page.waitForFunction(() => window.state.activeView === 'overview');
});

test('a view module that fails to load once is loaded again; twice shows the failure page, then recovers', { skip }, async (t) => {
  // Both chunks are unreachable from the start, so the background prefetch cannot load them first.
  const seen = { analytics: 0, goals: 0 };
  const mode = { analytics: 'block', goals: 'block' };
  const rule = (name) => (route) => {
    seen[name]++;
    if (mode[name] === 'once') { mode[name] = 'open'; return route.abort('failed'); }
    return mode[name] === 'block' ? route.abort('failed') : route.continue();
  };
  const page = await openAs(t, OWNER, {
    blockChunk: async (context) => {
      await context.route('**/assets/analytics-*.js', rule('analytics'));
      await context.route('**/assets/goals-*.js', rule('goals'));
    },
  });
  // The background prefetch of the reloaded page has tried both and failed.
  while (!seen.analytics || !seen.goals) await page.waitForTimeout(100);
  await page.waitForLoadState('networkidle');
  await page.waitForTimeout(500);

  mode.analytics = 'once';
  const before = seen.analytics;
  await go(page, 'analytics');
  await page.waitForFunction(() => document.querySelector('#mainContent [data-not-available]')?.dataset.notAvailable === 'analytics', null, { timeout: 10000 });
  assert.equal(seen.analytics - before, 2, 'one failed load, one retry');

  await go(page, 'goals');
  await page.waitForFunction(() => /Couldn't Load Business Goals/.test(document.getElementById('mainContent').innerText), null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => document.querySelector('#ownerNav [data-switch-view="goals"]').classList.contains('bg-indigo-600')), true);
  mode.goals = 'open';
  await page.getByRole('button', { name: 'Retry Loading' }).click();
  await page.waitForFunction(() => !!document.querySelector('#mainContent > [data-view="goals"]'), null, { timeout: 10000 });
});

test('the navigator opens on "/" and Ctrl+K but not while typing, and filters by keyword', { skip }, async (t) => {
  const page = await openAs(t, BRANCH);
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'probeInput';
    document.getElementById('mainContent').appendChild(input);
  });
  await page.click('#probeInput');
  await page.keyboard.type('a/b');
  assert.equal(await page.inputValue('#probeInput'), 'a/b');
  assert.equal(await page.$('#globalNavigator'), null);
  await page.click('#appHeader');
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#globalNavigator');
  assert.equal(await page.textContent('#globalNavigator span.rounded'), 'BRANCH');
  await page.keyboard.type('zzzz');
  await page.getByText('No matching pages or actions found').waitFor();
  await page.fill('#globalNavigatorInput', 'till');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.state.activeView === 'cash_drawer' && !document.getElementById('globalNavigator'));
});

test('back closes the sidebar, walks the views, and at the first view asks to sign out', { skip }, async (t) => {
  const page = await openAs(t, OWNER, { width: 800, height: 600 });
  await page.click('#sidebarToggle');
  await page.click('#ownerNav [data-switch-view="staff"]');
  await page.waitForFunction(() => window.state.activeView === 'staff');
  await page.click('#sidebarToggle');
  await page.goBack();
  await page.waitForFunction(() => document.getElementById('sidebar').classList.contains('-translate-x-full'));
  assert.equal(await page.evaluate(() => window.state.activeView), 'staff', 'the first back step only closed the sidebar');
  await page.goBack();
  await page.waitForFunction(() => window.state.activeView === 'overview');
  await page.goBack();
  await page.waitForSelector('#signOutConfirm');
  await page.getByRole('button', { name: 'Stay in App' }).click();
  assert.equal(await page.$('#signOutConfirm'), null);
  assert.equal(await page.evaluate(() => window.state.role), 'owner');
});

test('names from data are shown as text, never as markup', { skip }, async (t) => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const page = await openAs(t, {
    ...BRANCH,
    currentUser: `${evil} (Manager)`,
    branchProfile: { ...BRANCH.branchProfile, name: evil, avatar_url: '' },
  }, { view: '<b>x</b>' });
  await page.waitForTimeout(300);
  const out = await page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    imgs: document.querySelectorAll('#appArea img:not(#sidebarBrandLogo)').length,
    header: document.getElementById('headerUserName').textContent,
    greeting: document.getElementById('headerGreeting').textContent,
    hash: location.hash,
  }));
  assert.equal(out.pwned, null);
  assert.equal(out.imgs, 0);
  assert.equal(out.header, `${evil} (Manager)`);
  assert.equal(out.greeting, `Welcome back, ${evil}`);
  assert.equal((await rendered(page)).drawn, 'dashboard');
});

test('an operator record restores the console; its views all load', { skip }, async (t) => {
  const page = await openAs(t, { userId: USER, role: 'sysadmin', ownerId: 'sysadmin', currentUser: 'op@orvanta.app', currentUserUuid: USER, cachedAt: 1 });
  assert.equal((await rendered(page)).panel, 'sysadmin-dashboard');
  const views = await page.evaluate(() => [...document.querySelectorAll('#sysadminNav [data-switch-view]')].map((b) => b.dataset.switchView));
  for (const v of views) {
    await page.click(`#sysadminNav [data-switch-view="${v}"]`);
    await page.waitForFunction((id) => document.querySelector('#mainContent [data-not-available]')?.dataset.notAvailable === id, v);
  }
  assert.equal(await page.evaluate(() => localStorage.getItem('lastSysadminView')), views[views.length - 1]);
});

// Keyboard focus and form errors across the built views, in Chromium against
// the host's page and a real backend, at the desktop window's 800 x 600:
// Back on a modal page gives focus to the control that opened it (the view
// under it is drawn again, so that is a new node), the role matrix and the
// restock lines keep focus where the user is, the sale form's mode tabs
// follow the tabs pattern, and an empty submit on a form marks the field at
// fault (aria-invalid, a note tied to it, focus) besides the toast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { signInAs, signOut } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const SHOTS = process.env.ORVANTA_TEST_SHOTS || tmpdir();
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser;
let page;
const log = [];
const who = {};

const focused = () => page.evaluate(() => {
  const n = document.activeElement;
  if (!n || n === document.body) return 'body';
  return `${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.dataset.branchId ? `[branch ${n.dataset.branchId}]` : ''}`;
});

async function showView(view, ready) {
  await page.evaluate((v) => window.switchView(v), view);
  await page.waitForFunction((v) => window.state?.activeView === v && !document.querySelector('#mainContent [data-orv-loading]'), view, { timeout: 20000 });
  await page.waitForSelector(ready, { state: 'visible', timeout: 20000 }).catch(async (err) => {
    await page.screenshot({ path: join(SHOTS, `focus-${view}.png`) });
    throw err;
  });
}

/** Focus on `selector`, then Enter, as a keyboard user opens a page. */
async function enterOn(selector) {
  await page.focus(selector);
  await page.keyboard.press('Enter');
}

/** A page gives focus to its first field as it opens; the keyboard goes on from there. */
const pageTookFocus = () => page.waitForFunction(() => document.activeElement?.closest('#mainContent .orv-modal-page') && !document.activeElement.matches('.orv-modal-title'), null, { timeout: 10000 });

/** Back by keyboard: focus is on the page's back button and Enter goes. */
async function backByKeyboard() {
  await page.waitForSelector('#mainContent .orv-modal-page .orv-back-btn', { state: 'visible' });
  await pageTookFocus();
  await page.focus('#mainContent .orv-modal-page .orv-back-btn');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#mainContent .orv-modal-page', { state: 'detached', timeout: 20000 });
}

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 800, height: 600 });
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await page.waitForFunction(() => window.orvAppInitialized, null, { timeout: 30000 });
  who.owner = `focus-${stamp}@e2e.orvanta.test`;
  who.manager = `focus-mgr-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Focus Traders', email: who.owner });
  await signInAs(page, 'owner', who.owner);
  Object.assign(who, await page.evaluate(async ({ manager, pw }) => {
    const a = await window.dbBranches.add(window.state.ownerId, { name: 'MASHARIKI', location: 'Arusha', manager: 'Neema', target: 5000, managerEmail: manager, branchPassword: pw, currency: 'TZS' });
    const b = await window.dbBranches.add(window.state.ownerId, { name: 'MAGHARIBI', location: 'Kigoma', manager: 'Juma', target: 5000, managerEmail: `b-${manager}`, branchPassword: pw, currency: 'TZS' });
    const one = await window.dbCentralInventory.add({ name: 'Focus Rice', category: 'Grains', sku: 'FR-1', main_store_stock: 30, cost_price: 100, retail_price: 150 });
    await window.dbCentralInventory.add({ name: 'Focus Beans', category: 'Grains', sku: 'FB-1', main_store_stock: 30, cost_price: 200, retail_price: 260 });
    await window.dbCentralInventory.dispatchStock(one.id, a.id, 5, '');
    // The branches view draws the branches the session knows; these were made behind its back.
    window.state.branches = await window.dbBranches.fetchAll(window.state.ownerId);
    return { branchA: a.id, branchB: b.id, centralId: one.id };
  }, { manager: who.manager, pw: PASSWORD }));
});

after(async () => {
  await browser?.close();
});

/** Opens each page from its control by keyboard, goes Back by keyboard, and expects focus on that control again. */
async function backToOpener(cases) {
  for (const c of cases) {
    await showView(c.view, c.ready);
    const opener = c.opener !== '{first card}' ? c.opener
      : `#branchCards [data-branch-id="${await page.getAttribute('#branchCards [data-branch-id]', 'data-branch-id')}"]`;
    await enterOn(opener);
    await page.waitForSelector(c.page, { state: 'visible', timeout: 20000 });
    await backByKeyboard();
    await page.waitForFunction((sel) => document.activeElement?.matches(sel), opener, { timeout: 10000 })
      .catch(async () => assert.fail(`${c.view}: after Back focus is on ${await focused()}, not ${opener}`));
    // The next Tab goes on from the opener, not from the top of the page
    // (when the opener is the view's last control, it leaves the view).
    const hasNext = await page.evaluate(() => {
      const from = document.activeElement;
      return [...document.getElementById('mainContent').querySelectorAll('a[href], button, input, select, textarea, [tabindex="0"]')]
        .some((n) => !n.disabled && n.getClientRects().length && (from.compareDocumentPosition(n) & Node.DOCUMENT_POSITION_FOLLOWING));
    });
    await page.keyboard.press('Tab');
    if (hasNext) {
      assert.ok(await page.evaluate(() => document.getElementById('mainContent').contains(document.activeElement)),
        `${c.view}: the Tab after Back stays in the view (focus is on ${await focused()})`);
    }
  }
}

test('Back on a modal page gives focus to the control that opened it; the next Tab goes on from there', { skip, timeout: 120000 }, async () => {
  await backToOpener([
    { view: 'branches', ready: '#branchCards [data-branch-id]', opener: '{first card}', page: '[data-branch-details]' },
    { view: 'branches', ready: '#addBranchBtn', opener: '#addBranchBtn', page: '#addBranchForm' },
    { view: 'central_inventory', ready: '#csAddItem', opener: '#csAddItem', page: '#centralItemForm' },
    { view: 'staff', ready: '#staffAddBtn', opener: '#staffAddBtn', page: '.orv-modal-page form' },
  ]);

  // A page opened from another page: Back returns to the first page, with focus on its opener.
  await showView('central_inventory', '#csAddItem');
  await page.evaluate((id) => window.openStockOpsModal({ id }), who.centralId);
  await page.waitForSelector('#stockOpsDialog');
  await backByKeyboard();
  assert.equal(await page.evaluate(() => window.state.activeView), 'central_inventory');
  await page.waitForFunction(() => document.getElementById('mainContent').contains(document.activeElement), null, { timeout: 10000 })
    .catch(async () => assert.fail(`with no opener to go back to, focus is on ${await focused()}, not in the view`));
});

test('the role matrix opens with focus on its heading; a restock line keeps focus while the product changes', { skip, timeout: 60000 }, async () => {
  await showView('staff', '#staffRoleMatrixBtn');
  await enterOn('#staffRoleMatrixBtn');
  await page.waitForSelector('[data-view="role-matrix"] h2');
  await page.waitForFunction(() => document.activeElement?.closest('[data-view="role-matrix"]'), null, { timeout: 10000 })
    .catch(async () => assert.fail(`the matrix opened with focus on ${await focused()}`));

  await page.evaluate((id) => window.openCentralRestockView([id]), who.centralId);
  await page.waitForSelector('#rsLines [data-line-item]');
  await page.focus('#rsLines [data-line-item]');
  const before = await page.evaluate(() => { window.__line = document.activeElement; return document.querySelector('#rsLines [data-line-item]').value; });
  const other = await page.evaluate((v) => [...document.querySelectorAll('#rsLines [data-line-item] option')].find((o) => o.value !== v).value, before);
  // What an arrow key does on a closed select: the next option is chosen and "change" fires.
  await page.selectOption('#rsLines [data-line-item]', other);
  const after = await page.evaluate(() => ({ same: document.activeElement === window.__line && window.__line.isConnected, value: window.__line.value }));
  assert.deepEqual(after, { same: true, value: other }, 'the select is the same node and keeps focus');
  await page.locator('[data-view="central_restock"]').getByRole('button', { name: 'Cancel', exact: true }).click();
  await page.waitForSelector('#csAddItem', { state: 'visible', timeout: 20000 });
});

test('layout at 800 px: restock lines keep their Delete button inside the card', { skip, timeout: 60000 }, async () => {
  await page.evaluate((id) => window.openCentralRestockView([id]), who.centralId);
  await page.click('#rsAddLine');
  await page.waitForFunction(() => document.querySelectorAll('#rsLines [data-restock-line]').length === 2);
  const outside = await page.evaluate(() => {
    const card = document.getElementById('rsLines').closest('.orv-card').getBoundingClientRect();
    return [...document.querySelectorAll('#rsLines [data-restock-line] button')].map((b) => b.getBoundingClientRect())
      .filter((r) => r.left < card.left || r.right > card.right).length;
  });
  assert.equal(outside, 0, 'every Delete button lies inside its card');
  await page.locator('[data-view="central_restock"]').getByRole('button', { name: 'Cancel', exact: true }).click();
  await page.waitForSelector('#csAddItem', { state: 'visible', timeout: 20000 });

});

// Each form with its opener, its submit, and the field an empty submit must mark.
const EMPTY_SUBMITS = [
  { role: 'owner', form: 'Add Branch', view: 'branches', ready: '#addBranchBtn', open: () => page.click('#addBranchBtn'), submit: '#addBranchSubmit', field: 'brName', message: 'Please fill in all required fields' },
  { role: 'owner', form: 'Purchase & Add Stock', view: 'central_inventory', ready: '#csAddItem', open: () => page.click('#csAddItem'), submit: '#centralItemSubmit', field: 'ci_name', message: 'Please fill in the name, category and retail price.' },
  { role: 'owner', form: 'Stock Operations', view: 'central_inventory', ready: '#csAddItem', open: () => page.evaluate((id) => window.openStockOpsModal({ id }), who.centralId), submit: '#soDispatchSubmit', field: 'trigger-soDispatchBranch|soDispatchBranch', message: 'Please select a branch and enter a valid quantity.' },
  { role: 'owner', form: 'Create Custom Role', view: 'staff', ready: '#staffAddBtn', open: () => page.evaluate(() => window.openCreateRoleModal()), submit: '.orv-modal-page button[form=customRoleForm]', field: 'roleTitle', message: 'Please enter a role title.' },
  { role: 'branch', form: 'New Request', view: 'requests', ready: '#branchReqNew', open: () => page.click('#branchReqNew'), submit: '.orv-modal-page button[form=requestAttentionForm]', field: '#requestAttentionForm [name=subject]', message: 'Please fill in the subject and your message.' },
  { role: 'branch', form: 'Request Transfer', view: 'stock_transfers', ready: '#stRequest', open: () => page.click('#stRequest'), submit: '#stSubmit', field: 'stQty', message: 'All fields are required' },
];

test('an empty submit marks the field at fault: aria-invalid, a note tied to it, focus', { skip, timeout: 120000 }, async () => {
  const problems = [];
  for (const role of ['owner', 'branch']) {
    if (role === 'branch') {
      await signOut(page);
      await signInAs(page, 'branch', who.manager);
    }
    for (const c of EMPTY_SUBMITS.filter((x) => x.role === role)) {
      await showView(c.view, c.ready);
      await c.open();
      await page.waitForSelector(c.submit, { state: 'visible', timeout: 20000 });
      await page.focus(c.submit);
      await page.keyboard.press('Enter');
      const state = await page.waitForFunction((sel) => {
        const field = sel.split('|').map((s) => (s.startsWith('#') ? document.querySelector(s) : document.getElementById(s))).find(Boolean);
        if (field?.getAttribute('aria-invalid') !== 'true') return null;
        const note = (field.getAttribute('aria-describedby') || '').split(/\s+/).map((id) => document.getElementById(id)).find((n) => n?.dataset.fieldError !== undefined);
        return { error: note?.textContent ?? null, live: note?.getAttribute('role') ?? null, focused: document.activeElement === field };
      }, c.field, { timeout: 10000 }).then((h) => h.jsonValue()).catch(() => null);
      const got = state ?? { error: null, live: null, focused: false };
      const want = { error: c.message, live: 'alert', focused: true };
      if (JSON.stringify(got) !== JSON.stringify(want)) problems.push(`${c.form}: ${JSON.stringify(got)}`);
      await page.evaluate(() => window.closeModal());
    }
  }
  assert.deepEqual(problems, []);
});

test('Back on the branch manager\'s pages gives focus to the control that opened them', { skip, timeout: 120000 }, async () => {
  if (await page.evaluate(() => window.state?.role) !== 'branch') {
    await signOut(page);
    await signInAs(page, 'branch', who.manager);
  }
  await backToOpener([
    { view: 'sales', ready: '#regNewSaleBtn', opener: '#regNewSaleBtn', page: '#saleForm' },
    { view: 'expenses', ready: '#expAddBtn', opener: '#expAddBtn', page: '.orv-modal-page form' },
    { view: 'inventory', ready: '#invAddItemBtn', opener: '#invAddItemBtn', page: '.orv-modal-page form' },
    { view: 'requests', ready: '#branchReqNew', opener: '#branchReqNew', page: '#requestAttentionForm' },
    { view: 'stock_transfers', ready: '#stRequest', opener: '#stRequest', page: '#stockTransferForm' },
  ]);
});

test('the sale form\'s mode tabs: one Tab stop, arrow keys, Home and End switch the panel', { skip, timeout: 60000 }, async () => {
  if (await page.evaluate(() => window.state?.role) !== 'branch') {
    await signOut(page);
    await signInAs(page, 'branch', who.manager);
  }
  await showView('sales', '#regNewSaleBtn');
  await page.click('#regNewSaleBtn');
  await page.waitForSelector('#saleForm [role=tab]');
  await pageTookFocus();
  const tabs = () => page.evaluate(() => ({
    focus: document.activeElement?.id,
    selected: [...document.querySelectorAll('#saleForm [role=tab]')].filter((x) => x.getAttribute('aria-selected') === 'true').map((x) => x.id).join(),
    stops: [...document.querySelectorAll('#saleForm [role=tab]')].filter((x) => x.tabIndex === 0).map((x) => x.id).join(),
    cart: !document.getElementById('saleCartPanel').hidden,
  }));
  await page.focus('#saleModeSingle');
  const steps = [
    ['ArrowRight', { focus: 'saleModeCart', selected: 'saleModeCart', stops: 'saleModeCart', cart: true }],
    ['ArrowRight', { focus: 'saleModeSingle', selected: 'saleModeSingle', stops: 'saleModeSingle', cart: false }],
    ['End', { focus: 'saleModeCart', selected: 'saleModeCart', stops: 'saleModeCart', cart: true }],
    ['Home', { focus: 'saleModeSingle', selected: 'saleModeSingle', stops: 'saleModeSingle', cart: false }],
    ['ArrowLeft', { focus: 'saleModeCart', selected: 'saleModeCart', stops: 'saleModeCart', cart: true }],
  ];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    assert.deepEqual(await tabs(), want, key);
  }
  assert.deepEqual(log.filter((l) => l.startsWith('pageerror')), []);
});

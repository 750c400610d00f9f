// Branch expenses and the staff register in Chromium against the host's
// page and a real backend. Every outcome is checked on the server's rows:
// an amount typed with grouping, an expense whose first answer was lost
// (recorded once however often it is replayed), a branch that must ask the
// owner (by form and by import), an import with a bad row, and the owner's
// employee with a promotion, seen on the branch's roster; an HR action the
// server never receives is reported as failed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser;
let page;
let s;
const log = [];
const who = {};

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `people-${stamp}@e2e.orvanta.test`;
  who.managerA = `people-a-${stamp}@e2e.orvanta.test`;
  who.managerB = `people-b-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'People Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  Object.assign(who, await page.evaluate(async ({ a, b, pw }) => {
    const make = (name, email) => window.dbBranches.add(window.state.ownerId, {
      name, location: 'Town', manager: name, target: 20000, managerEmail: email, branchPassword: pw, currency: 'TZS',
    });
    const branchA = await make('CENTRAL', a);
    const branchB = await make('HARBOUR', b);
    // Only the first branch may record expenses itself.
    const { data } = await window.supabase.from('branches').select('preferences').eq('id', branchA.id).single();
    const up = await window.supabase.from('branches').update({ preferences: { ...data.preferences, expenses_add: true } }).eq('id', branchA.id);
    if (up.error) throw new Error(up.error.message);
    return { branchA: branchA.id, branchB: branchB.id, ownerId: window.state.ownerId };
  }, { a: who.managerA, b: who.managerB, pw: PASSWORD }));
  await s.signOut();
  await s.signIn('branch', who.managerA);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

/** Polls `check` (an async predicate) until it holds, for up to 30 s. */
async function until(check, what) {
  for (let i = 0; i < 60; i++) {
    if (await check()) return;
    await page.waitForTimeout(500);
  }
  assert.fail(`still waiting for ${what}`);
}

async function addExpense({ category = 'supplies', description, amount }) {
  await s.showView('expenses', '#expAddBtn');
  await page.click('#expAddBtn');
  await page.waitForSelector('#addExpenseForm', { state: 'visible' });
  await page.selectOption('#addExpCategory', category);
  await page.fill('#addExpDescription', description);
  await page.fill('#addExpAmount', amount);
  await page.click('button[form="addExpenseForm"]');
}

test('a permitted branch records a grouped amount exactly, with its owner filled in by the server', { skip, timeout: 120000 }, async () => {
  await addExpense({ category: 'utilities', description: 'Power bill', amount: '12,500.50' });
  await s.toast('recorded');
  const [row] = await s.serverRows('expenses', { branch_id: who.branchA, description: 'Power bill' });
  assert.equal(Number(row.amount), 12500.5);
  assert.equal(row.owner_id, who.ownerId);
  assert.equal(row.category, 'utilities');
  await page.waitForSelector('#expRows [data-expense-id]');
  assert.match(await page.textContent('#expRows'), /Power bill/);
  await s.shot('expenses-list');
  await s.assertAccessible('expense list');
});

test('editing only the description keeps the amount to the cent, and the search hides the rows it does not match', { skip, timeout: 120000 }, async () => {
  await addExpense({ category: 'supplies', description: 'Ink refill', amount: '300' });
  await s.toast('recorded');
  const [power] = await s.serverRows('expenses', { branch_id: who.branchA, description: 'Power bill' });
  await page.locator(`#expRows [data-expense-id="${power.id}"]`).click();
  await page.locator('[data-expense-action="edit"]').click();
  await page.waitForSelector('#editExpenseForm', { state: 'visible' });
  assert.equal(await page.inputValue('#editExpAmount'), '12,500.5');
  await page.fill('#editExpDescription', 'Power bill (May)');
  await page.click('button[form="editExpenseForm"]');
  await until(async () => (await s.serverRows('expenses', { id: power.id }))[0]?.description === 'Power bill (May)', 'the edited expense');
  assert.equal(Number((await s.serverRows('expenses', { id: power.id }))[0].amount), 12500.5);

  await s.showView('expenses', '#expSearch');
  await page.waitForSelector('#expRows [data-expense-id]');
  await page.fill('#expSearch', 'ink');
  await page.locator('#expRows li[data-search*="Power"]').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#expRows li[data-search*="Ink"]').isVisible(), true);
  await page.fill('#expSearch', '');
});

test('an expense whose answer was lost is queued and lands exactly once', { skip, timeout: 120000 }, async () => {
  // The server records the expense, but the answer never reaches the page.
  const rpc = `${BACKEND}/rest/v1/rpc/create_expense`;
  await page.context().route(rpc, async (route) => { await route.fetch(); await route.abort('failed'); });
  try {
    await addExpense({ description: 'Lost answer', amount: '700' });
    await s.toast('saved offline');
  } finally {
    await page.context().unroute(rpc);
  }
  // And one the server never saw, with the backend unreachable.
  await page.context().route(`${BACKEND}/**`, (route) => route.abort('connectionrefused'));
  try {
    await addExpense({ description: 'Never arrived', amount: '300' });
    await s.toast('saved offline');
  } finally {
    await page.context().unroute(`${BACKEND}/**`);
  }
  await page.evaluate(() => window.syncAllOfflineData());
  await page.evaluate(() => window.syncAllOfflineData());
  for (const description of ['Lost answer', 'Never arrived']) {
    await until(async () => (await s.serverRows('expenses', { branch_id: who.branchA, description })).length >= 1, description);
    assert.equal((await s.serverRows('expenses', { branch_id: who.branchA, description })).length, 1, description);
  }
});

test('an expense made with the device offline is told once and, replayed later, keeps the moment it was made', { skip, timeout: 120000 }, async () => {
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
  const madeAt = Date.now() - 2 * 3600e3;
  await page.clock.setSystemTime(new Date(madeAt));
  await page.context().setOffline(true);
  try {
    await addExpense({ description: 'Night fuel', amount: '900' });
    await page.waitForSelector('#addExpenseForm', { state: 'detached', timeout: 15000 });
    await s.toast('saved locally');
    const told = await page.$$eval('.orv-toast-text', (ns) => ns.map((n) => n.textContent).filter((x) => /saved (locally|offline)/i.test(x)));
    assert.equal(told.length, 1, `one toast for one offline expense: ${told}`);
  } finally {
    await page.clock.setSystemTime(new Date());
    await page.context().setOffline(false);
  }
  await page.evaluate(() => window.syncAllOfflineData());
  await until(async () => (await s.serverRows('expenses', { branch_id: who.branchA, description: 'Night fuel' })).length === 1, 'Night fuel');
  const [row] = await s.serverRows('expenses', { branch_id: who.branchA, description: 'Night fuel' });
  assert.ok(Math.abs(Date.parse(row.created_at) - madeAt) < 60000, `the expense counts when it was made (${row.created_at})`);
});

test('an import records the good rows and names the bad one', { skip, timeout: 120000 }, async () => {
  await s.showView('expenses', '#expImportBtn');
  await page.click('#expImportBtn');
  await page.waitForSelector('[data-exp-import="select"]');
  const chooser = page.waitForEvent('filechooser');
  await page.click('[data-exp-import="select"]');
  const csv = 'category,description,amount\nrent,Shop rent,"150,000"\nsupplies,Bad amount,abc\ntravel,Bus fare,2500\n';
  await (await chooser).setFiles({ name: 'expenses.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('#impConfirm');
  assert.match(await page.textContent('#importPreview'), /3[\s\S]*"abc" is not an amount/);
  await s.shot('expenses-import-preview');
  await page.click('#impConfirm');
  await page.waitForFunction(() => /Imported 2/.test(document.getElementById('impSummary')?.textContent ?? ''), null, { timeout: 20000 });
  await page.click('#impConfirm');
  await s.toast('Successfully imported 2 expenses');
  await page.waitForSelector('#importPreview', { state: 'detached' });
  const rows = await s.serverRows('expenses', { branch_id: who.branchA });
  const imported = rows.filter((r) => ['Shop rent', 'Bus fare', 'Bad amount'].includes(r.description));
  assert.deepEqual(imported.map((r) => [r.description, Number(r.amount), r.category]).sort(),
    [['Bus fare', 2500, 'travel'], ['Shop rent', 150000, 'rent']]);
});

test('a branch without the right asks the owner, by form and by import; nothing is recorded yet', { skip, timeout: 120000 }, async () => {
  await s.signOut();
  await s.signIn('branch', who.managerB);
  await s.showView('expenses', '#expAddBtn');
  await page.click('#expAddBtn');
  await page.waitForSelector('#addExpenseForm[data-direct="no"]');
  assert.equal(await page.textContent('.orv-modal-title'), 'Request Expense Approval');
  await page.fill('#addExpDescription', 'Generator fuel');
  await page.fill('#addExpAmount', '45,000');
  await page.click('button[form="addExpenseForm"]');
  await s.toast('Expense submitted for owner approval!');
  // Recording it directly is refused by the server too.
  const direct = await page.evaluate(async (b) => (await window.supabase.rpc('create_expense', {
    p_branch_id: b, p_category: 'other', p_description: 'Sneaky', p_amount: 1, p_client_tx_id: crypto.randomUUID(),
  })).error?.code ?? null, who.branchB);
  assert.equal(direct, '42501');
  const [request] = await s.serverRows('requests', { branch_id: who.branchB, type: 'expenses_add' });
  assert.equal(request.status, 'pending');
  assert.equal(Number(request.metadata.amount), 45000);
  assert.equal((await s.serverRows('expenses', { branch_id: who.branchB })).length, 0);
  who.expenseRequest = request.id;
});

test('the owner approves the request: one expense with the branch\'s figures, and a second approval records nothing', { skip, timeout: 120000 }, async () => {
  await s.signOut();
  await s.signIn('owner', who.owner);
  await s.showView('requests', `[data-approve="${who.expenseRequest}"]`);
  await page.click(`[data-approve="${who.expenseRequest}"]`);
  await page.getByRole('button', { name: 'Approve', exact: true }).last().click();
  await s.toast('Request approved successfully!');
  assert.equal((await s.serverRows('requests', { id: who.expenseRequest }))[0].status, 'approved');
  const again = await page.evaluate((id) => window.dbRequests.approve(id), who.expenseRequest);
  assert.equal(again.performed, false, 'a second approval performs nothing');
  const expenses = await s.serverRows('expenses', { branch_id: who.branchB });
  assert.deepEqual(expenses.map((x) => [x.description, Number(x.amount), x.owner_id]), [['Generator fuel', 45000, who.ownerId]]);
});

test('the owner adds an employee, promotes them once, and the branch roster shows them', { skip, timeout: 180000 }, async () => {
  await s.signOut();
  await s.signIn('owner', who.owner);
  await s.showView('staff', '#staffAddBtn');
  await page.click('#staffAddBtn');
  await page.waitForSelector('#ownerStaffForm');
  await page.selectOption('#staffBranch', who.branchA);
  await page.fill('#staffName', 'amina juma');
  await page.selectOption('#staffRole', 'Cashier');
  await page.fill('#staffSalary', '650,000');
  await page.fill('#staffEmail', 'Amina@Example.COM');
  await page.click('button[form="ownerStaffForm"]');
  await s.toast('New staff member added successfully!');
  let [amina] = await s.serverRows('staff', { name: 'Amina Juma' });
  assert.equal(Number(amina.salary), 650000);
  assert.equal(amina.email, 'amina@example.com');
  assert.equal(amina.owner_id, who.ownerId);
  await page.waitForSelector(`[data-staff-hr="${amina.id}"]`);
  await s.shot('staff-directory');
  await s.assertAccessible('staff directory');

  await page.click(`[data-staff-hr="${amina.id}"]`);
  await page.waitForSelector('#hrActionForm');
  assert.equal(await page.locator('#hrAction option[value="reinstate"]').count(), 0, 'an active employee is not offered reinstatement');
  await page.selectOption('#hrAction', 'promotion');
  await page.fill('#hrNewRole', 'Store Manager');
  await page.fill('#hrNewSalary', '900,000');
  await page.fill('#hrReason', 'Excellent year');
  await page.click('button[form="hrActionForm"]');
  await s.toast('HR Action recorded successfully!');
  [amina] = await s.serverRows('staff', { id: amina.id });
  assert.equal(amina.role, 'Store Manager');
  assert.equal(Number(amina.salary), 900000);
  assert.equal(amina.hr_history.length, 1);
  assert.deepEqual([amina.hr_history[0].action, amina.hr_history[0].old_role, Number(amina.hr_history[0].old_salary)], ['promotion', 'Cashier', 650000]);

  // With the backend unreachable an HR action is reported as failed, and nothing changes.
  await page.waitForSelector(`[data-staff-hr="${amina.id}"]`);
  await page.click(`[data-staff-hr="${amina.id}"]`);
  await page.waitForSelector('#hrActionForm');
  await page.selectOption('#hrAction', 'suspension');
  await page.fill('#hrReason', 'Investigation');
  await page.context().route(`${BACKEND}/**`, (route) => route.abort('connectionrefused'));
  try {
    await page.click('button[form="hrActionForm"]');
    await s.toast('Failed to record HR action');
    assert.ok(await page.isVisible('#hrActionForm'), 'the form stays open');
  } finally {
    await page.context().unroute(`${BACKEND}/**`);
  }
  [amina] = await s.serverRows('staff', { id: amina.id });
  assert.equal(amina.status, 'active');
  assert.equal(amina.hr_history.length, 1);
  who.amina = amina.id;

  // A custom role with two of the six permissions.
  await s.showView('staff', '#staffRoleMatrixBtn');
  await page.click('#staffRoleMatrixBtn');
  await page.waitForSelector('#roleCreateBtn');
  await page.click('#roleCreateBtn');
  await page.waitForSelector('#customRoleForm');
  await page.fill('#roleTitle', 'Night <b>Auditor</b>');
  await page.check('input[name="perm"][value="can_view_cost_prices"]');
  await page.check('input[name="perm"][value="can_manage_suppliers"]');
  await page.click('button[form="customRoleForm"]');
  await s.toast('created successfully');
  await page.waitForSelector('#roleCards [data-role-id]');
  assert.match(await page.textContent('#roleCards'), /Night <b>Auditor<\/b>[\s\S]*2 \/ 6 Permissions Active/);
  const [role] = await s.serverRows('sys_custom_roles', { owner_id: who.ownerId });
  assert.deepEqual(Object.values(role.permissions).filter(Boolean).length, 2);
  await s.shot('staff-role-matrix');

  // Edited: renamed with one more permission; then a second role is deleted.
  await page.click(`[data-role-edit="${role.id}"]`);
  await page.waitForSelector('#customRoleForm');
  assert.equal(await page.inputValue('#roleTitle'), 'Night <b>Auditor</b>');
  assert.equal(await page.isChecked('input[name="perm"][value="can_manage_suppliers"]'), true);
  await page.fill('#roleTitle', 'Night Auditor');
  await page.check('input[name="perm"][value="can_approve_product_returns"]');
  await page.click('button[form="customRoleForm"]');
  await s.toast('updated');
  await page.locator(`#roleCards [data-role-id="${role.id}"]`, { hasText: '3 / 6 Permissions Active' }).waitFor();
  const [edited] = await s.serverRows('sys_custom_roles', { id: role.id });
  assert.equal(edited.role_name, 'Night Auditor');
  const spare = await page.evaluate((owner) => window.supabase.from('sys_custom_roles').insert({ owner_id: owner, role_name: 'Spare', permissions: {} }).select().single(), who.ownerId);
  await s.showView('staff', '#staffRoleMatrixBtn');
  await page.click('#staffRoleMatrixBtn');
  await page.click(`[data-role-delete="${spare.data.id}"]`);
  await page.getByRole('button', { name: 'Delete', exact: true }).last().click();
  await s.toast('deleted');
  assert.deepEqual((await s.serverRows('sys_custom_roles', { owner_id: who.ownerId })).map((r) => r.role_name), ['Night Auditor']);

  await s.signOut();
  await s.signIn('branch', who.managerA);
  await s.showView('staff', '#rosterRows');
  await page.waitForSelector(`#rosterRows [data-staff-id="${who.amina}"]`);
  assert.match(await page.textContent('#rosterStats'), /900,000/);
  await s.shot('staff-roster');
});

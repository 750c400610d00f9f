// Customers, credit and loyalty in Chromium against the host's page and a
// real backend, as branch managers. Every outcome is checked on the
// server's rows: a customer added through the form, a part payment with
// the WhatsApp receipt, points earned and redeemed with their history; a
// customer added offline and picked in an offline sale (one customer, one
// sale after reconnecting); a branch without `customers_add` asking the
// owner, whose approval creates the customer once; the ledger's records.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { pageSession } from '../support/page-session.mjs';
import { ownerWithBranches, signOut, signInAs } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser;
let page;
let s;
const log = [];
let setup;

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  // WhatsApp's address is answered here: the test reads what the page opened.
  await page.context().route('https://wa.me/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>chat</title>' }));
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  setup = await ownerWithBranches(page, {
    stamp, business: 'Deni Traders',
    branches: [
      { key: 'shop', name: 'MSASANI', preferences: { customers_add: true, sales_add: true } },
      { key: 'asks', name: 'SINZA', preferences: { customers_add: false } },
    ],
  });
  await signOut(page);
  await signInAs(page, 'branch', setup.managers.shop);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

const customersOf = (branch, name) => s.serverRows('customers', { branch_id: setup.branchIds[branch], name });

async function openSaleForm() {
  await page.evaluate(() => window.switchView('sales'));
  await page.getByRole('button', { name: /New Sale/ }).first().click();
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
}

async function addCustomerThroughForm({ name, phone = '', email = '' }) {
  await s.showView('customers', '#custAddBtn');
  await page.click('#custAddBtn');
  await page.waitForSelector('#addCustomerForm', { state: 'visible' });
  await page.fill('#addCustName', name);
  if (phone) await page.fill('#addCustPhone', phone);
  if (email) await page.fill('#addCustEmail', email);
  await page.click('button[form="addCustomerForm"]');
}

test('a customer added through the form is in the directory, owing nothing', { skip, timeout: 180000 }, async () => {
  await addCustomerThroughForm({ name: 'Amina Juma', phone: '+255 712-345 678', email: 'amina@example.com' });
  await s.toast('Customer added successfully!');
  const [amina] = await customersOf('shop', 'Amina Juma');
  assert.equal(amina.phone, '+255 712-345 678');
  assert.equal(Number(amina.credit_balance), 0);
  await page.waitForSelector(`#custRows [data-customer-id="${amina.id}"]`);
  assert.match(await page.textContent(`#custRows [data-customer-id="${amina.id}"]`), /0 pts/);
  assert.equal(await page.locator(`[data-pay-customer="${amina.id}"]`).count(), 0, 'no Pay for a customer who owes nothing');
});

test('an import of five rows, two without a name, adds three customers in one write', { skip, timeout: 120000 }, async () => {
  await s.showView('customers', '#custImportBtn');
  await page.click('#custImportBtn');
  await page.waitForSelector('[data-cust-import="select"]');
  const template = page.waitForEvent('download');
  await page.click('[data-cust-import="template"]');
  assert.equal((await template).suggestedFilename(), 'customers_template.csv');
  const inserts = [];
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().includes('/rest/v1/customers')) inserts.push(r); });
  const chooser = page.waitForEvent('filechooser');
  await page.click('[data-cust-import="select"]');
  const csv = 'name,phone,email\nImported Asha,+255 700 1,\n,0711 222,x@y.tz\nImported Juma,,juma@mail.tz\n  ,0722 333,\nImported Neema,,\n';
  await (await chooser).setFiles({ name: 'customers.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('#impConfirm');
  assert.match(await page.textContent('#importPreview'), /3 rows ready to import, 2 rows with problems/);
  await page.click('#impConfirm');
  await page.waitForFunction(() => /Imported 3/.test(document.getElementById('impSummary')?.textContent ?? ''), null, { timeout: 20000 });
  await page.click('#impConfirm');
  await s.toast('Successfully imported 3 customers');
  assert.equal(inserts.length, 1, 'one bulk write');
  const rows = (await s.serverRows('customers', { branch_id: setup.branchIds.shop })).filter((r) => r.name.startsWith('Imported '));
  assert.deepEqual(rows.map((r) => [r.name, r.phone, r.email]).sort(), [
    ['Imported Asha', '+255 700 1', null], ['Imported Juma', null, 'juma@mail.tz'], ['Imported Neema', null, null],
  ]);
});

test('sold on credit at the till, then a part payment with the WhatsApp receipt', { skip, timeout: 180000 }, async () => {
  const branchId = setup.branchIds.shop;
  const [amina] = await customersOf('shop', 'Amina Juma');
  await openSaleForm();
  await page.fill('#saleProduct', 'Sugar 5kg');
  await page.fill('#saleAmount', '4,000');
  await page.selectOption('#salePayment', 'credit');
  // Without a customer of the branch a sale on credit is not sent.
  await page.focus('#saleSubmit');
  await page.keyboard.press('Enter');
  await s.toast('Choose a customer from the list to sell on credit');
  await page.fill('#saleCustomer', 'Ami');
  await page.click('#saleCustomerList [data-customer="Amina Juma"]');
  const rpc = page.waitForRequest((r) => r.url().includes('/rest/v1/rpc/create_sale'));
  await page.focus('#saleSubmit');
  await page.keyboard.press('Enter');
  assert.equal(JSON.parse((await rpc).postData()).p_customer_id, amina.id);
  await page.waitForSelector('#saleForm', { state: 'detached', timeout: 30000 });
  const [sold] = await s.serverRows('sales', { branch_id: branchId, customer_id: amina.id });
  assert.deepEqual([sold.payment, Number(sold.amount), sold.customer], ['credit', 4000, 'Amina Juma']);
  assert.equal(Number((await customersOf('shop', 'Amina Juma'))[0].credit_balance), 4000);

  await s.showView('customers', `[data-pay-customer="${amina.id}"]`);
  assert.match(await page.textContent(`[data-debt="${amina.id}"]`), /4,000/);
  assert.match(await page.textContent('#custCreditFigure'), /4,000/);
  await page.click(`[data-pay-customer="${amina.id}"]`);
  await page.waitForSelector('#customerPaymentForm', { state: 'visible' });
  await page.fill('#payAmount', '4001');
  await page.click('#paySubmit');
  await s.toast('Amount exceeds outstanding balance');
  await page.fill('#payAmount', '1500');
  await page.locator('#payPreview', { hasText: '2,500' }).waitFor();
  await page.fill('#payNote', 'M-Pesa ref 123');
  await s.shot('customer-payment');
  await s.assertAccessible('payment page');
  await page.click('#paySubmit');
  await s.toast('Payment recorded.');
  const opened = page.context().waitForEvent('page');
  await page.getByRole('button', { name: 'Share on WhatsApp', exact: true }).click();
  const chatPage = await opened;
  const chat = new URL(chatPage.url());
  // Back to the shop's tab: a tab in the background runs its timers slowly.
  await chatPage.close();
  await page.bringToFront();
  assert.equal(chat.pathname, '/255712345678');
  const text = chat.searchParams.get('text');
  assert.match(text, /^\*PAYMENT RECEIPT\*\n/);
  assert.match(text, /Customer Name: Amina Juma\nPayment Amount: \D*1,500\nRemaining: \D*2,500\n/);
  assert.match(text, /_MSASANI_$/);
  const [after] = await customersOf('shop', 'Amina Juma');
  assert.equal(Number(after.credit_balance), 2500);
  const paid = await s.serverRows('customer_payments', { customer_id: amina.id });
  assert.deepEqual(paid.map((p) => [Number(p.amount), p.note]), [[1500, 'M-Pesa ref 123']]);
  await page.waitForSelector(`[data-debt="${amina.id}"]`);
  assert.match(await page.textContent(`[data-debt="${amina.id}"]`), /2,500/);
  await s.shot('customers-directory');
  await s.assertAccessible('customer directory');
});

test('points are earned and redeemed with tiers, and the history shows both', { skip, timeout: 180000 }, async () => {
  const [amina] = await customersOf('shop', 'Amina Juma');
  const change = async (type, points, reason) => {
    await s.showView('loyalty', '#loyaltyAwardBtn');
    await page.click('#loyaltyAwardBtn');
    await page.waitForSelector('#loyaltyForm', { state: 'visible' });
    await page.selectOption('#loyaltyType', type);
    await page.fill('#loyaltyPoints', String(points));
    if (reason) await page.fill('#loyaltyReason', reason);
    await page.click('#loyaltySubmit');
  };
  await change('earn', 510, 'Opening bonus');
  await s.toast('Awarded 510 points!');
  await page.waitForSelector(`[data-loyalty-customer="${amina.id}"] [data-tier="silver"]`);
  assert.match(await page.textContent(`[data-loyalty-customer="${amina.id}"]`), /510\/2000/);
  await change('redeem', 700, '');
  await s.toast('Redeemed 700 points!');
  await page.waitForSelector(`[data-loyalty-customer="${amina.id}"] [data-tier="bronze"]`);
  const [after] = await customersOf('shop', 'Amina Juma');
  assert.deepEqual([after.loyalty_points, after.loyalty_tier], [0, 'bronze']);
  await page.click('[data-loyalty-tab="history"]');
  await page.waitForSelector('#loyaltyRows [data-loyalty-tx]');
  const history = await page.locator('#loyaltyRows [data-loyalty-tx]').allTextContents();
  assert.equal(history.length, 2);
  assert.match(history[0], /Amina Juma.*Points redeemed.*-700 pts/);
  assert.match(history[1], /Amina Juma.*Opening bonus.*\+510 pts/);
  await s.shot('loyalty-history');
  await s.assertAccessible('loyalty history');
});

test('the ledger records income and loans with positive amounts; a page shows its own figures', { skip, timeout: 180000 }, async () => {
  const add = async (type, party, amount) => {
    await s.showView('loans', '#loanAddBtn');
    await page.click('#loanAddBtn');
    await page.waitForSelector('#addLoanForm', { state: 'visible' });
    await page.selectOption('#addLoanType', type);
    if (party) await page.fill('#addLoanParty', party);
    await page.fill('#addLoanAmount', amount);
    await page.click('button[form="addLoanForm"]');
  };
  await add('loan_given', 'Mama Ntilie', '5,000');
  await s.toast('Record saved!');
  await add('repayment', '', '2000');
  await s.toast('Record saved!');
  await add('income', 'Rent', '0');
  await s.toast('Enter a valid amount');
  await page.click('[data-modal-close]');
  await s.showView('loans', '#loanRows [data-loan-id]');
  const rows = await s.serverRows('loans', { branch_id: setup.branchIds.shop });
  assert.deepEqual(rows.map((r) => [r.type, r.party, Number(r.amount)]).sort(), [['loan_given', 'Mama Ntilie', 5000], ['repayment', 'Unknown', 2000]]);
  await page.waitForFunction(() => document.querySelectorAll('#loanRows [data-loan-id]').length === 2);
  assert.match(await page.textContent('#loanReceived'), /2,000/);
  assert.match(await page.textContent('#loanOutgoing'), /5,000/);
  assert.match(await page.textContent('#loanRows'), /-.*5,000[\s\S]*\+.*2,000|\+.*2,000[\s\S]*-.*5,000/);
  await s.shot('loans-list');
  await s.assertAccessible('loans list');
});

test('offline, a customer is added and picked in a sale; after reconnecting there is one customer and one sale', { skip, timeout: 240000 }, async () => {
  const branchId = setup.branchIds.shop;
  // The sale form's code is loaded while the page server can still be reached.
  await openSaleForm();
  await page.click('#saleForm [data-modal-close], .orv-modal-page [data-modal-close]');
  await s.showView('customers', '#custAddBtn');
  await page.context().setOffline(true);
  try {
    await addCustomerThroughForm({ name: 'Baraka Offline', phone: '0755 000 111' });
    await s.toast('saved offline');
    await page.waitForSelector('#custRows [data-customer-id]');
    assert.match(await page.textContent('#custRows'), /Baraka Offline/);
    await openSaleForm();
    await page.fill('#saleCustomer', 'Bara');
    await page.click('#saleCustomerList [data-customer="Baraka Offline"]');
    assert.equal(await page.inputValue('#saleCustomer'), 'Baraka Offline');
    await page.fill('#saleProduct', 'Tea leaves');
    await page.fill('#saleAmount', '1500');
    await page.focus('#saleSubmit');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#saleForm', { state: 'detached', timeout: 30000 });
  } finally {
    await page.context().setOffline(false);
  }
  await page.evaluate(() => window.syncAllOfflineData());
  for (let i = 0; i < 60; i++) {
    const sales = await s.serverRows('sales', { branch_id: branchId, customer: 'Baraka Offline' });
    if (sales.length) break;
    await page.waitForTimeout(500);
  }
  await page.evaluate(() => window.syncAllOfflineData());
  assert.equal((await customersOf('shop', 'Baraka Offline')).length, 1, 'one customer');
  assert.equal((await s.serverRows('sales', { branch_id: branchId, customer: 'Baraka Offline' })).length, 1, 'one sale');
});

test('a branch without customers_add asks; the owner approves once and the customer exists once', { skip, timeout: 240000 }, async () => {
  await signOut(page);
  await signInAs(page, 'branch', setup.managers.asks);
  await s.showView('customers', '#custAddBtn');
  await page.click('#custAddBtn');
  await page.waitForSelector('#addCustomerForm[data-direct="no"]');
  assert.equal(await page.textContent('.orv-modal-title'), 'Request Customer Addition');
  await page.fill('#addCustName', 'Zawadi Mushi');
  await page.fill('#addCustPhone', '+255 700 123 456');
  await page.click('button[form="addCustomerForm"]');
  await s.toast('Customer addition submitted for owner approval!');
  const [request] = await s.serverRows('requests', { branch_id: setup.branchIds.asks, type: 'customers_add' });
  assert.equal(request.subject, 'New Customer Request: Zawadi Mushi');
  assert.equal(request.message, 'Branch requested to add customer Zawadi Mushi. Phone: +255 700 123 456. Email: N/A.');
  assert.equal((await customersOf('asks', 'Zawadi Mushi')).length, 0, 'nothing before the approval');
  // The server refuses the direct write too, whatever the page does, and
  // the repository says so at once instead of queueing a creation to fail later.
  const direct = await page.evaluate((b) => window.supabase.from('customers').insert({ branch_id: b, name: 'Sneaky' }).then((r) => r.error?.message ?? null), setup.branchIds.asks);
  assert.match(direct ?? '', /customers_add/);
  const viaRepository = await page.evaluate((b) => window.dbCustomers.add(b, { name: 'Sneaky' }).then(() => 'added', (e) => e.message), setup.branchIds.asks);
  assert.match(viaRepository, /customers_add/);
  const queued = await page.evaluate(async () => (await window.localDb.queue.all()).filter((e) => e.operation_type === 'CREATE_CUSTOMER').length);
  assert.equal(queued, 0, 'nothing queued');

  await signOut(page);
  await signInAs(page, 'owner', setup.owner);
  await s.showView('requests', `[data-approve="${request.id}"]`);
  await page.click(`[data-approve="${request.id}"]`);
  await page.getByRole('button', { name: 'Approve', exact: true }).last().click();
  await s.toast('Request approved successfully!');
  const again = await page.evaluate((id) => window.dbRequests.approve(id).then(() => 'ok', (e) => e.message), request.id);
  assert.ok(again);
  const made = await page.evaluate((b) => window.supabase.from('customers').select('*').eq('branch_id', b).eq('name', 'Zawadi Mushi').then((r) => r.data), setup.branchIds.asks);
  assert.equal(made.length, 1, 'the approval created the customer once');
  assert.equal(made[0].id, request.metadata.id, 'under the id the branch gave it');
  assert.equal(made[0].phone, '+255 700 123 456');
});

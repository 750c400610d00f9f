// Quotations, invoices and receipts in Chromium against the host's page and
// a real backend. A branch manager quotes a customer of the directory and
// downloads the quotation's PDF, makes an invoice, records a part payment
// and settles the rest with a receipt, and the invoice shows paid; the
// owner's monitor shows the quotation among the branch's. Outcomes are
// checked on the server's rows and on the PDF files saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, copyFileSync, readFileSync } from 'node:fs';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { pageSession } from '../support/page-session.mjs';
import { ownerWithBranches, signOut, signInAs } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const SAVED = process.env.ORVANTA_TEST_SHOTS || process.env.TMPDIR || '/tmp';

let browser;
let page;
let s;
const log = [];
let setup;
let opened = [];

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.context().route('https://wa.me/**', (route) => { opened.push(route.request().url()); return route.fulfill({ status: 200, contentType: 'text/html', body: '<title>chat</title>' }); });
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  setup = await ownerWithBranches(page, { stamp, business: 'Hati Traders', branches: [{ key: 'shop', name: 'MSASANI', preferences: { customers_add: true } }] });
  // invoice settings of the owner's profile, as the settings screens keep them
  await page.evaluate(async () => {
    const { error } = await window.supabase.from('profiles').update({ invoice_settings: { mobile_money_paybill: '400200', mobile_money_till: '555111' } }).eq('id', window.state.ownerId);
    if (error) throw new Error(error.message);
  });
  await signOut(page);
  await signInAs(page, 'branch', setup.managers.shop);
  await page.evaluate(async (branchId) => {
    const { error } = await window.supabase.rpc('create_customer', { p_branch_id: branchId, p_name: 'Shule ya Amani', p_phone: '0712 345-678', p_address: 'Box 12, Arusha', p_client_tx_id: crypto.randomUUID() });
    if (error) throw new Error(error.message);
  }, setup.branchIds.shop);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

async function savedPdf(click, name) {
  const download = page.waitForEvent('download', { timeout: 60000 });
  await click();
  const d = await download;
  const path = await d.path();
  const bytes = readFileSync(path);
  assert.equal(bytes.subarray(0, 5).toString(), '%PDF-');
  mkdirSync(SAVED, { recursive: true });
  copyFileSync(path, `${SAVED}/orvanta-${name}.pdf`);
  return d.suggestedFilename();
}

async function fillItem(listSelector, n, { name, qty, price }) {
  const row = page.locator(`${listSelector} [data-item-row]`).nth(n);
  await row.locator('[data-item-name]').fill(name);
  await row.locator('[data-item-qty]').fill(String(qty));
  await row.locator('[data-item-price]').fill(String(price));
}

test('a quotation for a directory customer, its details and its PDF', { skip, timeout: 180000 }, async () => {
  await s.showView('quotations', '#quoteCreateBtn');
  await page.waitForSelector('#quoteRows li');
  await page.click('#quoteCreateBtn');
  await page.waitForSelector('#createQuotationForm [data-item-row]');
  await page.waitForSelector('#quoteCustomer option:nth-child(2)', { state: 'attached' });
  await page.selectOption('#quoteCustomer', { label: 'Shule ya Amani' });
  await fillItem('#quoteItems', 0, { name: 'School desks', qty: 20, price: 45000 });
  await page.click('[data-add-quote-item]');
  await fillItem('#quoteItems', 1, { name: 'Chalk boards', qty: 2, price: 120000.5 });
  await page.click('[data-add-quote-item]');
  await fillItem('#quoteItems', 2, { name: 'Delivery', qty: 0, price: 9000 });
  assert.equal(await page.getAttribute('#quoteTotal', 'data-total'), '1140001');
  await page.click('button[form="createQuotationForm"]');
  await s.toast('Quotation QT-');
  const [q] = await s.serverRows('quotations', { branch_id: setup.branchIds.shop });
  assert.deepEqual([q.customer_name, q.customer_address, q.customer_phone, Number(q.total_amount), q.status], ['Shule ya Amani', 'Box 12, Arusha', '0712 345-678', 1140001, 'draft']);
  const items = await s.serverRows('quotation_items', { quotation_id: q.id });
  assert.deepEqual(items.map((i) => i.item_name).sort(), ['Chalk boards', 'School desks']);

  await page.waitForSelector(`#quoteRows [data-quote-id="${q.id}"]`);
  await s.shot('documents-quotations');
  await page.click(`[data-open-quote="${q.id}"]`);
  await page.waitForSelector('[data-quote-status="sent"]');
  await page.click('[data-quote-status="sent"]');
  await s.toast('Quote status updated');
  await page.waitForFunction(() => document.querySelector('[data-quote-status-now]')?.textContent === 'Sent');
  assert.equal((await s.serverRows('quotations', { id: q.id }))[0].status, 'sent');
  const name = await savedPdf(() => page.click('[data-quote-pdf]'), 'quotation');
  assert.match(name, new RegExp(`^${q.quote_number}_\\d+\\.pdf$`));
  await s.toast('PDF downloaded');
});

test('an invoice paid in part, then settled by a receipt, shows paid', { skip, timeout: 180000 }, async () => {
  const branchId = setup.branchIds.shop;
  await s.showView('invoices', '#documentForm');
  await page.waitForSelector('#docItems [data-item-row]');
  await page.waitForFunction(() => /No documents generated yet/.test(document.getElementById('docRecent')?.textContent ?? ''));
  // Out of reach with nothing kept on the device: the offline state, not the migration text.
  await page.context().setOffline(true);
  try {
    await page.evaluate(() => window.loadRecentDocuments());
    await page.waitForSelector('#docRecent [data-offline-panel]');
    assert.doesNotMatch(await page.textContent('#docRecent'), /migration/);
  } finally {
    await page.context().setOffline(false);
  }
  await page.evaluate(() => window.loadRecentDocuments());
  await page.waitForFunction(() => /No documents generated yet/.test(document.getElementById('docRecent')?.textContent ?? ''));
  await page.waitForSelector('#docCustomer option:nth-child(2)', { state: 'attached' });
  await page.selectOption('#docCustomer', { label: 'Shule ya Amani' });
  assert.equal(await page.inputValue('#docCustPhone'), '0712 345-678');
  await fillItem('#docItems', 0, { name: 'Desks', qty: 4, price: 25000 });
  await page.fill('#docTaxRate', '18');
  assert.match(await page.textContent('#docTotal'), /118000\.00/);
  await page.fill('#docReference', 'LPO-77');
  await page.click('#docSubmit');
  await s.toast('created effectively!');
  const [inv] = await s.serverRows('documents', { branch_id: branchId, type: 'invoice' });
  assert.deepEqual([Number(inv.amount), Number(inv.paid_amount), Number(inv.balance_due), inv.status, inv.customer_phone, inv.mobile_payment_details?.mobile_money_paybill],
    [118000, 0, 118000, 'sent', '0712 345-678', '400200']);
  assert.match(inv.document_number, /^INV-\d{4}$/);

  // the WhatsApp message goes to the customer's number with the paybill line
  opened = [];
  const popup = page.context().waitForEvent('page');
  await page.click(`[data-doc-whatsapp="${inv.id}"]`);
  await (await popup).close();
  const url = new URL(opened[0]);
  assert.equal(url.pathname, '/255712345678');
  assert.match(url.searchParams.get('text'), new RegExp(`• Paybill: \\*400200\\* \\| Acc: \\*${inv.document_number}\\*`));

  await page.click(`[data-doc-pay="${inv.id}"]`);
  await page.waitForSelector('#invoicePaymentForm');
  await page.fill('#payAmount', '50000');
  await page.selectOption('#payMethod', 'M-Pesa');
  await page.click('button[form="invoicePaymentForm"]');
  await s.toast('Payment recorded successfully!');
  await page.waitForSelector(`[data-document-id="${inv.id}"] [data-doc-badge="partial"]`);
  let [stored] = await s.serverRows('documents', { id: inv.id });
  assert.deepEqual([Number(stored.paid_amount), Number(stored.balance_due), stored.status], [50000, 68000, 'partially_paid']);
  await savedPdf(() => page.click(`[data-doc-pdf="${inv.id}"]`), 'invoice');

  await page.click('[data-doc-tab="receipt"]');
  await page.waitForSelector('#docRelatedInvoice', { state: 'visible' });
  await page.selectOption('#docRelatedInvoice', inv.id);
  await page.selectOption('#docPaymentMethod', 'Bank Transfer');
  await fillItem('#docItems', 0, { name: `Balance of ${inv.document_number}`, qty: 1, price: 68000 });
  await page.click('#docSubmit');
  await s.toast('created effectively!');
  const [rec] = await s.serverRows('documents', { branch_id: branchId, type: 'receipt' });
  assert.deepEqual([Number(rec.amount), rec.status, rec.related_invoice_id, rec.payment_method], [68000, 'paid', inv.id, 'Bank Transfer']);
  [stored] = await s.serverRows('documents', { id: inv.id });
  assert.deepEqual([Number(stored.paid_amount), Number(stored.balance_due), stored.status], [118000, 0, 'paid']);
  await page.waitForSelector(`[data-document-id="${inv.id}"] [data-doc-badge="paid"]`);
  assert.equal(await page.locator(`[data-doc-pay="${inv.id}"]`).count(), 0, 'a paid invoice takes no more payments');
  await savedPdf(() => page.click(`[data-doc-pdf="${rec.id}"]`), 'receipt');
  await s.toast('PDF downloaded successfully!');
  await s.shot('documents-invoices');
});

test("the owner's monitor shows the branch's quotation with the counts", { skip, timeout: 120000 }, async () => {
  await signOut(page);
  await signInAs(page, 'owner', setup.owner);
  await s.showView('quotations', '[data-monitor-stats] #quoteCountTotal');
  const card = page.locator('[data-monitor-cards] [data-monitor-quote]');
  await card.first().waitFor();
  assert.equal(await card.count(), 1);
  assert.match(await card.first().textContent(), /MSASANI/);
  assert.match(await card.first().textContent(), /Shule ya Amani/);
  assert.match(await page.textContent('#quoteCountSent'), /1/);
  assert.match(await page.textContent('[data-quote-filter="sent"]'), /\(1\)/);
  await page.click('[data-quote-filter="draft"]');
  await page.waitForSelector('[data-monitor-cards] [data-monitor-quote]', { state: 'detached' });
  await s.shot('documents-monitor');
});

// Quotations, invoices and receipts through the real client against the
// real backend: creation with items in one transaction under the client's
// id, the server's totals and payment rules, payments added on the locked
// invoice, receipts that settle their invoice, and another branch's
// documents refused. Owner A has two branches with a manager each.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'docs-pass-1';
let A; let M1; let M2; let branch1; let branch2;

async function signIn(email) {
  const c = client();
  const { error } = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(error, null, error?.message);
  return c;
}

async function newBranch(name) {
  const email = uniqueEmail('docs-mgr');
  const { data, error } = await A.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Kariakoo', p_manager: 'Neema', p_target: 0,
    p_currency: 'TZS', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  return { id: data.id, manager: data.manager_id, c: await signIn(email) };
}

const makeDocument = (c, branch, doc, items, tx = randomUUID()) => c.rpc('create_document', {
  p_branch_id: branch, p_document: doc, p_items: items, p_client_tx_id: tx,
});
const pay = (c, id, amount, method = 'M-Pesa') => c.rpc('record_invoice_payment', { p_document_id: id, p_amount: amount, p_method: method });
const row = (id) => JSON.parse(sql(`select to_jsonb(d) from documents d where id = '${id}'`) || 'null');
const count = (table, where) => Number(sql(`select count(*) from ${table} where ${where}`));

async function invoice(c, branch, { amount = 100000, status = 'sent', deposit } = {}) {
  const { data, error } = await makeDocument(c, branch, { type: 'invoice', status, paid_amount: deposit ?? null },
    [{ item_name: 'Desks', quantity: 1, unit_price: amount }]);
  assert.equal(error, null, error?.message);
  return data;
}

before(async () => {
  if (skip) return;
  const c = client();
  const email = uniqueEmail('docs-owner');
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD });
  assert.equal(error, null);
  A = { c, id: data.user.id };
  ({ id: branch1, ...M1 } = await newBranch('MSASANI'));
  ({ id: branch2, ...M2 } = await newBranch('SINZA'));
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${M1.manager}', '${M2.manager}')`);
});

describe('creating a quotation', { skip }, () => {
  test('the items and the total are stored together; a retry answers the same quotation', async () => {
    const tx = randomUUID();
    const items = [
      { item_name: 'Chairs', quantity: 4, unit_price: 12500.5 },
      { item_name: 'Delivery', quantity: 0, unit_price: 9000 },
      { item_name: '  ', quantity: 3, unit_price: 1 },
      { item_name: 'Table', quantity: '1', unit_price: '' },
    ];
    const args = { p_branch_id: branch1, p_quotation: { customer_name: 'Acme Corp', valid_until: '2031-05-01' }, p_items: items, p_client_tx_id: tx };
    const first = await M1.c.rpc('create_quotation', args);
    assert.equal(first.error, null, first.error?.message);
    assert.match(first.data.quote_number, /^QT-\d{6}$/);
    assert.equal(Number(first.data.total_amount), 50002);
    assert.equal(first.data.status, 'draft');
    assert.deepEqual(first.data.items.map((i) => [i.item_name, Number(i.quantity), Number(i.unit_price)]), [['Chairs', 4, 12500.5], ['Table', 1, 0]]);
    const again = await M1.c.rpc('create_quotation', args);
    assert.equal(again.error, null);
    assert.equal(again.data.id, first.data.id);
    assert.equal(count('quotations', `id = '${tx}'`), 1);
    assert.equal(count('quotation_items', `quotation_id = '${tx}'`), 2);
  });

  test('a chosen customer fills the name, address and phone; a bad item leaves no quotation', async () => {
    const cust = randomUUID();
    sql(`insert into customers (id, owner_id, branch_id, name, phone, address)
         select '${cust}', owner_id, id, 'Shule ya Amani', '0712 345-678', 'Box 12, Arusha' from branches where id = '${branch1}'`);
    const ok = await M1.c.rpc('create_quotation', { p_branch_id: branch1, p_quotation: { customer_id: cust }, p_items: [{ item_name: 'Books', quantity: 2, unit_price: 100 }], p_client_tx_id: randomUUID() });
    assert.equal(ok.error, null, ok.error?.message);
    assert.deepEqual([ok.data.customer_name, ok.data.customer_address, ok.data.customer_phone], ['Shule ya Amani', 'Box 12, Arusha', '0712 345-678']);
    const tx = randomUUID();
    const bad = await M1.c.rpc('create_quotation', { p_branch_id: branch1, p_quotation: {}, p_items: [{ item_name: 'Books', quantity: 2, unit_price: 100 }, { item_name: 'Pens', quantity: 1, unit_price: 'NaN' }], p_client_tx_id: tx });
    assert.match(bad.error?.message ?? '', /invalid/);
    assert.equal(count('quotations', `id = '${tx}'`), 0);
    const none = await M1.c.rpc('create_quotation', { p_branch_id: branch1, p_quotation: {}, p_items: [{ item_name: 'Books', quantity: 0, unit_price: 100 }], p_client_tx_id: randomUUID() });
    assert.match(none.error?.message ?? '', /at least one line item/);
  });

  test("another branch's quotation cannot be made", async () => {
    const { error } = await M2.c.rpc('create_quotation', { p_branch_id: branch1, p_quotation: {}, p_items: [{ item_name: 'X', quantity: 1, unit_price: 1 }], p_client_tx_id: randomUUID() });
    assert.match(error?.message ?? '', /unauthorized/);
  });
});

describe('creating an invoice or a receipt', { skip }, () => {
  const cases = [
    { what: 'a sent invoice owes everything', doc: { type: 'invoice', status: 'sent', tax_rate: 18 }, amount: 118000, paid: 0, balance: 118000, status: 'sent' },
    { what: 'a deposit makes it partially paid', doc: { type: 'invoice', status: 'partially_paid', paid_amount: 50000, tax_rate: 18 }, amount: 118000, paid: 50000, balance: 68000, status: 'partially_paid' },
    { what: 'a deposit of the whole amount makes it paid', doc: { type: 'invoice', status: 'partially_paid', paid_amount: 118000, tax_rate: 18 }, amount: 118000, paid: 118000, balance: 0, status: 'paid' },
    { what: 'a deposit above the amount is capped', doc: { type: 'invoice', status: 'partially_paid', paid_amount: 500000, tax_rate: 0 }, amount: 100000, paid: 100000, balance: 0, status: 'paid' },
    { what: 'paid in full', doc: { type: 'invoice', status: 'paid', tax_rate: 0 }, amount: 100000, paid: 100000, balance: 0, status: 'paid' },
    { what: 'a draft owes everything', doc: { type: 'invoice', status: 'draft' }, amount: 100000, paid: 0, balance: 100000, status: 'draft' },
    { what: 'a receipt is always paid', doc: { type: 'receipt', status: 'sent', paid_amount: 5, payment_method: 'M-Pesa' }, amount: 100000, paid: 100000, balance: 0, status: 'paid' },
  ];
  for (const k of cases) {
    test(k.what, async () => {
      const { data, error } = await makeDocument(M1.c, branch1, { ...k.doc, customer_phone: '0755 111 222' }, [{ item_name: 'Desks', quantity: 4, unit_price: 25000 }]);
      assert.equal(error, null, error?.message);
      assert.deepEqual([Number(data.amount), Number(data.paid_amount), Number(data.balance_due), data.status],
        [k.amount, k.paid, k.balance, k.status]);
      assert.match(data.document_number, k.doc.type === 'invoice' ? /^INV-\d{4}$/ : /^REC-\d{4}$/);
      assert.equal(data.customer_phone, '0755 111 222');
      assert.equal(data.document_items.length, 1);
    });
  }

  test('a retry answers the same document; a bad item leaves none', async () => {
    const tx = randomUUID();
    const first = await makeDocument(M1.c, branch1, { type: 'invoice' }, [{ item_name: 'Desks', quantity: 1, unit_price: 10 }], tx);
    const again = await makeDocument(M1.c, branch1, { type: 'invoice' }, [{ item_name: 'Desks', quantity: 1, unit_price: 10 }], tx);
    assert.equal(again.error, null);
    assert.equal(again.data.document_number, first.data.document_number);
    assert.equal(count('documents', `id = '${tx}'`), 1);
    const bad = randomUUID();
    const refused = await makeDocument(M1.c, branch1, { type: 'invoice' }, [{ item_name: 'Desks', quantity: 1, unit_price: 10 }, { item_name: 'Pens', quantity: -1, unit_price: 1 }], bad);
    assert.match(refused.error?.message ?? '', /invalid/);
    assert.equal(count('documents', `id = '${bad}'`), 0);
  });

  test('numbers of one branch do not repeat', async () => {
    const made = await Promise.all(Array.from({ length: 30 }, () => invoice(M1.c, branch1, { amount: 1 })));
    const numbers = made.map((d) => d.document_number);
    assert.equal(new Set(numbers).size, numbers.length);
    assert.equal(Number(sql(`select count(*) - count(distinct document_number) from documents where branch_id = '${branch1}' and type = 'invoice'`)), 0);
  });
});

describe('payments on an invoice', { skip }, () => {
  const cases = [
    { what: 'a part payment', amount: 40000, paid: 40000, balance: 60000, status: 'partially_paid' },
    { what: 'the rest', before: 40000, amount: 60000, paid: 100000, balance: 0, status: 'paid' },
    { what: 'beyond the amount is capped', before: 40000, amount: 90000, paid: 100000, balance: 0, status: 'paid' },
    { what: 'nothing is refused', amount: 0, error: 'valid payment amount', paid: 0, balance: 100000, status: 'sent' },
    { what: 'a negative amount is refused', amount: -5, error: 'valid payment amount', paid: 0, balance: 100000, status: 'sent' },
  ];
  for (const k of cases) {
    test(k.what, async () => {
      const inv = await invoice(M1.c, branch1);
      if (k.before) assert.equal((await pay(M1.c, inv.id, k.before)).error, null);
      const { data, error } = await pay(M1.c, inv.id, k.amount, 'Bank Transfer');
      if (k.error) assert.match(error?.message ?? '', new RegExp(k.error));
      else {
        assert.equal(error, null, error?.message);
        assert.equal(data.payment_method, 'Bank Transfer');
      }
      const stored = row(inv.id);
      assert.deepEqual([Number(stored.paid_amount), Number(stored.balance_due), stored.status], [k.paid, k.balance, k.status]);
    });
  }

  test('two payments at once both count', async () => {
    const inv = await invoice(M1.c, branch1);
    const results = await Promise.all([pay(M1.c, inv.id, 30000), pay(A.c, inv.id, 25000)]);
    for (const r of results) assert.equal(r.error, null, r.error?.message);
    const stored = row(inv.id);
    assert.deepEqual([Number(stored.paid_amount), Number(stored.balance_due), stored.status], [55000, 45000, 'partially_paid']);
  });

  test("another branch's invoice is refused and unchanged", async () => {
    const inv = await invoice(M1.c, branch1);
    const { error } = await pay(M2.c, inv.id, 1000);
    assert.match(error?.message ?? '', /Document not found/);
    assert.equal(Number(row(inv.id).paid_amount), 0);
    const rest = await M2.c.from('documents').select('id').eq('id', inv.id);
    assert.deepEqual(rest.data, []);
  });

  test('its figures and status are not written straight into the row, by the branch or the owner', async () => {
    const inv = await invoice(M1.c, branch1);
    for (const [who, c] of [['manager', M1.c], ['owner', A.c]]) {
      for (const patch of [{ paid_amount: inv.amount }, { status: 'paid' }, { amount: 1 }]) {
        const { error } = await c.from('documents').update(patch).eq('id', inv.id);
        assert.match(error?.message ?? '', /only through its payments/, `${who} ${JSON.stringify(patch)}`);
      }
    }
    const stored = row(inv.id);
    assert.deepEqual([Number(stored.paid_amount), stored.status, Number(stored.amount)], [0, inv.status, Number(inv.amount)]);
    // Other columns stay the branch's to correct.
    assert.equal((await M1.c.from('documents').update({ description: 'Deliver to gate B' }).eq('id', inv.id)).error, null);
  });

  test('a receipt settles its invoice once, and only an invoice of its own branch', async () => {
    const inv = await invoice(M1.c, branch1, { status: 'partially_paid', deposit: 30000 });
    const tx = randomUUID();
    const receipt = { type: 'receipt', related_invoice_id: inv.id, payment_method: 'Airtel Money' };
    const first = await makeDocument(M1.c, branch1, receipt, [{ item_name: 'Balance', quantity: 1, unit_price: 70000 }], tx);
    assert.equal(first.error, null, first.error?.message);
    assert.equal(first.data.related_invoice_id, inv.id);
    const again = await makeDocument(M1.c, branch1, receipt, [{ item_name: 'Balance', quantity: 1, unit_price: 70000 }], tx);
    assert.equal(again.error, null);
    const stored = row(inv.id);
    assert.deepEqual([Number(stored.paid_amount), Number(stored.balance_due), stored.status, stored.payment_method], [100000, 0, 'paid', 'Airtel Money']);
    const other = await makeDocument(M2.c, branch2, receipt, [{ item_name: 'Balance', quantity: 1, unit_price: 5 }]);
    assert.match(other.error?.message ?? '', /related invoice/);
  });
});

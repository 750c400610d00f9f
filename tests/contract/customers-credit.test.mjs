// Customers, their credit and points, and the branch's ledger, through the
// real client against the real backend: the procedures that change a
// balance, the `customers_add` right, and replays of one client id. Owner A
// has two branches with a manager each (M1 on branch 1, M2 on branch 2);
// assertions read the database directly.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'cust-pass-1';
let A; let M1; let M2; let branch1; let branch2;
const lit = (v) => (v === null ? 'null' : `'${String(v).replace(/'/g, "''")}'`);

async function signIn(email) {
  const c = client();
  const { error } = await c.auth.signInWithPassword({ email, password: PASSWORD });
  assert.equal(error, null, error?.message);
  return c;
}

async function newBranch(name) {
  const email = uniqueEmail('cust-mgr');
  const { data, error } = await A.c.rpc('create_branch', {
    p_id: randomUUID(), p_name: name, p_location: 'Kariakoo', p_manager: 'Neema', p_target: 0,
    p_currency: 'TZS', p_manager_email: email, p_manager_password: PASSWORD,
  });
  assert.equal(error, null, error?.message);
  return { id: data.id, manager: data.manager_id, c: await signIn(email) };
}

const allow = (branch, on) => sql(`update branches set preferences = preferences || '{"customers_add": ${on}}' where id = '${branch}'`);

/** A customer of the branch made by the database owner, owing `credit`. */
function customer(branch, { credit = 0, points = 0 } = {}) {
  const id = randomUUID();
  sql(`insert into customers (id, owner_id, branch_id, name, credit_balance, loyalty_points, loyalty_tier)
       select '${id}', owner_id, id, 'Baraka ${id.slice(0, 4)}', ${credit}, ${points}, orv.loyalty_tier(${points}) from branches where id = '${branch}'`);
  return id;
}

const balance = (id) => Number(sql(`select credit_balance from customers where id = '${id}'`));
const payments = (id) => Number(sql(`select count(*) from customer_payments where customer_id = '${id}'`));
const pay = (c, id, amount, tx = randomUUID()) => c.rpc('record_customer_payment', {
  p_customer_id: id, p_amount: amount, p_note: 'M-Pesa', p_client_tx_id: tx,
});

before(async () => {
  if (skip) return;
  const c = client();
  const email = uniqueEmail('cust-owner');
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

describe('a payment against credit', { skip }, () => {
  const cases = [
    { what: 'the whole debt clears it', owes: 10000, amount: 10000, left: 10000 - 10000, cleared: true, rows: 1 },
    { what: 'part of it lowers it', owes: 10000, amount: 2500.5, left: 7499.5, cleared: false, rows: 1 },
    { what: 'more than is owed is refused', owes: 10000, amount: 10001, left: 10000, error: 'Amount exceeds outstanding balance', rows: 0 },
    { what: 'nothing is refused', owes: 10000, amount: 0, left: 10000, error: 'Enter a valid amount', rows: 0 },
    { what: 'a negative amount is refused', owes: 10000, amount: -50, left: 10000, error: 'Enter a valid amount', rows: 0 },
  ];
  for (const k of cases) {
    test(k.what, async () => {
      const id = customer(branch1, { credit: k.owes });
      const { data, error } = await pay(M1.c, id, k.amount);
      if (k.error) assert.match(error?.message ?? '', new RegExp(k.error));
      else {
        assert.equal(error, null, error?.message);
        assert.equal(data.cleared, k.cleared);
        assert.equal(Number(data.customer.credit_balance), k.left);
      }
      assert.equal(balance(id), k.left);
      assert.equal(payments(id), k.rows);
    });
  }

  test('two payments at once both count', async () => {
    const id = customer(branch1, { credit: 10000 });
    const [a, b] = await Promise.all([pay(M1.c, id, 3000), pay(M1.c, id, 4000)]);
    assert.equal(a.error, null, a.error?.message);
    assert.equal(b.error, null, b.error?.message);
    assert.equal(balance(id), 3000);
    assert.equal(payments(id), 2);
  });

  test('a replay of the same payment lowers the balance once', async () => {
    const id = customer(branch1, { credit: 5000 });
    const tx = randomUUID();
    const [a, b] = await Promise.all([pay(M1.c, id, 2000, tx), pay(M1.c, id, 2000, tx)]);
    assert.equal(a.error, null, a.error?.message);
    assert.equal(b.error, null, b.error?.message);
    assert.equal(a.data.payment.id, b.data.payment.id);
    assert.equal(balance(id), 3000);
    assert.equal(payments(id), 1);
  });

  test("another branch's customer is refused", async () => {
    const id = customer(branch1, { credit: 10000 });
    const { error } = await pay(M2.c, id, 100);
    assert.match(error?.message ?? '', /Customer not found/);
    assert.equal(balance(id), 10000);
    assert.equal(payments(id), 0);
  });

  test('a client cannot write a balance itself', async () => {
    const id = customer(branch1, { credit: 10000, points: 10 });
    for (const patch of [{ credit_balance: 0 }, { loyalty_points: 5000 }, { loyalty_tier: 'gold' }]) {
      const { error } = await M1.c.from('customers').update(patch).eq('id', id);
      assert.match(error?.message ?? '', /credit and points change only/, JSON.stringify(patch));
    }
    const { error } = await M1.c.from('customers').update({ phone: '+255 700 000 001' }).eq('id', id);
    assert.equal(error, null, error?.message);
    assert.equal(sql(`select credit_balance || '/' || loyalty_points || '/' || phone from customers where id = '${id}'`), '10000/10/+255 700 000 001');
  });
});

describe('adding a customer', { skip }, () => {
  test('a branch without customers_add is refused, directly and through the procedure', async () => {
    allow(branch1, false);
    const id = randomUUID();
    const direct = await M1.c.from('customers').insert({ id, branch_id: branch1, name: 'Zawadi' }).select().single();
    assert.match(direct.error?.message ?? '', /customers_add/);
    const rpc = await M1.c.rpc('create_customer', { p_branch_id: branch1, p_name: 'Zawadi', p_client_tx_id: id });
    assert.match(rpc.error?.message ?? '', /customers_add/);
    assert.equal(sql(`select count(*) from customers where id = '${id}'`), '0');
  });

  test('with the right, a creation and its replay are one customer of the branch', async () => {
    allow(branch1, true);
    const id = randomUUID();
    const args = { p_branch_id: branch1, p_name: '  Zawadi Mushi ', p_phone: '+255 712-345 678', p_client_tx_id: id };
    const [a, b] = await Promise.all([M1.c.rpc('create_customer', args), M1.c.rpc('create_customer', args)]);
    assert.equal(a.error, null, a.error?.message);
    assert.equal(b.error, null, b.error?.message);
    assert.equal(a.data.id, id);
    assert.equal(sql(`select count(*) || ' ' || name || ' ' || credit_balance || ' ' || loyalty_points from customers where id = '${id}' group by name, credit_balance, loyalty_points`), '1 Zawadi Mushi 0 0');
    // the same id in another branch is not a way to read or move that customer
    const other = await M2.c.rpc('create_customer', { ...args, p_branch_id: branch2 });
    assert.ok(other.error, 'reusing another branch customer id must fail');
  });

  test('a new customer cannot start with credit or points', async () => {
    allow(branch1, true);
    const { error } = await M1.c.from('customers').insert({ id: randomUUID(), branch_id: branch1, name: 'Juma', credit_balance: 500 });
    assert.match(error?.message ?? '', /no credit and no points/);
  });
});

describe('loyalty points', { skip }, () => {
  const cases = [
    { what: '450 awarded 60 is silver with 510', start: 450, type: 'earn', points: 60, end: 510, tier: 'silver' },
    { what: '1,999 awarded 1 is gold at exactly 2,000', start: 1999, type: 'earn', points: 1, end: 2000, tier: 'gold' },
    { what: '600 redeeming 700 ends at 0, bronze', start: 600, type: 'redeem', points: 700, end: 0, tier: 'bronze' },
    { what: '2,000 redeeming 1 drops to silver', start: 2000, type: 'redeem', points: 1, end: 1999, tier: 'silver' },
  ];
  for (const k of cases) {
    test(k.what, async () => {
      const id = customer(branch1, { points: k.start });
      const { data, error } = await M1.c.rpc('record_loyalty_change', {
        p_customer_id: id, p_points: k.points, p_type: k.type, p_reason: 'Birthday bonus', p_client_tx_id: randomUUID(),
      });
      assert.equal(error, null, error?.message);
      assert.equal(data.customer.loyalty_points, k.end);
      assert.equal(sql(`select loyalty_points || ' ' || loyalty_tier from customers where id = '${id}'`), `${k.end} ${k.tier}`);
      assert.equal(sql(`select string_agg(type || ' ' || points_delta, ',') from loyalty_transactions where customer_id = '${id}'`), `${k.type} ${k.points}`);
    });
  }

  test('bad points, a bad type and another branch change nothing', async () => {
    const id = customer(branch1, { points: 100 });
    const tries = [
      [M1.c, { p_points: 0, p_type: 'earn' }, /valid points/],
      [M1.c, { p_points: 5, p_type: 'gift' }, /invalid type/],
      [M2.c, { p_points: 5, p_type: 'earn' }, /Customer not found/],
    ];
    for (const [c, args, message] of tries) {
      const { error } = await c.rpc('record_loyalty_change', { p_customer_id: id, p_reason: null, p_client_tx_id: randomUUID(), ...args });
      assert.match(error?.message ?? '', message);
    }
    assert.equal(sql(`select loyalty_points || ' ' || (select count(*) from loyalty_transactions where customer_id = '${id}') from customers where id = '${id}'`), '100 0');
  });

  test('concurrent awards both count, a replay once', async () => {
    const id = customer(branch1, { points: 0 });
    const tx = randomUUID();
    const award = (n, key = randomUUID()) => M1.c.rpc('record_loyalty_change', { p_customer_id: id, p_points: n, p_type: 'earn', p_reason: null, p_client_tx_id: key });
    const results = await Promise.all([award(300), award(300), award(100, tx), award(100, tx)]);
    for (const r of results) assert.equal(r.error, null, r.error?.message);
    assert.equal(sql(`select loyalty_points || ' ' || loyalty_tier from customers where id = '${id}'`), '700 silver');
    assert.equal(sql(`select count(*) from loyalty_transactions where customer_id = '${id}'`), '3');
  });
});

describe('the branch ledger', { skip }, () => {
  const add = (amount, extra = {}) => M1.c.rpc('create_loan', {
    p_branch_id: branch1, p_type: 'loan_given', p_party: 'Mama Ntilie', p_amount: amount, p_notes: null, p_client_tx_id: randomUUID(), ...extra,
  });

  test('an amount must be positive, through the procedure and directly', async () => {
    for (const amount of [0, -100]) {
      const { error } = await add(amount);
      assert.match(error?.message ?? '', /positive/, String(amount));
      const direct = await M1.c.from('loans').insert({ branch_id: branch1, type: 'income', party: 'X', amount });
      assert.ok(direct.error, `direct insert of ${amount} must fail`);
    }
    assert.equal(sql(`select count(*) from loans where branch_id = '${branch1}' and amount <= 0`), '0');
  });

  test('a record and its replay are one record; an empty party is "Unknown"', async () => {
    const tx = randomUUID();
    const [a, b] = await Promise.all([add(5000, { p_client_tx_id: tx, p_party: ' ' }), add(5000, { p_client_tx_id: tx, p_party: ' ' })]);
    assert.equal(a.error, null, a.error?.message);
    assert.equal(b.error, null, b.error?.message);
    assert.equal(sql(`select count(*) || ' ' || max(party) from loans where id = '${tx}'`), '1 Unknown');
  });

  test("another branch's manager cannot record into this branch", async () => {
    const { error } = await M2.c.rpc('create_loan', { p_branch_id: branch1, p_type: 'income', p_party: 'X', p_amount: 10, p_notes: null, p_client_tx_id: randomUUID() });
    assert.match(error?.message ?? '', /unauthorized/);
  });
});

describe('the directory search', { skip }, () => {
  test('matches name, phone, e-mail or address literally, never across two of them, in the caller\'s branch only', async () => {
    const rows = [
      ['50% Off (Ltd), Kariakoo', '+255 700 111', null, null],
      ['500 Off', null, 'five_hundred@mail.tz', null],
      ['Halima', '0712 345', null, 'Plot 9, Sinza'],
    ];
    const tag = randomUUID().slice(0, 6);
    for (const [name, phone, email, address] of rows) {
      const id = customer(branch1);
      sql(`update customers set name = ${lit(`${name} ${tag}`)}, phone = ${lit(phone)}, email = ${lit(email)}, address = ${lit(address)} where id = '${id}'`);
    }
    const search = async (term, c = M1.c, branch = branch1) => {
      const { data, error } = await c.rpc('search_customers', { p_branch_id: branch, p_search: `${term}`, p_limit: 50, p_offset: 0 });
      if (error) return error.message;
      return data.items.filter((r) => r.name.endsWith(tag)).map((r) => r.name.replace(` ${tag}`, '')).sort();
    };
    const cases = [
      ['50%', ['50% Off (Ltd), Kariakoo']],
      ['(ltd),', ['50% Off (Ltd), Kariakoo']],
      ['OFF', ['50% Off (Ltd), Kariakoo', '500 Off']],
      ['e_h', ['500 Off']],
      ['0_1', []],
      ['0712', ['Halima']],
      ['sinza', ['Halima']],
      ['Halima0712', []],
      ['*', []],
    ];
    for (const [term, want] of cases) assert.deepEqual(await search(term), want, term);
    // page and count: newest first over every match
    const { data } = await M1.c.rpc('search_customers', { p_branch_id: branch1, p_search: tag, p_limit: 2, p_offset: 0 });
    assert.equal(data.count, 3);
    assert.equal(data.items.length, 2);
    assert.ok(!('search_text' in data.items[0]));
    assert.deepEqual(await search('Halima', A.c), ['Halima'], 'the owner searches any of their branches');
    assert.match(String(await search('Halima', M2.c)), /unauthorized/, "another branch's manager is refused");
  });
});

describe('a sale on credit', { skip }, () => {
  const sale = (c, { customerId, amount = 4000, tx = randomUUID(), branch = branch1, payment = 'credit' } = {}) => c.rpc('create_sale', {
    p_branch_id: branch, p_customer: 'Neema', p_items: '1x Sugar', p_amount: amount, p_payment: payment,
    p_product_id: null, p_qty: 1, p_price_type: 'custom', p_client_tx_id: tx, p_cart_items: null, p_customer_id: customerId ?? null,
  });
  const sales = (id) => Number(sql(`select count(*) from sales where customer_id = '${id}'`));

  test('raises what the customer owes in the same transaction, once however often it is sent', async () => {
    const id = customer(branch1, { credit: 1000 });
    const tx = randomUUID();
    const results = await Promise.all([sale(M1.c, { customerId: id, tx }), sale(M1.c, { customerId: id, tx }), sale(M1.c, { customerId: id })]);
    for (const r of results) assert.equal(r.error, null, r.error?.message);
    assert.equal(results[0].data.id, results[1].data.id);
    assert.equal(results[0].data.customer_id, id);
    assert.equal(balance(id), 1000 + 4000 + 4000);
    assert.equal(sales(id), 2);
    // and a payment brings it down again through the other procedure
    const { data } = await pay(M1.c, id, 9000);
    assert.equal(data.cleared, true);
  });

  test('needs a customer of the branch; other payments are untouched', async () => {
    const mine = customer(branch1, { credit: 0 });
    const theirs = customer(branch2, { credit: 0 });
    const refusals = [
      [M1.c, { customerId: null }],
      [M1.c, { customerId: theirs }],
      [M2.c, { customerId: mine, branch: branch2 }],
    ];
    for (const [c, args] of refusals) {
      const { error } = await sale(c, args);
      assert.match(error?.message ?? '', /invalid customer/, JSON.stringify(args));
    }
    const cash = await sale(M1.c, { customerId: mine, payment: 'cash' });
    assert.equal(cash.error, null, cash.error?.message);
    assert.equal(balance(mine), 0, 'a cash sale to a known customer owes nothing');
    assert.equal(balance(theirs), 0);
  });

  test("its amount, payment and customer stay as recorded; a client cannot insert one around the procedure", async () => {
    const id = customer(branch1);
    const { data: s } = await sale(M1.c, { customerId: id, amount: 2500 });
    for (const patch of [{ payment: 'cash', payment_method: 'cash' }, { amount: 100 }, { customer_id: null }]) {
      const { error } = await M1.c.from('sales').update(patch).eq('id', s.id);
      assert.match(error?.message ?? '', /sale on credit cannot be changed/, JSON.stringify(patch));
    }
    const { error: notes } = await M1.c.from('sales').update({ items: '1x Sugar (brown)' }).eq('id', s.id);
    assert.equal(notes, null, notes?.message);
    const { data: cashSale } = await sale(M1.c, { customerId: id, payment: 'cash', amount: 700 });
    const { error: toCredit } = await M1.c.from('sales').update({ payment: 'credit', payment_method: 'credit' }).eq('id', cashSale.id);
    assert.match(toCredit?.message ?? '', /sale on credit cannot be changed/);
    const { error: direct } = await M1.c.from('sales').insert({ branch_id: branch1, amount: 10, payment: 'credit', payment_method: 'credit', customer_id: id });
    assert.match(direct?.message ?? '', /point of sale/);
    assert.equal(balance(id), 2500);
  });

  test("the owner's approval of a requested credit sale raises the debt once", async () => {
    const id = customer(branch1, { credit: 0 });
    const tx = randomUUID();
    const request = randomUUID();
    const { error } = await M1.c.from('requests').insert({
      id: request, branch_id: branch1, type: 'sales_add', subject: 'Sale Approval Request', message: 'credit',
      metadata: { customer: 'Neema', items: '1x Sugar', amount: 1500, payment: 'credit', qty: 1, price_type: 'custom', client_tx_id: tx, customer_id: id },
    });
    assert.equal(error, null, error?.message);
    // An approval names the version of the request the owner read.
    const version = async () => (await A.c.from('requests').select('updated_at').eq('id', request).single()).data.updated_at;
    const first = await A.c.rpc('approve_request', { p_request_id: request, p_response: null, p_version: await version() });
    assert.equal(first.error, null, first.error?.message);
    const again = await A.c.rpc('approve_request', { p_request_id: request, p_response: null, p_version: await version() });
    assert.equal(again.data?.performed, false);
    assert.equal(balance(id), 1500);
    assert.equal(sales(id), 1);
  });
});

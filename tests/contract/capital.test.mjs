// Capital accounts, assets and loans through the real client: each case
// states the balances and ledger rows afterwards, so a refusal that still
// changed something fails as well as a change that wrote the wrong figures.
// The race runs two adjustments on two real database connections, the first
// holding its transaction open until the second is seen waiting for it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { skip, client, sql, uniqueEmail, DATA_DIR } from './support/backend-harness.mjs';

const PASSWORD = 'capital-pass-1';
let A; let B; let M; let branchA;

async function owner(tag) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password: PASSWORD, options: { data: { business_name: `${tag} Ltd` } } });
  assert.equal(error, null);
  return { c, email, id: data.user.id };
}

const num = (q) => Number(sql(q) || 0);
const balance = (id) => num(`select balance from capital_accounts where id = '${id}'`);
const ledger = (account) => JSON.parse(sql(`select coalesce(json_agg(json_build_object('type', transaction_type,
    'amount', amount::float8, 'notes', notes) order by created_at, id), '[]') from capital_transactions where account_id = '${account}'`));

async function account(c, opening) {
  const id = randomUUID();
  assert.equal((await c.from('capital_accounts').insert({ id, account_name: `Acc ${id.slice(0, 4)}`, account_type: 'bank', balance: opening })).error, null);
  return id;
}

async function loan(c, principal) {
  const id = randomUUID();
  // the client's remaining balance is not believed: a loan starts owing its principal
  const { error } = await c.from('business_loans').insert({ id, lender_name: 'CRDB Bank', loan_type: 'bank_loan', principal_amount: principal, remaining_balance: 1, start_date: '2026-01-05' });
  assert.equal(error, null);
  return id;
}
const loanRow = (id) => JSON.parse(sql(`select json_build_object('remaining', remaining_balance::float8, 'status', status) from business_loans where id = '${id}'`));
const repayments = (id) => num(`select count(*) from loan_repayments where loan_id = '${id}'`);

before(async () => {
  if (skip) return;
  A = await owner('cap-a');
  B = await owner('cap-b');
  branchA = randomUUID();
  assert.equal((await A.c.from('branches').insert({ id: branchA, name: 'Arusha', pin: '121212' })).error, null);
  const email = uniqueEmail('cap-m');
  const made = await A.c.rpc('create_branch_manager', { mgr_email: email, mgr_password: PASSWORD, mgr_meta: {}, p_branch_id: branchA });
  assert.equal(made.error, null);
  M = { c: client(), email, id: made.data };
  assert.equal((await M.c.auth.signInWithPassword({ email, password: PASSWORD })).error, null);
});

after(() => {
  if (skip || !A) return;
  sql(`delete from auth.users where id in ('${A.id}', '${B.id}', '${M.id}');`);
});

describe('balance changes', { skip }, () => {
  // opening balance; who calls; the arguments (acc = the account's id);
  // then the balance and the ledger rows, or the refusal.
  const cases = [
    { name: 'a deposit adds and writes its ledger row', opening: 1000,
      args: (acc) => ({ p_account_id: acc, p_delta: 500, p_notes: 'Owner top-up', p_movement_id: randomUUID() }),
      balance: 1500, ledger: [{ type: 'injection', amount: 500, notes: 'Owner top-up' }] },
    { name: 'a withdrawal beyond the balance leaves 0; the ledger keeps the full amount', opening: 1000,
      args: (acc) => ({ p_account_id: acc, p_delta: -1500, p_movement_id: randomUUID() }),
      balance: 0, ledger: [{ type: 'drawing', amount: 1500, notes: 'Capital Movement' }] },
    { name: 'a change without a movement writes no ledger row', opening: 1000,
      args: (acc) => ({ p_account_id: acc, p_delta: -200 }), balance: 800, ledger: [] },
    { name: 'money from outside writes a ledger row and changes no balance', opening: 1000,
      args: () => ({ p_account_id: null, p_delta: -300, p_notes: 'Paid by a partner', p_external: true }),
      balance: 1000, ledger: [], external: '[External / Third-Party Source] Paid by a partner' },
    { name: 'a NaN delta is refused', opening: 1000, args: (acc) => ({ p_account_id: acc, p_delta: 'NaN' }),
      refused: /finite number/, balance: 1000, ledger: [] },
    { name: 'another owner\'s account is refused', opening: 1000, who: () => B,
      args: (acc) => ({ p_account_id: acc, p_delta: -100, p_notes: 'theft' }), refused: /^Capital account not found$/, balance: 1000, ledger: [] },
    { name: 'a branch manager is refused', opening: 1000, who: () => M,
      args: (acc) => ({ p_account_id: acc, p_delta: 100, p_notes: 'x' }),
      refused: /^unauthorized: only the business owner manages capital, assets and loans$/, balance: 1000, ledger: [] },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const acc = await account(A.c, c.opening);
      const args = c.args(acc);
      const { error } = await (c.who?.() ?? A).c.rpc('adjust_capital_balance', args);
      if (c.refused) assert.match(error?.message ?? '', c.refused);
      else assert.equal(error, null);
      assert.equal(balance(acc), c.balance);
      assert.deepEqual(ledger(acc), c.ledger);
      if (c.external) {
        assert.equal(sql(`select notes || ' | ' || reference_no from capital_transactions where owner_id = '${A.id}' and account_id is null order by created_at desc limit 1`),
          `${c.external} | EXT-SOURCE`);
      }
    });
  }

  test('a movement replayed with its id counts once', async () => {
    const acc = await account(A.c, 1000);
    const args = { p_account_id: acc, p_delta: -250, p_notes: 'Rent', p_movement_id: randomUUID() };
    for (let i = 0; i < 2; i++) assert.equal((await A.c.rpc('adjust_capital_balance', args)).error, null);
    assert.equal(balance(acc), 750);
    assert.equal(ledger(acc).length, 1);
    // another owner cannot claim the id
    const other = await account(B.c, 1000);
    assert.match((await B.c.rpc('adjust_capital_balance', { ...args, p_account_id: other })).error?.message ?? '', /another business/);
    assert.equal(balance(other), 1000);
  });

  test('a balance is written only through the procedures; a correction needs the balance it read', async () => {
    const acc = await account(A.c, 1000);
    const direct = await A.c.from('capital_accounts').update({ balance: 99999 }).eq('id', acc);
    assert.match(direct.error?.message ?? '', /changes only through/);
    assert.equal((await A.c.from('capital_accounts').update({ account_name: 'Renamed' }).eq('id', acc)).error, null, 'other fields stay editable');
    const stale = await A.c.rpc('set_capital_balance', { p_account_id: acc, p_expected: 900, p_balance: 5000 });
    assert.equal(stale.error?.message, 'The balance changed to 1000 since it was read. Reopen the account and try again.');
    assert.equal((await A.c.rpc('set_capital_balance', { p_account_id: acc, p_expected: 1000, p_balance: 5000 })).error, null);
    assert.equal(balance(acc), 5000);
  });
});

// One psql connection as owner A: runs `sqlText` in a transaction and, when
// `holdFor` names the other connection, keeps it open until that one waits.
function asOwner(sqlText, appName) {
  const claims = JSON.stringify({ sub: A.id, role: 'authenticated' }).replace(/'/g, "''");
  const script = `set application_name = '${appName}';
begin;
set local role authenticated;
select set_config('request.jwt.claims', '${claims}', true);
${sqlText}
commit;
`;
  return new Promise((resolve) => {
    const p = spawn('psql', ['-h', join(DATA_DIR, 'pg'), '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1']);
    let out = ''; let err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    p.on('close', (code) => resolve({ code, out, err }));
    p.stdin.end(script);
  });
}

describe('two devices at once', { skip }, () => {
  test('two adjustments of one account on two connections both count', async () => {
    const acc = await account(A.c, 1000);
    const tag = randomUUID().slice(0, 8);
    const call = (delta) => `select adjust_capital_balance('${acc}', ${delta}, 'device', null, null, '${randomUUID()}');`;
    const first = asOwner(`${call(500)}
reset role;
do $$ begin
  for i in 1..600 loop
    perform pg_stat_clear_snapshot();
    exit when exists (select 1 from pg_stat_activity where application_name = 'orv-cap-2-${tag}' and wait_event_type = 'Lock');
    perform pg_sleep(0.05);
  end loop;
end $$;`, `orv-cap-1-${tag}`);
    for (let i = 0; i < 600; i++) {
      if (sql(`select count(*) from pg_stat_activity where application_name = 'orv-cap-1-${tag}' and query like 'do $$%'`) !== '0') break;
      await new Promise((r) => setTimeout(r, 50));
    }
    const second = asOwner(call(-300), `orv-cap-2-${tag}`);
    const results = await Promise.all([first, second]);
    assert.deepEqual(results.map((r) => r.code), [0, 0], results.map((r) => r.err).join(' | '));
    assert.equal(balance(acc), 1200);
    assert.deepEqual(ledger(acc).map((l) => [l.type, l.amount]), [['injection', 500], ['drawing', 300]]);
  });
});

describe('loans', { skip }, () => {
  test('a loan starts owing its principal and its balance is not written directly', async () => {
    const id = await loan(A.c, 10000);
    assert.deepEqual(loanRow(id), { remaining: 10000, status: 'active' });
    assert.match((await A.c.from('business_loans').update({ remaining_balance: 0 }).eq('id', id)).error?.message ?? '', /only through a repayment/);
    assert.equal((await A.c.from('business_loans').update({ principal_amount: 12000 }).eq('id', id)).error, null);
    assert.deepEqual(loanRow(id), { remaining: 10000, status: 'active' }, 'a new principal keeps the remaining balance');
  });

  // the loan owes 10,000 and the account holds 5,000 before each case
  const cases = [
    { name: 'a repayment paid from capital lowers the loan and the account', pay: { p_amount: 4000 }, fromAccount: true,
      loan: { remaining: 6000, status: 'active' }, account: 1000, rows: 1 },
    { name: 'a repayment beyond the balance clears the loan', pay: { p_amount: 12000 },
      loan: { remaining: 0, status: 'fully_paid' }, account: 5000, rows: 1 },
    { name: 'a repayment from another owner\'s account changes nothing', pay: { p_amount: 4000 }, foreignAccount: true,
      refused: /^Capital account not found$/, loan: { remaining: 10000, status: 'active' }, account: 5000, rows: 0 },
    { name: 'a repayment of 0 is refused', pay: { p_amount: 0 }, refused: /above 0/, loan: { remaining: 10000, status: 'active' }, account: 5000, rows: 0 },
    { name: 'another owner repaying the loan is refused', pay: { p_amount: 100 }, who: () => B,
      refused: /^Loan record not found$/, loan: { remaining: 10000, status: 'active' }, account: 5000, rows: 0 },
    { name: 'a branch manager is refused', pay: { p_amount: 100 }, who: () => M,
      refused: /^unauthorized: only the business owner/, loan: { remaining: 10000, status: 'active' }, account: 5000, rows: 0 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const id = await loan(A.c, 10000);
      const acc = await account(A.c, 5000);
      const foreign = c.foreignAccount ? await account(B.c, 5000) : null;
      const { error } = await (c.who?.() ?? A).c.rpc('record_loan_repayment', {
        p_id: randomUUID(), p_loan_id: id, p_payment_date: '2026-02-01', p_payment_method: 'Bank transfer',
        p_capital_account_id: c.fromAccount ? acc : foreign, ...c.pay,
      });
      if (c.refused) assert.match(error?.message ?? '', c.refused);
      else assert.equal(error, null);
      assert.deepEqual(loanRow(id), c.loan);
      assert.equal(balance(acc), c.account);
      assert.equal(repayments(id), c.rows);
      if (foreign) assert.equal(balance(foreign), 5000);
    });
  }

  test('a repayment replayed with its id counts once', async () => {
    const id = await loan(A.c, 10000);
    const args = { p_id: randomUUID(), p_loan_id: id, p_amount: 2500, p_payment_date: '2026-02-01' };
    for (let i = 0; i < 2; i++) assert.equal((await A.c.rpc('record_loan_repayment', args)).error, null);
    assert.deepEqual(loanRow(id), { remaining: 7500, status: 'active' });
    assert.equal(repayments(id), 1);
  });
});

describe('assets', { skip }, () => {
  test('a batch funded from one account draws each cost once; edits draw only the difference', async () => {
    const acc = await account(A.c, 100000);
    const other = await account(A.c, 50000);
    const [x, y, z] = [randomUUID(), randomUUID(), randomUUID()];
    const batch = [
      { id: x, asset_name: 'Generator', category: 'machinery', purchase_cost: 30000, purchase_date: '2026-01-02', capital_account_id: acc, branch_id: branchA },
      { id: y, asset_name: 'Laptop', category: 'it_hardware', purchase_cost: 20000, purchase_date: '2026-01-03', capital_account_id: acc },
      { id: z, asset_name: 'Shelves', category: 'furniture', purchase_cost: 5000, purchase_date: '2026-01-03' },
    ];
    for (let i = 0; i < 2; i++) assert.equal((await A.c.rpc('register_business_assets', { p_assets: batch })).error, null, 'also on a replay');
    assert.equal(balance(acc), 50000);
    assert.equal(num(`select current_book_value from business_assets where id = '${x}'`), 30000);

    // saving twice with nothing changed moves no money; a higher cost draws the difference
    for (let i = 0; i < 2; i++) assert.equal((await A.c.rpc('update_business_asset', { p_asset_id: x, p_changes: { asset_name: 'Generator 5kVA', capital_account_id: acc, purchase_cost: 30000 } })).error, null);
    assert.equal(balance(acc), 50000);
    assert.equal((await A.c.rpc('update_business_asset', { p_asset_id: x, p_changes: { purchase_cost: 32000 } })).error, null);
    assert.equal(balance(acc), 48000);
    // moving the funding to another account returns it to the first
    assert.equal((await A.c.rpc('update_business_asset', { p_asset_id: y, p_changes: { capital_account_id: other } })).error, null);
    assert.deepEqual([balance(acc), balance(other)], [68000, 30000]);
    // a newly linked account pays the whole cost
    assert.equal((await A.c.rpc('update_business_asset', { p_asset_id: z, p_changes: { capital_account_id: other } })).error, null);
    assert.equal(balance(other), 25000);

    assert.match((await B.c.rpc('update_business_asset', { p_asset_id: x, p_changes: { purchase_cost: 1 } })).error?.message ?? '', /^Asset not found$/);
    assert.match((await M.c.rpc('register_business_assets', { p_assets: [{ ...batch[2], id: randomUUID() }] })).error?.message ?? '', /only the business owner/);
  });

  test('maintenance draws its cost and records the expense under the asset\'s branch, or says there is none', async () => {
    const acc = await account(A.c, 10000);
    const [withBranch, without] = [randomUUID(), randomUUID()];
    assert.equal((await A.c.rpc('register_business_assets', { p_assets: [
      { id: withBranch, asset_name: 'Fridge', purchase_cost: 1000, purchase_date: '2026-01-02', branch_id: branchA },
      { id: without, asset_name: 'Van', purchase_cost: 1000, purchase_date: '2026-01-02' },
    ] })).error, null);
    const log = (asset, cost) => A.c.rpc('log_asset_maintenance', {
      p_id: randomUUID(), p_asset_id: asset, p_maintenance_type: 'routine_service', p_service_date: '2026-02-03', p_cost: cost,
      p_service_provider: 'CoolFix', p_notes: 'Gas refill', p_capital_account_id: acc,
    });
    const first = await log(withBranch, 1200);
    assert.equal(first.error, null);
    assert.equal(first.data.expense_recorded, true);
    assert.deepEqual(JSON.parse(sql(`select json_build_object('branch', branch_id, 'amount', amount::float8, 'category', category) from expenses where id = '${first.data.expense_id}'`)),
      { branch: branchA, amount: 1200, category: 'Asset Maintenance & Repairs' });
    const second = await log(without, 800);
    assert.equal(second.error, null);
    assert.deepEqual([second.data.expense_recorded, second.data.asset_has_branch], [false, false]);
    assert.equal(balance(acc), 8000);
    // a maintenance job paid from a foreign account leaves no log behind
    const foreign = await account(B.c, 10000);
    const bad = await A.c.rpc('log_asset_maintenance', { p_id: randomUUID(), p_asset_id: without, p_maintenance_type: 'upgrade', p_service_date: '2026-02-03', p_cost: 100, p_capital_account_id: foreign });
    assert.match(bad.error?.message ?? '', /^Capital account not found$/);
    assert.equal(num(`select count(*) from asset_maintenance_logs where asset_id = '${without}'`), 1);
  });
});

describe('creations made offline', { skip }, () => {
  test('replay through the same procedures with their own ids: each counts once, however often it is sent', async () => {
    const { indexedDB, IDBKeyRange } = await import('fake-indexeddb');
    const { createLocalDb } = await import('../../page/data/local-db.js');
    const { createSyncManager } = await import('../../page/data/sync-manager.js');
    const { adjustmentArgs, assetEntry } = await import('../../page/data/capital-rules.js');
    const local = createLocalDb({ name: `cap-${randomUUID()}`, indexedDB, IDBKeyRange });
    const who = { userId: A.id, ownerId: A.id, branchId: null, branchIds: [] };
    const manager = createSyncManager({ client: A.c, local, identity: async () => who, getState: () => ({ role: 'owner', ...who }), isOnline: () => true });
    const [accountId, moveId, assetId, loanId, repayId] = [randomUUID(), randomUUID(), randomUUID(), randomUUID(), randomUUID()];
    const entry = (operation_type, entity_type, entity_id, payload) => ({
      operation_id: entity_id, operation_type, entity_type, entity_id, payload, status: 'PENDING', attempt_count: 0, user_id: A.id, owner_id: A.id,
    });
    // in the order the device made them: the account, a deposit into it, an
    // asset it paid for, a loan and a repayment from it
    const entries = [
      entry('CREATE_CAPITAL_ACCOUNT', 'capital_accounts', accountId, { owner_id: A.id, account_name: 'Offline Till', account_type: 'cash', balance: 10000 }),
      entry('ADJUST_CAPITAL_BALANCE', 'capital_transactions', moveId, adjustmentArgs(accountId, 5000, { notes: 'Offline deposit' })),
      entry('CREATE_ASSET', 'business_assets', assetId, assetEntry({ asset_name: 'Offline Scale', purchase_cost: 3000, purchase_date: '2026-03-01', capital_account_id: accountId, owner_id: A.id })),
      entry('CREATE_BUSINESS_LOAN', 'business_loans', loanId, { owner_id: A.id, lender_name: 'SACCO', loan_type: 'microfinance', principal_amount: 8000, remaining_balance: 8000, start_date: '2026-03-01', status: 'active' }),
      entry('LOAN_REPAYMENT', 'loan_repayments', repayId, { p_loan_id: loanId, p_amount: 2000, p_payment_date: '2026-03-05', p_capital_account_id: accountId }),
    ];
    // the first answers were lost: the device sends every entry again
    for (let i = 0; i < 2; i++) {
      for (const e of entries) await local.queue.add({ ...e });
      await manager.processPendingQueue();
    }
    assert.deepEqual([...new Set((await local.queue.all()).map((e) => e.status))], ['CONFIRMED']);
    assert.equal(balance(accountId), 10000 + 5000 - 3000 - 2000);
    assert.deepEqual(ledger(accountId).map((l) => [l.type, l.amount]), [['injection', 5000], ['drawing', 3000], ['drawing', 2000]]);
    assert.equal(num(`select count(*) from business_assets where id = '${assetId}'`), 1);
    assert.deepEqual(loanRow(loanId), { remaining: 6000, status: 'active' });
    assert.equal(repayments(loanId), 1);
    // the confirmed creations are in the device's cache as the server holds them
    assert.equal((await local.getLocalItems('capital_accounts', (r) => r.id === accountId))[0]?.sync_status, 'SYNCED');
    assert.equal((await local.getLocalItems('business_assets', (r) => r.id === assetId))[0]?.sync_status, 'SYNCED');
  });
});

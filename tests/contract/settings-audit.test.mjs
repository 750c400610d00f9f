// Account settings and the activity log through the real client against the
// real backend: which profile columns an owner's settings page may write,
// that a branch manager cannot write the owner's profile, the deletion
// request and its cancel, and who a log line names. Effects are read from
// the database directly.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { skip, client, sql, uniqueEmail } from './support/backend-harness.mjs';

const PASSWORD = 'settings-pass-1';
let A; let M; let branchId; let B;

async function owner(tag, data = { business_name: `Duka ${tag}` }) {
  const c = client();
  const email = uniqueEmail(tag);
  const { data: made, error } = await c.auth.signUp({ email, password: PASSWORD, options: { data } });
  assert.equal(error, null);
  return { c, email, id: made.user.id };
}

const profileCol = (id, col) => sql(`select coalesce(${col}::text, '') from profiles where id = '${id}'`);

describe('account settings and activity log', { skip }, () => {
  before(async () => {
    A = await owner('set-owner');
    B = await owner('set-other');
    const email = uniqueEmail('set-mgr');
    const { data, error } = await A.c.rpc('create_branch', {
      p_id: randomUUID(), p_name: 'Kariakoo', p_location: 'Market St', p_manager: 'Asha', p_target: 0,
      p_currency: 'KES', p_manager_email: email, p_manager_password: PASSWORD,
    });
    assert.equal(error, null, error?.message);
    branchId = data.id;
    const m = client();
    const signed = await m.auth.signInWithPassword({ email, password: PASSWORD });
    assert.equal(signed.error, null);
    M = { c: m, email, id: signed.data.user.id };
  });

  // Each case: who writes which columns of whose profile, and whether the
  // server keeps the write. A refused write changes nothing.
  const cases = [
    { name: 'owner writes business details', who: () => A, target: () => A.id,
      changes: { street_address: 'Mlimani City', tax_id: 'TIN-100', currency: 'KES', timezone: 'Africa/Nairobi' }, kept: true },
    { name: 'owner writes invoice settings', who: () => A, target: () => A.id,
      changes: { invoice_settings: { tax_pin: 'P051', payment_terms: 'Net 7' } }, kept: true },
    { name: 'owner writes deletion_frozen', who: () => A, target: () => A.id,
      changes: { deletion_frozen: true }, kept: false, code: '42501' },
    { name: 'owner writes status', who: () => A, target: () => A.id,
      changes: { status: 'active', deletion_scheduled_for: null, deletion_reason: 'x' }, kept: false, code: '42501', requested: true },
    { name: 'owner writes deletion_scheduled_for', who: () => A, target: () => A.id,
      changes: { deletion_scheduled_for: '2099-01-01T00:00:00Z' }, kept: false, code: '42501' },
    { name: 'manager writes the owner profile', who: () => M, target: () => A.id,
      changes: { business_name: 'Taken over' }, kept: false },
    { name: 'other owner writes the profile', who: () => B, target: () => A.id,
      changes: { business_name: 'Taken over' }, kept: false },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const target = c.target();
      if (c.requested) {
        // a stale page writing back the state before the request
        const { error } = await A.c.rpc('request_account_deletion', { p_reason: 'Cost consideration' });
        assert.equal(error, null, error?.message);
      }
      const before = sql(`select to_jsonb(p) - 'updated_at' from profiles p where id = '${target}'`);
      const { data, error } = await c.who().c.from('profiles').update(c.changes).eq('id', target).select();
      const after = sql(`select to_jsonb(p) - 'updated_at' from profiles p where id = '${target}'`);
      if (c.kept) {
        assert.equal(error, null, error?.message);
        assert.equal(data.length, 1, JSON.stringify({ before, data }));
        const row = JSON.parse(after);
        for (const [k, v] of Object.entries(c.changes)) assert.deepEqual(row[k], v, k);
      } else {
        if (c.code) assert.equal(error?.code, c.code, JSON.stringify(error));
        else assert.ok(error || data.length === 0, 'no row may be written');
        assert.equal(after, before);
      }
      if (c.requested) {
        const { error: e2 } = await A.c.rpc('cancel_account_deletion');
        assert.equal(e2, null, e2?.message);
      }
    });
  }

  test('an upsert cannot set the lifecycle, whether it updates or inserts', async () => {
    const updated = await A.c.from('profiles').upsert({ id: A.id, status: 'deletion_requested' }, { onConflict: 'id' }).select();
    assert.equal(updated.error?.code, '42501');
    assert.equal(profileCol(A.id, 'status'), 'active');

    // an owner whose profile the page writes first (registered without business details)
    const C = await owner('set-fresh', {});
    assert.equal(sql(`select count(*) from profiles where id = '${C.id}'`), '0');
    const refused = await C.c.from('profiles').upsert({
      id: C.id, business_name: 'Fresh', status: 'deletion_requested', deletion_frozen: true,
    }, { onConflict: 'id' }).select();
    assert.equal(refused.error?.code, '42501');
    assert.equal(sql(`select count(*) from profiles where id = '${C.id}'`), '0');
    const made = await C.c.from('profiles').upsert({ id: C.id, business_name: 'Fresh' }, { onConflict: 'id' }).select().single();
    assert.equal(made.error, null, made.error?.message);
    assert.equal(sql(`select concat_ws(',', business_name, status, deletion_frozen) from profiles where id = '${C.id}'`), 'Fresh,active,f');
  });

  test('deletion request marks the account and pauses the branches; cancel restores both', async () => {
    const { data, error } = await A.c.rpc('request_account_deletion', { p_reason: 'Switching software' });
    assert.equal(error, null, error?.message);
    assert.equal(data.status, 'deletion_requested');
    assert.equal(data.deletion_reason, 'Switching software');
    const days = Number(sql(`select round(extract(epoch from deletion_scheduled_for - deletion_requested_at) / 86400) from profiles where id = '${A.id}'`));
    assert.equal(days, 30);
    assert.equal(sql(`select is_active from branches where id = '${branchId}'`), 'f');

    // asking again does not push the purge date back
    const first = profileCol(A.id, 'deletion_scheduled_for');
    const again = await A.c.rpc('request_account_deletion', { p_reason: '' });
    assert.equal(again.error, null);
    assert.equal(profileCol(A.id, 'deletion_scheduled_for'), first);
    assert.equal(again.data.deletion_reason, 'User requested deletion');

    // a manager can neither ask nor cancel for the owner
    for (const [fn, args] of [['request_account_deletion', { p_reason: 'x' }], ['cancel_account_deletion', {}]]) {
      const r = await M.c.rpc(fn, args);
      assert.equal(r.error?.code, '42501', fn);
    }

    const back = await A.c.rpc('cancel_account_deletion');
    assert.equal(back.error, null, back.error?.message);
    assert.equal(back.data.status, 'active');
    assert.equal(sql(`select concat_ws(',', status, deletion_requested_at, deletion_scheduled_for, deletion_reason) from profiles where id = '${A.id}'`), 'active');
    assert.equal(sql(`select is_active from branches where id = '${branchId}'`), 't');
  });

  test('cancel keeps the operator legal hold', async () => {
    sql(`update profiles set deletion_frozen = true, deletion_freeze_reason = 'Audit' where id = '${A.id}'`);
    await A.c.rpc('request_account_deletion', { p_reason: 'Other' });
    const back = await A.c.rpc('cancel_account_deletion');
    assert.equal(back.error, null);
    assert.equal(profileCol(A.id, 'deletion_frozen'), 'true');
    sql(`update profiles set deletion_frozen = false, deletion_freeze_reason = null where id = '${A.id}'`);
  });

  test('a log line names its writer and time from the session, and is never edited', async () => {
    const id = randomUUID();
    const { error } = await M.c.from('activity_log').insert({
      id, type: 'sale', message: 'New sale to Juma', amount: 1200,
      actor_id: A.id, actor_email: 'forged@example.com', created_at: '2001-01-01T00:00:00Z',
    });
    assert.equal(error, null, error?.message);
    const row = JSON.parse(sql(`select to_jsonb(l) from activity_log l where id = '${id}'`));
    assert.equal(row.actor_id, M.id);
    assert.equal(row.actor_email, M.email);
    assert.equal(row.branch_id, branchId);
    assert.equal(row.owner_id, A.id);
    assert.ok(Date.now() - Date.parse(row.created_at) < 60_000);

    // the owner reads it; another owner does not; nobody edits or removes it
    assert.equal((await A.c.from('activity_log').select('id').eq('id', id)).data.length, 1);
    assert.equal((await B.c.from('activity_log').select('id').eq('id', id)).data.length, 0);
    await A.c.from('activity_log').update({ message: 'edited' }).eq('id', id);
    await A.c.from('activity_log').delete().eq('id', id);
    assert.equal(sql(`select message from activity_log where id = '${id}'`), 'New sale to Juma');

    // a manager cannot file a line under another branch
    const other = await M.c.from('activity_log').insert({ type: 'sale', message: 'x', branch_id: randomUUID() });
    assert.ok(other.error);
  });
});

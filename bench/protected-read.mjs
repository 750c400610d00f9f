// Fixture of the protected-read bench: one owner with 50 branches and
// 100,000 sales, the manager of the first branch, both signed in through the
// real client. Prints what the load generators need as one JSON line:
// tokens, user and branch ids. The sales are written straight into the table
// (as the database owner, triggers off) because seeding is not what is
// measured; the rows carry the tenant columns the triggers would have set.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';

const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const BRANCHES = Number(process.env.BENCH_BRANCHES || 50);
const SALES = Number(process.env.BENCH_SALES || 100000);
const PASSWORD = 'bench-pass-1';
const keys = JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8'));

const client = () => createClient(BACKEND, keys.anon_key, {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  realtime: { transport: WebSocket },
});

function sql(text) {
  const r = spawnSync('psql', ['-h', join(DATA_DIR, 'pg'), '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-At',
    '-v', 'ON_ERROR_STOP=1'], { input: text, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}

function must({ data, error }, what) {
  if (error) throw new Error(`${what}: ${error.message}`);
  return data;
}

if (process.argv[2] === 'capture') {
  capture(process.argv[3], process.argv[4]);
  process.exit(0);
}

const tag = randomUUID().slice(0, 8);
const owner = client();
const ownerEmail = `bench-owner-${tag}@bench.test`;
const signed = must(await owner.auth.signUp({ email: ownerEmail, password: PASSWORD,
  options: { data: { business_name: 'Bench Ltd' } } }), 'owner sign-up');
const ownerId = signed.user.id;
const branches = Array.from({ length: BRANCHES }, () => randomUUID());
must(await owner.from('branches').insert(branches.map((id, i) => ({ id, name: `Bench Till ${i + 1}` }))), 'branches');

const managerEmail = `bench-manager-${tag}@bench.test`;
must(await owner.rpc('create_branch_manager', { mgr_email: managerEmail, mgr_password: PASSWORD, mgr_meta: {},
  p_branch_id: branches[0] }), 'manager');
const manager = client();
must(await manager.auth.signInWithPassword({ email: managerEmail, password: PASSWORD }), 'manager sign-in');

sql(`set session_replication_role = replica;
insert into public.sales (id, branch_id, owner_id, customer, items, amount, payment, payment_method,
  quantity, price_type, item_type, cost_amount, gross_profit, created_at, updated_at)
select gen_random_uuid(), (array[${branches.map((b) => `'${b}'::uuid`).join(',')}])[1 + i % ${BRANCHES}],
  '${ownerId}', 'Customer ' || (i % 300), '1x Custom item ' || i, 1000 + i % 5000, 'cash', 'cash', 1,
  'custom', 'product', 0, 1000 + i % 5000, now() - (i || ' seconds')::interval, now()
from generate_series(1, ${SALES}) i;
set session_replication_role = origin;
analyze public.sales;`);

const ownerToken = (await owner.auth.getSession()).data.session.access_token;
const managerToken = (await manager.auth.getSession()).data.session.access_token;
console.log(JSON.stringify({
  anon: keys.anon_key, ownerToken, managerToken, ownerId, managerId: (await manager.auth.getUser()).data.user.id,
  branch: branches[0],
}));
process.exit(0);

// The statements the service sent, read from the database's statement log
// (on only while each workload is requested once): the text with its
// parameters as pgbench variables (`:p1`...), one file per workload, and the
// values as `-D` options. A null parameter is written into the text.
function capture(logFile, outDir) {
  const lines = readFileSync(logFile, 'utf8').split('\n');
  const found = {};
  for (let i = 0; i < lines.length; i++) {
    const m = /execute [^:]*: (.*)$/.exec(lines[i]);
    if (!m) continue;
    const text = m[1];
    const detail = /DETAIL:\s+parameters: (.*)$/i.exec(lines[i + 1] ?? '');
    const params = [];
    if (detail) {
      for (const p of detail[1].matchAll(/\$(\d+) = (NULL|'((?:[^']|'')*)')/g)) {
        params[Number(p[1])] = p[2] === 'NULL' ? null : p[3].replace(/''/g, "'");
      }
    }
    const kind = text.includes('create_sale"(') ? 'create'
      : text.includes('from public."sales"') ? (/"branch_id" = \$/.test(text) ? 'manager' : 'owner') : null;
    if (kind) found[kind] = { text, params };
  }
  for (const [kind, { text, params }] of Object.entries(found)) {
    const defs = [];
    const body = text.replace(/\$(\d+)/g, (_, n) => {
      const v = params[Number(n)];
      if (v === null || v === undefined) return 'null';
      defs.push(`p${n}=${v}`);
      return `:p${n}`;
    });
    writeFileSync(join(outDir, `${kind}.sql`), body + ';\n');
    writeFileSync(join(outDir, `${kind}.defs`), [...new Set(defs)].join('\n') + '\n');
  }
  console.log(Object.keys(found).sort().join(' '));
}

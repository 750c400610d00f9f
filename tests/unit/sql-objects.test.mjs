// One home per SQL object: a function, trigger, view or policy is written in
// exactly one file of backend/sql, so the text a reader opens is the one
// that runs. Migrations keep tables and data; they may define only what
// their own statements need while they run.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { definitions, definedTwice, sqlTree } from '../support/sql-objects.mjs';

const root = fileURLToPath(new URL('../../backend/sql/', import.meta.url));

// Column defaults of the migrations' tables call these two, so they must
// exist before the object folder loads.
const NEEDED_BY_MIGRATIONS = new Set(['function auth.jwt', 'function auth.uid']);

test('the scanner sees each kind of definition, and only real ones', () => {
  const cases = [
    ['create or replace function orv.f(p int) returns int language sql as $$ select 1 $$;', ['function orv.f']],
    ['CREATE FUNCTION Make_Sale(a text) RETURNS void AS $body$ begin end $body$ LANGUAGE plpgsql;', ['function public.make_sale']],
    ['create function "orv"."Odd"() returns int as $$ select 1 $$ language sql;', ['function orv.Odd']],
    ['create or replace view orv.caller as select 1;', ['view orv.caller']],
    ['create or replace trigger orv_10_fill\n  before insert on public.sales for each row execute function orv.fill();', ['trigger orv_10_fill on public.sales']],
    ['create policy orv_auth_select on public.tombstones for select using (true);', ['policy orv_auth_select on public.tombstones']],
    // a body or a comment naming a definition defines nothing
    ["create function orv.g() returns text as $$ select 'create function orv.h() ;' $$ language sql;", ['function orv.g']],
    ["-- create function orv.old() was here;\ncreate table t (a text default 'create view v as;');", []],
    ['/* create view orv.gone as select 1; */ select 1;', []],
    ["do $$ begin execute 'create trigger x after insert on t'; end $$;", []],
  ];
  for (const [sql, names] of cases) {
    assert.deepEqual(definitions(sql).map((d) => `${d.kind} ${d.name}`), names, sql);
  }
});

test('an object written in two files, or twice in one, is reported with both places', () => {
  const fn = (name, body) => `create or replace function ${name}(p uuid) returns void language plpgsql as $$ begin ${body}; end $$;\n`;
  assert.deepEqual(
    definedTwice({
      '0120_core.sql': fn('public.create_sale', 'perform 1'),
      'objects/sales.sql': fn('public.create_sale', 'perform 2') + fn('orv.once', 'null'),
      'objects/stock.sql': 'create trigger t1 after delete on public.sales for each row execute function orv.x();\n' +
        'create or replace trigger t1 after delete on public.sales for each row execute function orv.y();\n' +
        'create trigger t1 after delete on public.items for each row execute function orv.x();\n',
    }),
    ['function public.create_sale: 0120_core.sql, objects/sales.sql', 'trigger t1 on public.sales: objects/stock.sql, objects/stock.sql'],
  );
});

test('every function, trigger, view and policy of backend/sql has one home', () => {
  assert.deepEqual(definedTwice(sqlTree(root)), []);
});

test('migrations define only the objects their own statements need while they run', () => {
  const tree = sqlTree(root);
  const inMigrations = Object.entries(tree)
    .filter(([file]) => !file.startsWith('objects/'))
    .flatMap(([file, sql]) => definitions(sql).map((d) => `${d.kind} ${d.name} (${file})`))
    .filter((d) => !NEEDED_BY_MIGRATIONS.has(d.replace(/ \(.*$/, '')));
  assert.deepEqual(inMigrations, [], 'functions, triggers, views and policies belong in backend/sql/objects/');
});

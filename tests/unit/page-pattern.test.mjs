// The page's structure: modules reach each other through imports, the views
// table is the one list of views, and every English default passed at a
// call site is the English dictionary's text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { VIEWS, GROUPS, sidebarOf, viewsOf, resolveView, HOME_VIEW } from '../../page/shell/nav/views.js';
import { navigatorItems } from '../../page/shell/nav/navigator.js';
import { en } from '../../page/shell/i18n/index.js';

const PAGE = fileURLToPath(new URL('../../page/', import.meta.url));
const walk = (dir) => readdirSync(dir).flatMap((f) => {
  const p = join(dir, f);
  return statSync(p).isDirectory() ? walk(p) : p.endsWith('.js') ? [p] : [];
});
// page/assets holds the public site's plain scripts, not modules of the application.
const SOURCES = walk(PAGE).filter((f) => !relative(PAGE, f).startsWith('assets/'));
const read = (f) => readFileSync(f, 'utf8');

// What the browser itself provides; anything else on window is ours.
const BROWSER = new Set([
  'history', 'location', 'innerWidth', 'innerHeight', 'navigator', 'localStorage', 'sessionStorage', 'crypto',
  'requestIdleCallback', 'addEventListener', 'removeEventListener', 'dispatchEvent', 'event', 'matchMedia',
  'ORVANTA_CONFIG', '_SYNC_DEBUG',
]);

test('no page module reaches another through window or globalThis', () => {
  const found = [];
  for (const file of SOURCES) {
    const lines = read(file).split('\n');
    lines.forEach((line, i) => {
      const code = line.replace(/\/\/.*$/, '');
      for (const m of code.matchAll(/\b(globalThis|window)\s*(\?\.|\.)\s*([A-Za-z_$][\w$]*)/g)) {
        if (!BROWSER.has(m[3])) found.push(`${relative(PAGE, file)}:${i + 1}: ${m[0]}`);
      }
      if (/\b(globalThis|window)\s*\[/.test(code)) found.push(`${relative(PAGE, file)}:${i + 1}: lookup by name`);
    });
  }
  assert.deepEqual(found, []);
});

test('the scan sees the calls it forbids', () => {
  const probe = (code) => [...code.matchAll(/\b(globalThis|window)\s*(\?\.|\.)\s*([A-Za-z_$][\w$]*)/g)].map((m) => m[3]).filter((n) => !BROWSER.has(n));
  assert.deepEqual(probe("globalThis.switchView?.('x'); window.dbSales.fetchOne(1); globalThis.innerWidth"), ['switchView', 'dbSales']);
});

test('names are published once per module, in one Object.assign(window, ...)', () => {
  for (const file of SOURCES) {
    const n = (read(file).match(/Object\.assign\(\s*(window|globalThis)\s*,/g) || []).length;
    assert.ok(n <= 1, `${relative(PAGE, file)} publishes ${n} times`);
  }
});

test('page/data imports nothing from the shell, the kit nothing from navigation or data', () => {
  const bad = [];
  for (const file of SOURCES) {
    const rel = relative(PAGE, file);
    for (const m of read(file).matchAll(/from\s+'([^']+)'|import\('([^']+)'\)/g)) {
      const target = join(file, '..', m[1] || m[2]);
      const to = relative(PAGE, target);
      if (rel.startsWith('data/') && to.startsWith('shell/')) bad.push(`${rel} -> ${to}`);
      if (rel.startsWith('shell/ui/') && (to.startsWith('shell/nav/') || to.startsWith('data/'))) bad.push(`${rel} -> ${to}`);
    }
  }
  assert.deepEqual(bad, []);
});

test('only repositories call the backend tables', () => {
  const bad = SOURCES.filter((f) => !relative(PAGE, f).startsWith('data/') && /supabase\.from\(/.test(read(f)));
  assert.deepEqual(bad.map((f) => relative(PAGE, f)), []);
});

test('the views table is the one list of views', () => {
  // Every view file the table imports exists and exports render(); no other file imports view modules.
  const viewFiles = new Set();
  const table = read(join(PAGE, 'shell/nav/views.js'));
  for (const m of table.matchAll(/import\('([^']+)'\)/g)) viewFiles.add(relative(PAGE, join(PAGE, 'shell/nav', m[1])));
  for (const f of viewFiles) assert.match(read(join(PAGE, f)), /export function render\(container/, f);
  for (const file of SOURCES) {
    const rel = relative(PAGE, file);
    if (rel === 'shell/nav/views.js') continue;
    // Modules a view loads on demand (the sale form, the receipt) are fine; view modules are not.
    for (const m of read(file).matchAll(/import\(['"]([^'"]+)['"]\)/g)) {
      if (viewFiles.has(relative(PAGE, join(dirname(file), m[1])))) assert.fail(`${rel} imports the view ${m[1]} itself`);
    }
  }
  // A view id appears once per role.
  for (const role of Object.keys(HOME_VIEW)) {
    const ids = viewsOf(role).map((v) => v.id);
    assert.deepEqual(ids, [...new Set(ids)], role);
  }
});

test('sidebars, routes and the navigator derive from the table', () => {
  for (const role of Object.keys(HOME_VIEW)) {
    const sidebar = sidebarOf(role).filter((i) => i.view).map((i) => i.view);
    assert.deepEqual(sidebar, viewsOf(role).filter((v) => v.group).map((v) => v.id), role);
    for (const id of sidebar) assert.equal(resolveView(role, id).viewId, id);
    const fromTable = viewsOf(role).flatMap((v) => (v.find || []).map((f) => f.title)).sort();
    const shown = navigatorItems(role).filter((i) => i.view).map((i) => i.title).sort();
    assert.deepEqual(shown, fromTable, role);
    for (const item of navigatorItems(role)) if (item.view) assert.equal(resolveView(role, item.view).viewId, item.view);
  }
  const before = VIEWS.length;
  VIEWS.push({ id: 'probe_view', roles: ['owner'], label: [null, 'Probe'], icon: 'tag', group: 'finance', find: [{ title: 'Probe page', category: 'main' }], module: async () => ({}) });
  try {
    assert.ok(sidebarOf('owner').some((i) => i.view === 'probe_view'));
    assert.equal(resolveView('owner', 'probe_view').viewId, 'probe_view');
  } finally {
    VIEWS.length = before;
  }
});

test('English defaults at call sites are the English dictionary texts, and every key looked up has its texts', () => {
  const differ = [];
  for (const file of SOURCES) {
    if (relative(PAGE, file).startsWith('shell/i18n/')) continue;
    for (const m of read(file).matchAll(/\bt\(\s*'([a-z0-9_]+)'\s*,\s*'((?:[^'\\]|\\.)*)'/g)) {
      if (en[m[1]] !== undefined && en[m[1]] !== m[2]) differ.push(`${relative(PAGE, file)}: ${m[1]} "${m[2]}" vs "${en[m[1]]}"`);
    }
    // A key without texts would show its English default in both languages.
    for (const m of read(file).matchAll(/\bt\(\s*'([a-z0-9_]+)'/g)) {
      if (en[m[1]] === undefined) differ.push(`${relative(PAGE, file)}: ${m[1]} has no texts`);
    }
  }
  for (const v of VIEWS) {
    const [key, text] = v.label || [];
    if (key && en[key] !== text) differ.push(`views.js ${v.id}: ${key} "${text}" vs "${en[key]}"`);
  }
  for (const [key, text] of Object.values(GROUPS)) if (en[key] !== text) differ.push(`section ${key}: "${text}" vs "${en[key]}"`);
  assert.deepEqual(differ, []);
});

// The first screen: when the sign-in form may be drawn before the
// application has decided, and what the first screen's code brings along.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { signInIsCertain } from '../../page/shell/signin/first-screen.js';

function store(entries) {
  const map = new Map(Object.entries(entries));
  return { get: (k) => (map.has(k) ? map.get(k) : null), keys: () => [...map.keys()] };
}

test('the form is drawn at once only when nobody can be signed in on this start', () => {
  const app = { pathname: '/app/index.html', hash: '' };
  const cases = [
    ['a first visit', {}, app, true],
    ['language, theme and the last view only', { app_lang: 'sw', 'orv-theme': 'dark', lastOwnerView: 'sales', orv_session_start: '1' }, app, true],
    ['a view in the address', {}, { ...app, hash: '#view=inventory' }, true],
    ['a stored backend session', { 'orvanta-auth-token': '{"access_token":"x"}' }, app, false],
    ['an empty stored session is still a session to check', { 'orvanta-auth-token': '' }, app, false],
    ['a cached owner record (offline start)', { 'orv_session_owner_u1': '{"role":"owner"}' }, app, false],
    ['a cached branch record', { 'orv_session_branch_u2': '{"role":"branch"}' }, app, false],
    ['a session carried by a mail link', {}, { ...app, hash: '#access_token=a&refresh_token=b&type=signup' }, false],
    ['a recovery link', {}, { ...app, hash: '#type=recovery&access_token=a' }, false],
    ['a refused link', {}, { ...app, hash: '#error=access_denied&error_description=expired' }, false],
    ["the operator's address", {}, { pathname: '/systemadmin', hash: '' }, false],
  ];
  for (const [name, entries, address, expected] of cases) {
    assert.equal(signInIsCertain(store(entries), address), expected, name);
  }
});

// Static imports only: what the browser must fetch and run before main.js
// draws the form. Dynamic imports (the application) load after it.
const PAGE = fileURLToPath(new URL('../../page/', import.meta.url));
const IMPORT = /(?:^|[;\n])\s*(?:import|export)\s+(?:[^'";]*?\sfrom\s+)?'([^']+)'/g;

function staticGraph(entry) {
  const seen = new Set();
  const packages = new Set();
  const walk = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const m of readFileSync(file, 'utf8').matchAll(IMPORT)) {
      if (!m[1].startsWith('.')) { packages.add(m[1].split('/').slice(0, m[1].startsWith('@') ? 2 : 1).join('/')); continue; }
      const target = join(dirname(file), m[1]);
      assert.ok(existsSync(target), `${relative(PAGE, file)} imports ${m[1]}`);
      walk(target);
    }
  };
  walk(entry);
  return { files: [...seen].map((f) => relative(PAGE, f)), packages: [...packages] };
}

test("the first screen's code brings no package and none of the application's modules", () => {
  const { files, packages } = staticGraph(join(PAGE, 'shell/main.js'));
  assert.deepEqual(packages, [], 'packages (the backend client, the local database, icons) load with the application');
  const forbidden = [
    ['shell/app.js', 'the application itself'],
    ['data/client.js', 'the backend client'],
    ['data/local-db.js', 'the local database'],
    ['shell/ui/index.js', "the whole kit"],
    ['shell/i18n/index.js', 'every table of texts'],
    ['shell/realtime/', 'realtime'],
    ['shell/nav/', 'navigation and the views'],
  ];
  for (const [prefix, what] of forbidden) {
    assert.deepEqual(files.filter((f) => f.startsWith(prefix)), [], `${what} is not part of the first screen`);
  }
  // Of the text tables only the sign-in screen's own.
  assert.deepEqual(files.filter((f) => f.startsWith('shell/i18n/')), ['shell/i18n/texts-signin.js']);
  // The scan follows every way an import is written.
  assert.ok(files.includes('shell/signin/screen.js') && files.includes('data/storage.js'), files.join(', '));
});

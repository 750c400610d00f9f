// The README is a newcomer's map: every file or folder of the tree it names
// in backticks must exist, so a rename that forgets the map fails here.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const root = fileURLToPath(new URL('../../', import.meta.url));
const TREE = /^(?:backend|page|host|tests|scripts|bench|docs)\//;

/** The tree paths a Markdown text names in backticks (line numbers kept). */
function namedPaths(markdown) {
  const out = [];
  markdown.split('\n').forEach((line, i) => {
    for (const [, code] of line.matchAll(/`([^`]+)`/g)) {
      const path = code.trim();
      if (TREE.test(path) && !/\s/.test(path)) out.push({ path: path.replace(/\/$/, ''), line: i + 1 });
    }
  });
  return out;
}

test('the path reader takes tree paths and leaves commands, addresses and settings', () => {
  const md = [
    '| the submit | `page/sales/pos/submit.js` and `backend/sql/objects/` |',
    'run `make test`, open `http://orvanta.localhost:8790`, data in `~/.local/share/orvanta`,',
    '`POST /rest/v1/rpc/create_sale`, `ORVANTA_SQL_DIR`, `build/bin/orvanta --serve`',
  ].join('\n');
  assert.deepEqual(namedPaths(md), [
    { path: 'page/sales/pos/submit.js', line: 1 },
    { path: 'backend/sql/objects', line: 1 },
  ]);
});

test('every path the README names exists', () => {
  const named = namedPaths(readFileSync(join(root, 'README.md'), 'utf8'));
  // a reader that found nothing would pass: the sale's road is there
  for (const path of ['page/sales/pos.js', 'page/data/offline-sync.js', 'backend/sql/objects/sales.sql']) {
    assert.ok(named.some((n) => n.path === path), `${path} not read from the README`);
  }
  const missing = named.filter(({ path }) => !existsSync(join(root, path))).map(({ path, line }) => `README.md:${line} ${path}`);
  assert.deepEqual(missing, []);
});

// "`recordSale` in `page/data/offline-sync.js`": the name is in that file.
test('every name the README places in a file is in that file', () => {
  const md = readFileSync(join(root, 'README.md'), 'utf8');
  const placed = [...md.matchAll(/`([\w.]+)` in `([^`]+)`/g)].filter(([, , path]) => TREE.test(path));
  assert.ok(placed.some(([, name]) => name === 'create_sale'), 'create_sale is placed in its file');
  const wrong = placed
    .filter(([, name, path]) => !existsSync(join(root, path)) || !readFileSync(join(root, path), 'utf8').includes(name.replace(/^orv\./, '')))
    .map(([, name, path]) => `${name} in ${path}`);
  assert.deepEqual(wrong, []);
});

// Two views that register a modal page under the same type replace each
// other's page: whichever module loaded last wins, so a form opens the other
// view's page (the owner's business loan form and the branch's loan form
// once did). Every type is registered by one module only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE = fileURLToPath(new URL('../../page/', import.meta.url));

function jsFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return jsFiles(p);
    return p.endsWith('.js') ? [p] : [];
  });
}

test('each modal page type is registered by one module', () => {
  const byType = new Map();
  for (const file of jsFiles(PAGE)) {
    const src = readFileSync(file, 'utf8');
    const constants = Object.fromEntries([...src.matchAll(/const ([A-Z_]+) = [`']([A-Za-z]+)[`'];/g)].map((m) => [m[1], m[2]]));
    for (const m of src.matchAll(/registerModalPage\(\s*([A-Z_]+|'[A-Za-z]+')/g)) {
      const type = m[1].startsWith("'") ? m[1].slice(1, -1) : constants[m[1]];
      if (!type) continue;
      const files = byType.get(type) ?? new Set();
      files.add(file.slice(PAGE.length));
      byType.set(type, files);
    }
  }
  assert.ok(byType.size > 20, 'the scan finds the registered pages');
  const shared = [...byType].filter(([, files]) => files.size > 1).map(([type, files]) => `${type}: ${[...files].join(', ')}`);
  assert.deepEqual(shared, []);
});

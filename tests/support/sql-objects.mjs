// Reads the SQL of backend/sql: which functions, triggers, views and
// policies each file creates. Statements are split the way PostgreSQL reads
// them (comments, quoted text and dollar-quoted bodies never end one), so a
// procedure body that mentions "create function" defines nothing.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

export function statements(sql) {
  const out = [];
  let start = 0;
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    if (sql.startsWith('--', i)) {
      const j = sql.indexOf('\n', i);
      i = j < 0 ? sql.length : j + 1;
    } else if (sql.startsWith('/*', i)) {
      const j = sql.indexOf('*/', i + 2);
      i = j < 0 ? sql.length : j + 2;
    } else if (c === "'" || c === '"') {
      let j = i + 1;
      while (j < sql.length && !(sql[j] === c && sql[j + 1] !== c)) j += sql[j] === c ? 2 : 1;
      i = j + 1;
    } else if (c === '$' && !/[\w$]/.test(sql[i - 1] ?? '')) {
      const tag = /^\$(?:[A-Za-z_]\w*)?\$/.exec(sql.slice(i))?.[0];
      if (tag) {
        const j = sql.indexOf(tag, i + tag.length);
        i = j < 0 ? sql.length : j + tag.length;
      } else i += 1;
    } else if (c === ';') {
      out.push(sql.slice(start, i + 1));
      start = i = i + 1;
    } else i += 1;
  }
  if (sql.slice(start).trim()) out.push(sql.slice(start));
  return out;
}

const ident = String.raw`(?:"[^"]+"|[A-Za-z_][\w$]*)`;
const qualified = String.raw`${ident}(?:\s*\.\s*${ident})?`;
const kinds = [
  ['function', new RegExp(String.raw`^create\s+(?:or\s+replace\s+)?(?:function|procedure)\s+(${qualified})\s*\(`, 'i')],
  ['view', new RegExp(String.raw`^create\s+(?:or\s+replace\s+)?(?:materialized\s+)?view\s+(?:if\s+not\s+exists\s+)?(${qualified})`, 'i')],
  ['trigger', new RegExp(String.raw`^create\s+(?:or\s+replace\s+)?(?:constraint\s+)?trigger\s+(${ident})[\s\S]*?\son\s+(${qualified})`, 'i')],
  ['policy', new RegExp(String.raw`^create\s+policy\s+(${ident})\s+on\s+(${qualified})`, 'i')],
];

// public.x for x, quotes off, unquoted parts in lower case
function normal(name) {
  const parts = name.split(/\s*\.\s*/).map((p) => (p.startsWith('"') ? p.slice(1, -1) : p.toLowerCase()));
  return (parts.length === 1 ? ['public', ...parts] : parts).join('.');
}

const bare = (s) => s.replace(/--[^\n]*/g, '').replace(/\/\*[\s\S]*?\*\//g, '').trim();

/** The objects one SQL text creates: [{ kind, name }] in order. */
export function definitions(sql) {
  const found = [];
  for (const st of statements(sql)) {
    const text = bare(st);
    for (const [kind, re] of kinds) {
      const m = re.exec(text);
      if (!m) continue;
      const name = m[2] ? `${m[1].replace(/"/g, '')} on ${normal(m[2])}` : normal(m[1]);
      found.push({ kind, name });
      break;
    }
  }
  return found;
}

/** Each object created by more than one statement: "kind name: file, file". */
export function definedTwice(files) {
  const where = new Map();
  for (const [file, sql] of Object.entries(files)) {
    for (const { kind, name } of definitions(sql)) {
      const key = `${kind} ${name}`;
      where.set(key, [...(where.get(key) ?? []), file]);
    }
  }
  return [...where].filter(([, at]) => at.length > 1).map(([key, at]) => `${key}: ${at.join(', ')}`);
}

/** backend/sql's migrations and object files, by path relative to backend/sql. */
export function sqlTree(root) {
  const files = {};
  for (const name of readdirSync(root).filter((n) => /^\d{4}_.*\.sql$/.test(n))) {
    files[name] = readFileSync(join(root, name), 'utf8');
  }
  for (const name of readdirSync(join(root, 'objects')).filter((n) => n.endsWith('.sql'))) {
    files[`objects/${name}`] = readFileSync(join(root, 'objects', name), 'utf8');
  }
  return files;
}

// The running backend of the contract suite (scripts/stack.sh starts it):
// its keys, clients of the real supabase-js library, direct SQL through the
// backend's own PostgreSQL socket, and the outbox of mails it sent.
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
export const BACKEND = process.env.ORVANTA_TEST_BACKEND;
export const available = Boolean(DATA_DIR && BACKEND && existsSync(join(DATA_DIR ?? '', 'keys.json')));
export const skip = available ? false : 'ORVANTA_TEST_BACKEND / ORVANTA_TEST_DATA_DIR not set';

export function keys() {
  return JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8'));
}

export function jwtSecret() {
  return process.env.ORVANTA_JWT_SECRET || readFileSync(join(DATA_DIR, 'jwt_secret'), 'utf8').trim();
}

// A fresh client that keeps its session in memory only.
export function client(key = keys().anon_key) {
  return createClient(BACKEND, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
}

export const serviceClient = () => client(keys().service_role_key);

// SQL as the database owner, through the embedded cluster's socket.
export function sql(text) {
  const host = join(DATA_DIR, 'pg');
  const r = spawnSync('psql', ['-h', host, '-U', 'orvanta', '-d', 'postgres', '-X', '-q', '-At',
    '-v', 'ON_ERROR_STOP=1'], { input: text, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}

// Waits until the REST interface knows `table` (the schema cache reloads on
// NOTIFY pgrst after DDL).
export async function waitForTable(table) {
  const c = client(keys().service_role_key);
  for (let i = 0; i < 100; i++) {
    const { error } = await c.from(table).select('*').limit(1);
    if (!error) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`table ${table} never appeared in the schema cache`);
}

export async function waitForFunction(name, args = {}) {
  const c = client(keys().service_role_key);
  for (let i = 0; i < 100; i++) {
    const { error } = await c.rpc(name, args);
    if (!error || error.code !== 'PGRST202') return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`function ${name} never appeared in the schema cache`);
}

export const uniqueEmail = (tag = 'user') => `${tag}-${randomUUID().slice(0, 8)}@contract.test`;

// A signed-in client for a new account.
export async function signedInClient(tag = 'user', password = 'correct-horse-1') {
  const c = client();
  const email = uniqueEmail(tag);
  const { data, error } = await c.auth.signUp({ email, password });
  if (error) throw error;
  if (!data.session) throw new Error('sign-up gave no session');
  return { client: c, email, password, user: data.user, session: data.session };
}

// Mails the service wrote for `to` (newest last): the raw .eml text.
export function outboxFor(to) {
  const dir = join(DATA_DIR, 'outbox');
  if (!existsSync(dir)) return [];
  return readdirSync(dir).sort().map((f) => readFileSync(join(dir, f), 'utf8'))
    .filter((m) => m.includes(`\r\nTo: ${to}\r\n`));
}

export function backendBinary() {
  for (const p of [process.env.ORVANTA_BACKEND_BIN, join(ROOT, 'build', 'bin', 'orvanta-backend')])
    if (p && existsSync(p)) return p;
  return null;
}

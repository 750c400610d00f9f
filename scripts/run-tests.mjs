// Runs every test layer and prints what each cost.
//
//   native tests (ctest) and page logic (node --test tests/unit/) run first,
//   while N separate stacks start: each one its own backend with its own data
//   folder and embedded PostgreSQL, and its own page server. Then the contract
//   and end-to-end files run on those stacks, one file at a time per stack,
//   longest first. A stack is never shared by two files at once: two journeys
//   on one backend race on its sign-in throttles, caller limits and realtime
//   channels.
//
// Settings (environment):
//   ORV_TEST_WORKERS   stacks to run (default: from cores and memory)
//   ORV_TEST_FILES     only files whose path contains one of these words
//                      (comma separated), e.g. ORV_TEST_FILES=reports,kit
//   ORV_REPEAT         run each chosen file this many times (by hand, to
//                      show that a journey is not flaky); implies no native
//                      and page-logic layers
//   ORV_TEST_LAYERS    native,unit,suites (default: all three)
//   ORV_TEST_KEEP      keep each worker's folder (screenshots, downloads, logs)
import { spawn } from 'node:child_process';
import { cpus, totalmem } from 'node:os';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, existsSync, openSync, closeSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../tests/support/live-stack.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const BIN = join(ROOT, 'build/bin');
// Each green run records its file times in the build folder; a clean clone
// sorts by the times committed beside the test helpers.
const DURATIONS = join(ROOT, 'build/test-durations.json');
const SEED_DURATIONS = join(ROOT, 'tests/support/file-durations.json');
const env = process.env;
const repeat = Math.max(1, Number(env.ORV_REPEAT || 1));
const layers = new Set((env.ORV_TEST_LAYERS || (repeat > 1 ? 'suites' : 'native,unit,suites')).split(','));
const only = (env.ORV_TEST_FILES || '').split(',').map((s) => s.trim()).filter(Boolean);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const secs = (ms) => `${(ms / 1000).toFixed(1)} s`;

/** Runs a command; resolves with its exit code and (when captured) its output. */
function run(cmd, args, { cwd = ROOT, extraEnv = {}, capture = false } = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { cwd, env: { ...env, ...extraEnv }, stdio: capture ? ['ignore', 'pipe', 'pipe'] : 'inherit' });
    let out = '';
    if (capture) {
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { out += d; });
    }
    child.on('exit', (code, signal) => resolve({ code: code ?? (signal ? 128 : 1), out }));
  });
}

/** How many stacks this machine carries: a stack with its Chromium wants about two cores and 1.5 GB. */
function workerCount() {
  if (env.ORV_TEST_WORKERS) return Math.max(1, Number(env.ORV_TEST_WORKERS));
  const byCores = Math.floor(cpus().length / 2);
  const byMemory = Math.floor(totalmem() / (1.5 * 1024 ** 3));
  return Math.max(1, Math.min(byCores, byMemory, 8));
}

// ---- one stack -------------------------------------------------------------

async function waitFor(url, proc, logFile, ms = 90000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (proc.exitCode !== null) throw new Error(`${url}: exited early\n${readFileSync(logFile, 'utf8').slice(-3000)}`);
    try {
      const res = await fetch(url, { signal: AbortSignal.timeout(2000) });
      if (res.ok) return;
    } catch { /* not up yet */ }
    await sleep(150);
  }
  throw new Error(`${url}: no answer within ${ms} ms\n${readFileSync(logFile, 'utf8').slice(-3000)}`);
}

function spawnLogged(bin, args, logFile) {
  const fd = openSync(logFile, 'a');
  const proc = spawn(bin, args, { stdio: ['ignore', fd, fd] });
  closeSync(fd);
  return proc;
}

/**
 * A backend and a page server of their own under `folder`. The data folder's
 * path stays short so the database's socket can live inside it (a long path
 * would put it under /tmp, shared by name with other clusters).
 */
async function startStack(index) {
  const folder = mkdtempSync(`/tmp/orv-w${index}-`);
  const data = join(folder, 'd');
  const tmp = join(folder, 'tmp');
  mkdirSync(data);
  mkdirSync(tmp);
  const bport = await freePort();
  const pport = await freePort();
  const page = `http://orvanta.localhost:${pport}`;
  const backendLog = join(data, 'backend.log');
  const backend = spawnLogged(join(BIN, 'orvanta-backend'), ['serve', '--data-dir', data, '--port', String(bport), '--page-origins', page], backendLog);
  await waitFor(`http://127.0.0.1:${bport}/health`, backend, backendLog);
  const hostLog = join(data, 'host.log');
  const host = spawnLogged(join(BIN, 'orvanta'), ['--serve', '--port', String(pport), '--backend-data-dir', data], hostLog);
  await waitFor(`http://127.0.0.1:${pport}/app/index.html`, host, hostLog);
  return {
    index,
    folder,
    procs: [host, backend],
    env: {
      ORVANTA_TEST_DATA_DIR: data,
      ORVANTA_TEST_BACKEND: `http://127.0.0.1:${bport}`,
      ORVANTA_TEST_PAGE: page,
      // Screenshots, downloads and every mkdtemp of a test land in the worker's own folder.
      TMPDIR: tmp,
      ORVANTA_TEST_SHOTS: tmp,
    },
    alive: () => backend.exitCode === null && host.exitCode === null,
    logs: () => [backendLog, hostLog],
  };
}

async function stopStack(stack) {
  for (const p of stack.procs) if (p.exitCode === null) p.kill('SIGTERM');
  await Promise.all(stack.procs.map((p) => (p.exitCode !== null ? null : Promise.race([
    new Promise((r) => p.once('exit', r)),
    sleep(15000).then(() => p.kill('SIGKILL')),
  ]))));
  if (!env.ORV_TEST_KEEP) rmSync(stack.folder, { recursive: true, force: true });
}

// ---- the files -------------------------------------------------------------

function suiteFiles() {
  const files = [];
  for (const dir of ['tests/contract', 'tests/e2e']) {
    for (const name of readdirSync(join(ROOT, dir)).sort()) {
      if (name.endsWith('.test.mjs')) files.push(`${dir}/${name}`);
    }
  }
  return only.length ? files.filter((f) => only.some((w) => f.includes(w))) : files;
}

function knownDurations() {
  for (const f of [DURATIONS, SEED_DURATIONS]) {
    try { return JSON.parse(readFileSync(f, 'utf8')); } catch { /* next */ }
  }
  return {};
}

/** Longest first; a file never timed is guessed from its size (an end-to-end line costs more). */
function byLongestFirst(files, known) {
  const guess = (f) => known[f] ?? statSync(join(ROOT, f)).size / (f.includes('/e2e/') ? 300 : 600) * 1000;
  return [...files].sort((a, b) => guess(b) - guess(a));
}

async function runSuites(files, stacks) {
  const queue = [];
  for (const f of files) for (let i = 0; i < repeat; i++) queue.push(f);
  const results = [];
  let done = 0;
  const total = queue.length;
  const worker = async (stack) => {
    for (;;) {
      const file = queue.shift();
      if (!file) return;
      if (!stack.alive()) {
        results.push({ file, ms: 0, ok: false, out: `the stack of worker ${stack.index} is down:\n${stack.logs().map((l) => readFileSync(l, 'utf8').slice(-2000)).join('\n')}` });
        continue;
      }
      const t0 = Date.now();
      const { code, out } = await run(process.execPath, ['--test', '--test-timeout=600000', '--test-reporter=spec', file], { extraEnv: stack.env, capture: true });
      const ms = Date.now() - t0;
      const ok = code === 0;
      results.push({ file, ms, ok, out, worker: stack.index });
      done += 1;
      const tests = /ℹ tests (\d+)/.exec(out)?.[1] ?? '?';
      const skipped = Number(/ℹ skipped (\d+)/.exec(out)?.[1] ?? 0);
      console.log(`[${done}/${total}] ${ok ? 'ok  ' : 'FAIL'} ${file} (${tests} tests${skipped ? `, ${skipped} skipped` : ''}) ${secs(ms)} on stack ${stack.index}`);
      if (!ok) console.log(out.split('\n').map((l) => `    | ${l}`).join('\n'));
    }
  };
  await Promise.all(stacks.map(worker));
  return results;
}

// ---- main ------------------------------------------------------------------

const times = {};
const failures = [];
const t0 = Date.now();
const files = byLongestFirst(suiteFiles(), knownDurations());
const n = Math.min(workerCount(), Math.max(1, files.length * repeat));

let stacksReady = null;
if (layers.has('suites') && files.length) {
  // The stacks start now, while the first layers run.
  stacksReady = Promise.allSettled(Array.from({ length: n }, (_, i) => startStack(i + 1)));
}

if (layers.has('native')) {
  console.log('== native tests');
  const s = Date.now();
  const { code } = await run('ctest', ['--test-dir', 'build', '--output-on-failure', '-j', String(Math.min(4, cpus().length))]);
  times.native = Date.now() - s;
  if (code !== 0) failures.push('native tests');
}

if (layers.has('unit')) {
  console.log('== page logic');
  const s = Date.now();
  const { code } = await run(process.execPath, ['--test', '--test-reporter=dot', 'tests/unit/']);
  times.unit = Date.now() - s;
  if (code !== 0) failures.push('page logic');
}

let results = [];
if (stacksReady) {
  console.log(`== contract and end-to-end: ${files.length} files${repeat > 1 ? ` × ${repeat}` : ''} on ${n} separate stacks`);
  const s = Date.now();
  const settled = await stacksReady;
  const stacks = settled.filter((r) => r.status === 'fulfilled').map((r) => r.value);
  for (const r of settled) if (r.status === 'rejected') console.log(`a stack did not start: ${r.reason?.message || r.reason}`);
  if (!stacks.length) {
    failures.push('no stack started');
  } else {
    const started = Date.now();
    try {
      results = await runSuites(files, stacks);
    } finally {
      await Promise.all(stacks.map(stopStack));
    }
    times.suites = Date.now() - s;
    times.suitesRun = Date.now() - started;
    for (const r of results) if (!r.ok) failures.push(r.file);
    if (repeat === 1 && !only.length && results.every((r) => r.ok)) {
      // Only a whole green run updates the timings the next run sorts by.
      const record = Object.fromEntries(results.map((r) => [r.file, r.ms]).sort((a, b) => a[0].localeCompare(b[0])));
      writeFileSync(DURATIONS, `${JSON.stringify(record, null, 1)}\n`);
    }
  }
}

// ---- what it cost ----------------------------------------------------------

console.log('\n== time per layer');
if (times.native != null) console.log(`native tests        ${secs(times.native)}`);
if (times.unit != null) console.log(`page logic          ${secs(times.unit)}`);
if (times.suites != null) {
  const sum = results.reduce((a, r) => a + r.ms, 0);
  const ideal = sum / n;
  console.log(`contract and e2e    ${secs(times.suites)} (files ran for ${secs(times.suitesRun)}; sum of file times ${secs(sum)} ÷ ${n} stacks = ${secs(ideal)}; ratio ${(times.suitesRun / ideal).toFixed(2)})`);
  console.log('slowest files:');
  for (const r of [...results].sort((a, b) => b.ms - a.ms).slice(0, 5)) console.log(`  ${secs(r.ms).padStart(8)}  ${r.file}`);
  if (repeat > 1) {
    const byFile = new Map();
    for (const r of results) {
      const c = byFile.get(r.file) || { ok: 0, runs: 0 };
      c.runs += 1; if (r.ok) c.ok += 1;
      byFile.set(r.file, c);
    }
    console.log('repeat counts:');
    for (const [f, c] of byFile) console.log(`  ${c.ok}/${c.runs} passed  ${f}`);
  }
}
console.log(`whole run           ${secs(Date.now() - t0)}`);
if (failures.length) {
  console.log(`\nFAILED: ${[...new Set(failures)].join(', ')}`);
  process.exit(1);
}
console.log('\nall layers passed');

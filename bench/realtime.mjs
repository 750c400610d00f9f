// Realtime figures against the running backend, RT_RUNS times (3 by default)
// over the same sockets, each run printed and then the median of the runs:
//  1. commit-to-delivery latency of a row change with SOCKETS subscribed
//     sockets (each change is delivered to every one of them);
//  2. broadcast fan-out: delivered messages per second to SOCKETS sockets.
// The sockets speak the channel protocol directly (the client library's
// framing). They are spread over RT_WORKERS child processes: one Node
// process reading a thousand sockets is itself a queue, and the last socket
// it reads would add that process's time for the other 999 messages to what
// is measured of the server.
import WebSocket from 'ws';
import { fork } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { fileURLToPath } from 'node:url';

const SOCKETS = Number(process.env.RT_SOCKETS || 1000);
const CHANGES = Number(process.env.RT_CHANGES || 200);
const BROADCASTS = Number(process.env.RT_BROADCASTS || 300);
const RUNS = Number(process.env.RT_RUNS || 3);
const WARM_UP = 50;  // commits before the first run, not counted
const WORKERS = Math.max(1, Math.min(SOCKETS, Number(process.env.RT_WORKERS || 4)));
const GAP_MS = Number(process.env.RT_GAP_MS || 20);

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (process.argv[2] === 'worker') worker();
else await main();

// ---- a worker: a share of the sockets ----------------------------------------
// Timestamps are wall-clock milliseconds, comparable with the database's
// clock_timestamp() and between processes. A message is looked at as bytes:
// the worker only has to notice which change it is, not decode it.
function worker() {
  const sockets = [];
  let onMessage = () => {};
  const reply = (msg) => process.send(msg);

  function open({ url, topic, token, index }) {
    return new Promise((resolve, reject) => {
      // A thousand clients come from many hosts; the service counts sockets
      // per address, so they are spread over loopback addresses here.
      const ws = new WebSocket(url, { perMessageDeflate: false, localAddress: `127.0.0.${2 + (index % 50)}` });
      let joined = false;
      ws.on('error', reject);
      ws.on('open', () => {
        ws.send(JSON.stringify(['1', '1', topic, 'phx_join', {
          config: {
            broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, private: false,
            postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'sales' }],
          },
          access_token: token,
        }]));
      });
      ws.on('message', (data) => {
        if (joined) return onMessage(data);
        const text = data.toString();
        if (!text.includes('"phx_reply"')) return;
        if (!text.includes('"status":"ok"')) return reject(new Error(text));
        joined = true;
        resolve(ws);
      });
    });
  }

  // Row changes: the inserted row's notes carry "<marker>:<insert time ms>".
  let latencies = [];
  let firsts = new Map();
  function armRows(marker) {
    latencies = [];
    firsts = new Map();
    const needle = Buffer.from(`"notes":"${marker}:`);
    onMessage = (data) => {
      const now = Date.now();
      const at = data.indexOf(needle);
      if (at < 0) return;
      const from = at + needle.length;
      const sent = Number(data.toString('latin1', from, data.indexOf(34, from)));
      latencies.push(now - sent);
      if (!firsts.has(sent)) firsts.set(sent, now - sent);
    };
  }

  let delivered = 0;
  let last = 0;
  function armFanout() {
    delivered = 0;
    last = 0;
    onMessage = () => { delivered++; last = Date.now(); };
  }

  async function until(done, ms) {
    for (let waited = 0; !done() && waited < ms; waited += 20) await sleep(20);
  }

  process.on('message', async (msg) => {
    switch (msg.cmd) {
      case 'open':
        for (let i = msg.from; i < msg.to; i += 50) {
          const batch = [];
          for (let j = i; j < Math.min(msg.to, i + 50); j++) batch.push(open({ ...msg, token: msg.tokens[j % msg.tokens.length], index: j }));
          sockets.push(...(await Promise.all(batch)));
        }
        return reply({ cmd: 'opened', n: sockets.length });
      case 'rows':
        armRows(msg.marker);
        return reply({ cmd: 'armed' });
      case 'rows-collect':
        await until(() => latencies.length >= msg.expected, 10000);
        return reply({ cmd: 'rows-result', latencies, firsts: [...firsts] });
      case 'fanout':
        armFanout();
        return reply({ cmd: 'armed' });
      case 'send': {
        // The first socket of the first worker sends; it does not hear itself.
        const started = Date.now();
        for (let i = 0; i < msg.n; i++) {
          sockets[0].send(JSON.stringify(['1', String(i + 2), msg.topic, 'broadcast',
            { type: 'broadcast', event: 'data_mutation', payload: { table: 'sales', eventType: 'INSERT', i, new: { id: randomUUID(), amount: i } } }]));
        }
        return reply({ cmd: 'sent', started });
      }
      case 'fanout-collect':
        await until(() => delivered >= msg.expected, 30000);
        return reply({ cmd: 'fanout-result', delivered, last });
      case 'close':
        for (const s of sockets) s.terminate();
        return process.exit(0);
    }
  });
}

// ---- the coordinator ----------------------------------------------------------
async function main() {
  const { backendKeys, database, makeBusinesses, mint, psqlAsync } = await import('../tests/contract/realtime-support.mjs');
  const keys = backendKeys();
  const psql = database();
  const U = makeBusinesses(psql);
  const url = keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
  const topic = `realtime:orv-tenant-${U.ownerA}`;
  const tokens = [mint(keys.secret, U.ownerA), mint(keys.secret, U.m1)];

  // One child per share of the sockets; ask() sends a command to each of
  // `who` and waits for the answer of each.
  const children = [];
  const shares = [];
  for (let w = 0; w < WORKERS; w++) {
    const child = fork(fileURLToPath(import.meta.url), ['worker'], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    child.pending = [];
    child.on('message', (m) => child.pending.shift()?.(m));
    child.on('exit', (code) => { if (code) { console.error(`bench worker ${w} exited with ${code}`); process.exit(1); } });
    children.push(child);
    const from = Math.floor((w * SOCKETS) / WORKERS);
    shares.push({ from, to: Math.floor(((w + 1) * SOCKETS) / WORKERS) });
  }
  const ask = (who, msg) => Promise.all(who.map((c, i) => new Promise((resolve) => {
    c.pending.push(resolve);
    c.send(typeof msg === 'function' ? msg(i) : msg);
  })));

  await ask(children, (w) => ({ cmd: 'open', url, topic, tokens, ...shares[w] }));
  console.log(`${SOCKETS} sockets joined ${topic.replace('realtime:', '')} (${WORKERS} client processes)`);

  // ---- 1. row change latency: `count` commits, each heard by every socket ----
  async function rowChanges(count) {
    const marker = `bench-${randomUUID().slice(0, 8)}`;
    await ask(children, { cmd: 'rows', marker });
    // One commit per statement; the row carries its own insert time.
    let script = '';
    for (let i = 0; i < count; i++) {
      script += `insert into public.sales (owner_id, branch_id, amount, notes) values ('${U.ownerA}', '${U.a1}', ${i},
    '${marker}:' || (extract(epoch from clock_timestamp()) * 1000)::bigint);\nselect pg_sleep(${GAP_MS / 1000});\n`;
    }
    await psqlAsync(script);
    const rows = await ask(children, (w) => ({ cmd: 'rows-collect', expected: count * (shares[w].to - shares[w].from) }));
    const latencies = rows.flatMap((r) => r.latencies).sort((a, b) => a - b);
    // The first socket to hear a change shows the database's part (commit,
    // notification); the rest is the fan-out to every socket.
    const first = new Map();
    for (const [sent, ms] of rows.flatMap((x) => x.firsts)) first.set(sent, Math.min(ms, first.get(sent) ?? Infinity));
    const firsts = [...first.values()].sort((a, b) => a - b);
    const r = { median: pct(latencies, 0.5), p99: pct(latencies, 0.99), max: latencies[latencies.length - 1] };
    return { r, text: `${count} commits x ${SOCKETS} sockets, ${latencies.length}/${count * SOCKETS} delivered;` +
      ` commit-to-delivery median ${r.median} ms, p99 ${r.p99} ms, max ${r.max} ms` +
      ` (first socket: median ${pct(firsts, 0.5)} ms, p99 ${pct(firsts, 0.99)} ms)` };
  }

  // The first commits after a thousand joins meet cold paths everywhere (the
  // clients' decoders, the database's change decoding, the service's
  // caches); they are shown but not counted, as any bench's warm-up.
  console.log(`warm-up (not counted) row change: ${(await rowChanges(WARM_UP)).text}`);
  await sleep(500);

  const runs = [];
  for (let run = 1; run <= RUNS; run++) {
    const { r, text } = await rowChanges(CHANGES);
    console.log(`run ${run}/${RUNS} row change: ${text}`);

    // ---- 2. broadcast fan-out -------------------------------------------------
    await ask(children, { cmd: 'fanout' });
    const [{ started }] = await ask([children[0]], { cmd: 'send', n: BROADCASTS, topic });
    const fan = await ask(children, (w) => ({
      cmd: 'fanout-collect',
      expected: BROADCASTS * (shares[w].to - shares[w].from - (w === 0 ? 1 : 0)),
    }));
    const delivered = fan.reduce((n, f) => n + f.delivered, 0);
    const seconds = (Math.max(...fan.map((f) => f.last)) - started) / 1000;
    const want = BROADCASTS * (SOCKETS - 1);
    r.rate = Math.round(delivered / seconds);
    console.log(`run ${run}/${RUNS} broadcast fan-out: ${BROADCASTS} messages x ${SOCKETS - 1} receivers,` +
      ` ${delivered}/${want} delivered in ${seconds.toFixed(2)} s = ${r.rate} msgs/s`);
    runs.push(r);
    await sleep(500);
  }

  const m = (k) => median(runs.map((r) => r[k]));
  console.log(`median of ${RUNS} runs: row change commit-to-delivery median ${m('median')} ms, p99 ${m('p99')} ms, max ${m('max')} ms;` +
    ` broadcast fan-out ${m('rate')} msgs/s`);

  for (const c of children) c.send({ cmd: 'close' });
  await sleep(200);
  process.exit(0);
}

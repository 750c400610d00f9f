// Attacks on the realtime service through its entry points (the websocket
// and HTTP broadcast): forged operator events in any spelling, sockets that
// try to pin memory, frames nested past any parser's depth. Each case checks
// the refusal and that nothing reached a listening client or the process.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import WebSocket from 'ws';
import {
  available, backendKeys, database, makeBusinesses, mint, connect, subscribe, inbox, sleep, DATA_DIR,
} from './realtime-support.mjs';

const skip = available ? false : 'needs a running backend (ORVANTA_TEST_DATA_DIR)';
let keys, U;
const open = [];

async function as(uid) {
  const c = await connect(keys, mint(keys.secret, uid));
  open.push(c);
  return c;
}

before(() => {
  if (skip) return;
  keys = backendKeys();
  U = makeBusinesses(database());
});
after(async () => { for (const c of open) await c.close(); });

const socketUrl = () => keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;

async function healthy() {
  const res = await fetch(`${keys.url}/health`);
  return res.status === 200;
}

// The backend serving this data folder, and its resident memory in bytes.
function backendPid() {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const argv = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (argv[0].endsWith('orvanta-backend') && argv.includes(DATA_DIR)) return Number(pid);
    } catch { /* gone meanwhile */ }
  }
  return null;
}
const rss = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;

// A masked client text frame header announcing `length` payload bytes (the
// zero mask leaves the payload as it is).
function frameHeader(length) {
  const h = Buffer.alloc(14);
  h[0] = 0x81;
  h[1] = 0x80 | 127;
  h.writeBigUInt64BE(BigInt(length), 2);
  return h; // mask key: the last four bytes, zero
}

// Opens a websocket from `localAddress`; settles with the socket once open,
// or with the HTTP status of a refused upgrade.
function openSocket(localAddress = '127.0.0.1') {
  return new Promise((resolve) => {
    const ws = new WebSocket(socketUrl(), { localAddress });
    ws.on('open', () => resolve({ ws }));
    ws.on('unexpected-response', (_req, res) => { res.resume(); resolve({ status: res.statusCode }); });
    ws.on('error', (e) => resolve({ error: e.message }));
  });
}

// Resolves once the server has closed `ws` (or after `ms`): true if closed.
const closedWithin = (ws, ms) => new Promise((resolve) => {
  if (ws.readyState === WebSocket.CLOSED) return resolve(true);
  const t = setTimeout(() => resolve(false), ms);
  ws._socket?.once('close', () => { clearTimeout(t); resolve(true); });
  ws.once('close', () => { clearTimeout(t); resolve(true); });
});

test('sys_* events are operator-only in every spelling, on every entry point', { skip }, async () => {
  const listener = await as(U.m1);
  const heard = inbox();
  // The client lower-cases names before matching: this listener hears any
  // spelling of the event.
  const chListen = listener.client.channel('orv-global')
    .on('broadcast', { event: 'sys_toast_broadcast' }, (m) => heard.push(m));
  assert.equal((await subscribe(chListen)).status, 'SUBSCRIBED');
  const owner = await as(U.ownerA);
  const chOwner = owner.client.channel('orv-global', { config: { broadcast: { ack: true } } });
  assert.equal((await subscribe(chOwner)).status, 'SUBSCRIBED');
  const ownerToken = mint(keys.secret, U.ownerA);
  const headers = { apikey: keys.anon_key, Authorization: `Bearer ${ownerToken}`, 'Content-Type': 'application/json' };

  const entryPoints = {
    websocket: async (event, message) =>
      chOwner.send({ type: 'broadcast', event, payload: { message } }),
    'client httpSend': async (event, message) =>
      owner.client.channel('orv-global').httpSend(event, { message }).then(() => 'ok', (e) => e.message),
    'HTTP messages list': async (event, message) => {
      const res = await fetch(`${keys.url}/realtime/v1/api/broadcast`, {
        method: 'POST', headers,
        body: JSON.stringify({ messages: [{ topic: 'realtime:orv-global', event, payload: { message } }] }),
      });
      return res.status;
    },
    'HTTP event path': async (event, message) => {
      const res = await fetch(`${keys.url}/realtime/v1/api/broadcast/orv-global/events/${encodeURIComponent(event)}`, {
        method: 'POST', headers, body: JSON.stringify({ message }),
      });
      return res.status;
    },
  };
  const refused = { websocket: 'error', 'client httpSend': 'Unauthorized: only operators send system events',
    'HTTP messages list': 403, 'HTTP event path': 403 };
  const spellings = ['sys_toast_broadcast', 'SYS_TOAST_BROADCAST', 'Sys_Toast_Broadcast', 'sYs_tOaSt_bRoAdCaSt'];
  const forged = [];
  for (const [entry, send] of Object.entries(entryPoints)) {
    for (const event of spellings) {
      const message = randomUUID();
      forged.push(message);
      assert.equal(await send(event, message), refused[entry], `${entry} ${event}`);
    }
  }
  assert.ok(await heard.none((m) => forged.includes(m.payload.message), 1000), 'no forged system event delivered');

  // The same listener does hear the operator's, in upper case too: the
  // check above could have failed.
  const op = await as(U.op);
  const chOp = op.client.channel('orv-global', { config: { broadcast: { ack: true } } });
  assert.equal((await subscribe(chOp)).status, 'SUBSCRIBED');
  const real = randomUUID();
  assert.equal(await chOp.send({ type: 'broadcast', event: 'SYS_TOAST_BROADCAST', payload: { message: real } }), 'ok');
  assert.deepEqual((await heard.next((m) => m.payload.message === real)).meta, { user_id: U.op, role: 'sysadmin' });
});

test('frames over the message limit are refused from their header', { skip }, async () => {
  const { ws } = await openSocket();
  assert.ok(ws);
  ws.on('error', () => {});
  const closing = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
  ws._socket.write(frameHeader(4 * 1024 * 1024));
  ws._socket.write(Buffer.alloc(64 * 1024, 0x20));
  const code = await Promise.race([closing, sleep(10000).then(() => 'still open')]);
  assert.ok(code === 1009 || code === 1006, `closed as too big (${code})`);
  assert.ok(await healthy());
});

test('sockets holding partial frames are capped per address and in bytes; memory stays bounded', { skip, timeout: 180000 }, async (t) => {
  const pid = backendPid();
  assert.ok(pid, 'the backend process is found');
  const base = rss(pid);
  const sockets = [];
  try {
    // The reported attack: 200 sockets of one address, each with a partial
    // 4 MiB frame.
    const results = await Promise.all(Array.from({ length: 200 }, () => openSocket('127.0.0.1')));
    const opened = results.filter((r) => r.ws).map((r) => r.ws);
    sockets.push(...opened);
    assert.ok(opened.length <= 64, `at most 64 sockets of one address (${opened.length})`);
    assert.ok(results.filter((r) => r.status === 429).length >= 136, 'the rest are refused with 429');
    for (const ws of opened) {
      ws.on('error', () => {});
      ws._socket.write(frameHeader(4 * 1024 * 1024));
      ws._socket.write(Buffer.alloc(256 * 1024, 0x20));
    }
    const closed = await Promise.all(opened.map((ws) => closedWithin(ws, 15000)));
    assert.ok(closed.every(Boolean), 'each oversized frame closed its socket');

    // Frames within the limit, from several addresses, adding up past the
    // process-wide budget: sockets are dropped instead of memory growing.
    const addresses = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5', '127.0.0.6'];
    const more = (await Promise.all(addresses.flatMap((a) => Array.from({ length: 60 }, () => openSocket(a)))))
      .filter((r) => r.ws).map((r) => r.ws);
    sockets.push(...more);
    assert.ok(more.length >= 250, `sockets of other addresses are accepted (${more.length})`);
    const piece = Buffer.alloc(240 * 1024, 0x20);
    for (const ws of more) {
      ws.on('error', () => {});
      ws._socket.write(frameHeader(250 * 1024));
      ws._socket.write(piece);
    }
    let dropped = 0;
    for (let i = 0; i < 100; i++) {
      dropped = more.filter((ws) => ws.readyState !== WebSocket.OPEN || ws._socket.destroyed).length;
      if (dropped > 0 && i > 20) break;
      await sleep(100);
    }
    assert.ok(dropped > 0, 'sockets past the inbound budget are dropped');
    const grown = rss(pid) - base;
    t.diagnostic(`${more.length} sockets sent partial frames, ${dropped} dropped; resident memory grew by ${Math.round(grown / 1048576)} MiB`);
    assert.ok(grown < 150 * 1024 * 1024, `memory stayed bounded: grew by ${Math.round(grown / 1048576)} MiB`);
    assert.ok(await healthy(), '/health answers meanwhile');
  } finally {
    for (const ws of sockets) ws.terminate();
  }
  // Given back: a new socket of the first address is accepted again.
  await sleep(500);
  const again = await openSocket('127.0.0.1');
  assert.ok(again.ws, `accepted again after the others closed (${again.status ?? again.error})`);
  again.ws.close();
});

test('a frame nested far past the JSON depth limit leaves the service running', { skip }, async () => {
  const { ws } = await openSocket();
  const replies = inbox();
  ws.on('message', (d) => { try { replies.push(JSON.parse(d.toString())); } catch { /* not ours */ } });
  ws.on('error', () => {});
  const deep = '['.repeat(100_000) + ']'.repeat(100_000);
  ws.send(deep);
  ws.send(`["1","1","realtime:orv-global","phx_join",{"config":{},"access_token":"${mint(keys.secret, U.ownerA)}"}]`);
  assert.equal((await replies.next((m) => m[1] === '1'))[4].status, 'ok');
  ws.send(`["1","2","realtime:orv-global","broadcast",{"type":"broadcast","event":"x","payload":${deep}}]`);
  ws.send('["1","3","phoenix","heartbeat",{}]');
  assert.equal((await replies.next((m) => m[1] === '3'))[4].status, 'ok', 'the socket reads on');
  assert.ok(await healthy());
  ws.close();
});

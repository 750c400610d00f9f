// Realtime figures against the running backend:
//  1. commit-to-delivery latency of a row change with SOCKETS subscribed
//     sockets (each change is delivered to every one of them);
//  2. broadcast fan-out: delivered messages per second to SOCKETS sockets.
// The sockets speak the channel protocol directly (the client library's
// framing) so that one process can hold a thousand of them.
import WebSocket from 'ws';
import { randomUUID } from 'node:crypto';
import { backendKeys, database, makeBusinesses, mint, psqlAsync } from '../tests/contract/realtime-support.mjs';

const SOCKETS = Number(process.env.RT_SOCKETS || 1000);
const CHANGES = Number(process.env.RT_CHANGES || 200);
const BROADCASTS = Number(process.env.RT_BROADCASTS || 300);

const keys = backendKeys();
const psql = database();
const U = makeBusinesses(psql);
const wsUrl = keys.url.replace(/^http/, 'ws') + `/realtime/v1/websocket?apikey=${keys.anon_key}&vsn=2.0.0`;
const topic = `realtime:orv-tenant-${U.ownerA}`;
const tokens = [mint(keys.secret, U.ownerA), mint(keys.secret, U.m1)];

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

function open(i) {
  return new Promise((resolve, reject) => {
    // A thousand clients come from many hosts; the service counts sockets
    // per address, so they are spread over loopback addresses here.
    const ws = new WebSocket(wsUrl, { perMessageDeflate: false, localAddress: `127.0.0.${2 + (i % 50)}` });
    const sock = { ws, onMessage: null };
    ws.on('error', reject);
    ws.on('open', () => {
      ws.send(JSON.stringify(['1', '1', topic, 'phx_join', {
        config: {
          broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, private: false,
          postgres_changes: [{ event: 'INSERT', schema: 'public', table: 'sales' }],
        },
        access_token: tokens[i % tokens.length],
      }]));
    });
    ws.on('message', (data) => {
      if (sock.onMessage) return sock.onMessage(data);
      const text = data.toString();
      if (text.includes('"phx_reply"')) {
        if (!text.includes('"status":"ok"')) return reject(new Error(text));
        resolve(sock);
      }
    });
  });
}

const sockets = [];
for (let i = 0; i < SOCKETS; i += 50) {
  const batch = [];
  for (let j = i; j < Math.min(SOCKETS, i + 50); j++) batch.push(open(j));
  sockets.push(...(await Promise.all(batch)));
}
console.log(`${sockets.length} sockets joined ${topic.replace('realtime:', '')}`);

// ---- 1. row change latency --------------------------------------------------
const marker = `bench-${randomUUID().slice(0, 8)}`;
const latencies = [];
let received = 0;
for (const s of sockets) {
  s.onMessage = (data) => {
    const now = Date.now();
    const text = data.toString();
    const at = text.indexOf(`"notes":"${marker}:`);
    if (at < 0) return;
    const sent = Number(text.slice(at + marker.length + 10, text.indexOf('"', at + marker.length + 10)));
    latencies.push(now - sent);
    received++;
  };
}
// One commit per statement; the row carries its own insert time.
let script = '';
for (let i = 0; i < CHANGES; i++) {
  script += `insert into public.sales (owner_id, branch_id, amount, notes) values ('${U.ownerA}', '${U.a1}', ${i},
    '${marker}:' || (extract(epoch from clock_timestamp()) * 1000)::bigint);\nselect pg_sleep(${Number(process.env.RT_GAP_MS || 20) / 1000});\n`;
}
await psqlAsync(script);
const expected = CHANGES * SOCKETS;
for (let i = 0; i < 200 && received < expected; i++) await new Promise((r) => setTimeout(r, 50));
latencies.sort((a, b) => a - b);
console.log(`row change: ${CHANGES} commits x ${SOCKETS} sockets, ${received}/${expected} delivered`);
console.log(`row change commit-to-delivery: median ${pct(latencies, 0.5)} ms, p99 ${pct(latencies, 0.99)} ms, max ${latencies[latencies.length - 1]} ms`);

// ---- 2. broadcast fan-out ---------------------------------------------------
let delivered = 0;
let last = 0;
for (const s of sockets) s.onMessage = () => { delivered++; last = performance.now(); };
const sender = sockets[0];
const want = BROADCASTS * (SOCKETS - 1);
const started = performance.now();
for (let i = 0; i < BROADCASTS; i++) {
  sender.ws.send(JSON.stringify(['1', String(i + 2), topic, 'broadcast',
    { type: 'broadcast', event: 'data_mutation', payload: { table: 'sales', eventType: 'INSERT', i, new: { id: randomUUID(), amount: i } } }]));
}
for (let i = 0; i < 600 && delivered < want; i++) await new Promise((r) => setTimeout(r, 50));
const seconds = (last - started) / 1000;
console.log(`broadcast fan-out: ${BROADCASTS} messages x ${SOCKETS - 1} receivers, ${delivered}/${want} delivered in ${seconds.toFixed(2)} s = ${Math.round(delivered / seconds)} msgs/s`);

for (const s of sockets) s.ws.terminate();
process.exit(0);

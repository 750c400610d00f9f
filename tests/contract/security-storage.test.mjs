// Attacks on file storage through its entry points (upload, upsert, update,
// remove, read), each checked for the sound answer and for what must not
// have changed: another user's bytes and owner, the served headers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { skip, signedInClient, serviceClient, BACKEND, DATA_DIR, keys, sql } from './support/backend-harness.mjs';

const BUCKET = 'chat-attachments';
const publicUrl = (name) => `${BACKEND}/storage/v1/object/public/${BUCKET}/${name}`;
const tokenOf = async (db) => (await db.auth.getSession()).data.session.access_token;

async function readBack(name) {
  const res = await fetch(publicUrl(name));
  return { status: res.status, type: res.headers.get('content-type'), headers: res.headers, text: await res.text() };
}

const ownerOf = (name) =>
  sql(`select coalesce(owner::text, '') from storage.objects where bucket_id = '${BUCKET}' and name = '${name.replace(/'/g, "''")}'`);

// An upload sent byte for byte: node's own client refuses line breaks in
// headers, which is exactly what these requests carry.
function rawRequest(method, path, headers, body) {
  const url = new URL(BACKEND);
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(url.port), url.hostname);
    let data = '';
    socket.on('data', (d) => { data += d.toString('latin1'); });
    socket.on('end', () => {
      const [head, ...rest] = data.split('\r\n\r\n');
      resolve({ status: Number(head.split(' ')[1]), head, body: rest.join('\r\n\r\n') });
    });
    socket.on('error', reject);
    const lines = [`${method} ${path} HTTP/1.1`, `Host: ${url.host}`, 'Connection: close',
      `Content-Length: ${Buffer.byteLength(body, 'latin1')}`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)];
    socket.end(Buffer.from(lines.join('\r\n') + '\r\n\r\n' + body, 'latin1'));
  });
}

function multipart(partType, content) {
  const boundary = `----probe${randomUUID().slice(0, 8)}`;
  const body = `--${boundary}\r\nContent-Disposition: form-data; name="cacheControl"\r\n\r\n3600\r\n` +
    `--${boundary}\r\nContent-Disposition: form-data; name=""; filename="blob"\r\n` +
    `Content-Type: ${partType}\r\n\r\n${content}\r\n--${boundary}--\r\n`;
  return { type: `multipart/form-data; boundary=${boundary}`, body };
}

test("another user's object can be neither replaced nor removed", { skip }, async () => {
  const a = await signedInClient('victim');
  const b = await signedInClient('intruder');
  const name = `${a.user.id}/${randomUUID()}/avatar.txt`;
  const original = `original bytes ${randomUUID()}`;
  const up = await a.client.storage.from(BUCKET).upload(name, new Blob([original], { type: 'text/plain' }));
  assert.equal(up.error, null);
  const bToken = await tokenOf(b.client);
  const forged = '<script>stolen()</script>';

  const attempts = [
    ['upload with upsert', () => b.client.storage.from(BUCKET).upload(name, new Blob([forged], { type: 'text/html' }), { upsert: true }), 403],
    ['update (PUT)', () => b.client.storage.from(BUCKET).update(name, new Blob([forged], { type: 'text/html' })), 403],
    // The object lies in the other user's folder: refused as such, before
    // its being there is looked at.
    ['upload without upsert', () => b.client.storage.from(BUCKET).upload(name, new Blob([forged])), 403],
    ['raw POST with x-upsert', async () => {
      const res = await fetch(`${BACKEND}/storage/v1/object/${BUCKET}/${name}`, {
        method: 'POST', body: forged,
        headers: { apikey: keys().anon_key, Authorization: `Bearer ${bToken}`, 'Content-Type': 'text/html', 'x-upsert': 'true' },
      });
      return { error: res.ok ? null : { statusCode: String(res.status), body: await res.json() } };
    }, 403],
    ['raw PUT', async () => {
      const res = await fetch(`${BACKEND}/storage/v1/object/${BUCKET}/${name}`, {
        method: 'PUT', body: forged,
        headers: { apikey: keys().anon_key, Authorization: `Bearer ${bToken}`, 'Content-Type': 'text/html' },
      });
      return { error: res.ok ? null : { statusCode: String(res.status), body: await res.json() } };
    }, 403],
  ];
  for (const [what, attempt, status] of attempts) {
    const { error } = await attempt();
    assert.ok(error, `${what} is refused`);
    assert.equal(String(error.statusCode ?? error.status), String(status), what);
    const after = await readBack(name);
    assert.equal(after.text, original, `${what}: the bytes are unchanged`);
    assert.equal(after.type, 'text/plain', `${what}: the media type is unchanged`);
    assert.equal(ownerOf(name), a.user.id, `${what}: the owner is unchanged`);
  }

  const removed = await b.client.storage.from(BUCKET).remove([name]);
  assert.deepEqual(removed.data, [], 'nothing of another user is removed');
  assert.equal((await readBack(name)).text, original);

  // The owner, and the service role, still replace it; the owner stays.
  const mine = await a.client.storage.from(BUCKET).upload(name, new Blob(['owner v2'], { type: 'text/plain' }), { upsert: true });
  assert.equal(mine.error, null);
  assert.equal((await readBack(name)).text, 'owner v2');
  const svc = await serviceClient().storage.from(BUCKET).upload(name, new Blob(['service v3'], { type: 'text/plain' }), { upsert: true });
  assert.equal(svc.error, null);
  assert.equal((await readBack(name)).text, 'service v3');
  assert.equal(ownerOf(name), a.user.id);
  const gone = await a.client.storage.from(BUCKET).remove([name]);
  assert.equal(gone.data.length, 1);
  assert.equal((await readBack(name)).status, 404);
});

test('media types that are not clean are refused at upload and never served raw', { skip }, async () => {
  const { client: db, user } = await signedInClient('mediatype');
  const token = await tokenOf(db);
  const auth = { apikey: keys().anon_key, Authorization: `Bearer ${token}` };
  const cases = [
    ['line feed in the part type', 'text/html\nX-Content-Type-Options: off\nContent-Security-Policy: none'],
    ['carriage return in the part type', 'text/html\rX-Injected: 1'],
    ['control character in the part type', 'text/html\x0bx'],
    ['not type/subtype', '<script>alert(1)</script>'],
    ['two types', 'text/html, image/png'],
  ];
  for (const [what, type] of cases) {
    const name = `${user.id}/${randomUUID()}.html`;
    const { type: ct, body } = multipart(type, '<script>alert(document.cookie)</script>');
    const res = await rawRequest('POST', `/storage/v1/object/${BUCKET}/${name}`, { ...auth, 'Content-Type': ct }, body);
    assert.equal(res.status, 400, `${what}: ${res.head.split('\r\n')[0]}`);
    assert.deepEqual(Object.keys(JSON.parse(res.body)).sort(), ['error', 'message', 'statusCode'], what);
    assert.equal(ownerOf(name), '', `${what}: nothing stored`);
    assert.equal((await readBack(name)).status, 404, what);
  }
  // The raw body's own Content-Type is checked the same way.
  const rawName = `${user.id}/${randomUUID()}.bin`;
  const raw = await rawRequest('POST', `/storage/v1/object/${BUCKET}/${rawName}`, { ...auth, 'Content-Type': 'not a type' }, 'x');
  assert.equal(raw.status, 400);
  assert.equal(ownerOf(rawName), '');

  // A row stored before the check: its value never becomes a header.
  const name = `${user.id}/${randomUUID()}.txt`;
  assert.equal((await db.storage.from(BUCKET).upload(name, new Blob(['<b>kept</b>'], { type: 'text/plain' }))).error, null);
  sql(`update storage.objects set mimetype = E'text/html\\r\\nX-Injected: yes\\r\\n\\r\\n<script>' where bucket_id = '${BUCKET}' and name = '${name}'`);
  const served = await rawRequest('GET', `/storage/v1/object/public/${BUCKET}/${name}`, {}, '');
  assert.equal(served.status, 200);
  assert.doesNotMatch(served.head, /X-Injected/i);
  assert.match(served.head, /\r\nContent-Type: application\/octet-stream\r\n/i);
  assert.match(served.head, /\r\nX-Content-Type-Options: nosniff\r\n/i);
  assert.match(served.head, /\r\nContent-Security-Policy: sandbox/i);
  assert.equal(served.body, '<b>kept</b>');
});

test('an object named like a folder does not block anyone else, conflicts are 409', { skip }, async () => {
  const a = await signedInClient('folder-a');
  const b = await signedInClient('folder-b');
  const tag = randomUUID().slice(0, 8);
  const cases = [
    // [who, name, bytes]: in this order, each must be stored
    [a, `voice-notes-${tag}`, 'an object named like the folder'],
    [b, `voice-notes-${tag}/${randomUUID()}.webm`, 'a clip of another tenant in it'],
    [a, `voice-notes-${tag}/${randomUUID()}.webm`, 'a clip of the first tenant in it'],
    [b, `inbox-${tag}/deep/${randomUUID()}.txt`, 'a file in a folder first'],
    [a, `inbox-${tag}/deep`, 'then an object named like that folder'],
    [a, `inbox-${tag}`, 'and like its parent'],
  ];
  for (const [who, name, bytes] of cases) {
    const up = await who.client.storage.from(BUCKET).upload(name, new Blob([bytes], { type: 'text/plain' }));
    assert.equal(up.error, null, `${name}: ${up.error?.message}`);
  }
  for (const [, name, bytes] of cases) assert.equal((await readBack(name)).text, bytes, name);

  const token = await tokenOf(b.client);
  const dup = await fetch(`${BACKEND}/storage/v1/object/${BUCKET}/${cases[1][1]}`, {
    method: 'POST', body: 'again',
    headers: { apikey: keys().anon_key, Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain' },
  });
  assert.equal(dup.status, 409);
  assert.deepEqual(await dup.json(), { statusCode: '409', error: 'Duplicate', message: 'The resource already exists' });
  assert.equal((await readBack(cases[1][1])).text, cases[1][2]);
});

test('objects kept under their names by earlier versions are still served and removed', { skip }, async () => {
  const { client: db, user } = await signedInClient('legacy');
  const name = `${user.id}/${randomUUID()}/old.txt`;
  sql(`insert into storage.objects (bucket_id, name, owner, size, mimetype) values ('${BUCKET}', '${name}', '${user.id}', 9, 'text/plain')`);
  const dir = join(DATA_DIR, 'storage', BUCKET, ...name.split('/').slice(0, -1));
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(DATA_DIR, 'storage', BUCKET, name), 'old bytes');
  assert.equal((await readBack(name)).text, 'old bytes');
  const replaced = await db.storage.from(BUCKET).upload(name, new Blob(['new bytes'], { type: 'text/plain' }), { upsert: true });
  assert.equal(replaced.error, null);
  assert.equal((await readBack(name)).text, 'new bytes');
  assert.equal((await db.storage.from(BUCKET).remove([name])).data.length, 1);
  assert.equal((await readBack(name)).status, 404);
});

test("a tenant's folder belongs to that tenant: others cannot put files in it, the tenant may replace and remove them", { skip }, async () => {
  const a = await signedInClient('folder-owner');
  const b = await signedInClient('folder-squatter');
  const name = `${a.user.id}/logo-${randomUUID().slice(0, 8)}.png`;
  // The intruder's upload is refused and leaves no row; in any spelling of the id.
  for (const spelt of [name, name.toUpperCase().replace('.PNG', '.png')]) {
    const up = await b.client.storage.from(BUCKET).upload(spelt, new Blob(['squatted'], { type: 'image/png' }));
    assert.ok(up.error, `${spelt} refused`);
    assert.equal(Number(sql(`select count(*) from storage.objects where bucket_id = '${BUCKET}' and lower(name) = lower('${spelt}')`)), 0);
  }
  // An object someone put there earlier (before this rule) is the tenant's
  // to replace and remove.
  const old = `${a.user.id}/old-${randomUUID().slice(0, 8)}.png`;
  const service = serviceClient();
  assert.equal((await service.storage.from(BUCKET).upload(old, new Blob(['old'], { type: 'image/png' }))).error, null);
  sql(`update storage.objects set owner = '${b.user.id}' where bucket_id = '${BUCKET}' and name = '${old}'`);
  const replaced = await a.client.storage.from(BUCKET).upload(old, new Blob(['mine'], { type: 'image/png' }), { upsert: true });
  assert.equal(replaced.error, null);
  assert.equal((await readBack(old)).text, 'mine');
  assert.equal((await a.client.storage.from(BUCKET).remove([old])).data.length, 1);
  assert.equal((await readBack(old)).status, 404);
  // The tenant itself, and folders named by no id, work as before.
  assert.equal((await a.client.storage.from(BUCKET).upload(name, new Blob(['logo'], { type: 'image/png' }))).error, null);
  assert.equal(ownerOf(name), a.user.id);
  const shared = `chat-attachments/${Date.now()}_note.txt`;
  assert.equal((await b.client.storage.from(BUCKET).upload(shared, new Blob(['hi'], { type: 'text/plain' }))).error, null);
});

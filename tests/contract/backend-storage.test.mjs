// Storage through the real client: upload to the chat-attachments bucket,
// read through the public address the client builds, checked object names,
// the size limit and who may write.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import http from 'node:http';
import { skip, client, signedInClient, BACKEND, keys } from './support/backend-harness.mjs';

test('upload then read back through the public address', { skip }, async () => {
  const { client: db, user } = await signedInClient('files');
  const bytes = randomBytes(50_000);
  const path = `${user.id}/${randomUUID()}/photo one.png`;
  const up = await db.storage.from('chat-attachments').upload(path, new Blob([bytes], { type: 'image/png' }), { upsert: false });
  assert.equal(up.error, null);
  assert.equal(up.data.path, path);
  const { data } = db.storage.from('chat-attachments').getPublicUrl(path);
  assert.ok(data.publicUrl.startsWith(`${BACKEND}/storage/v1/object/public/chat-attachments/`));
  const res = await fetch(data.publicUrl);
  assert.equal(res.status, 200);
  assert.equal(res.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), bytes);

  const dup = await db.storage.from('chat-attachments').upload(path, new Blob(['x']));
  assert.ok(dup.error, 'a second upload without upsert is refused');
  const replaced = await db.storage.from('chat-attachments').upload(path, new Blob(['new'], { type: 'text/plain' }), { upsert: true });
  assert.equal(replaced.error, null);
  const after = await fetch(data.publicUrl);
  assert.equal(await after.text(), 'new');
  // Stored files never run as pages of the service's origin.
  assert.match(after.headers.get('content-security-policy'), /sandbox/);

  const removed = await db.storage.from('chat-attachments').remove([path]);
  assert.equal(removed.error, null);
  assert.equal((await fetch(data.publicUrl)).status, 404);
});

test('object names that leave the bucket are refused', { skip }, async () => {
  const { client: db } = await signedInClient('traversal');
  const names = ['../escape.txt', 'a/../../escape.txt', 'a/./b.txt', 'a//b.txt', 'a\\..\\b.txt', '..', 'a/..'];
  const token = (await db.auth.getSession()).data.session.access_token;
  // Sent as raw paths: fetch would resolve the dots before sending.
  const post = (path) => new Promise((resolve, reject) => {
    const req = http.request(`${BACKEND}/`, {
      method: 'POST', path,
      headers: { apikey: keys().anon_key, Authorization: `Bearer ${token}`, 'Content-Type': 'text/plain' },
    }, (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', reject);
    req.end('x');
  });
  for (const name of names) {
    assert.equal(await post(`/storage/v1/object/chat-attachments/${name}`), 400, name);
    assert.equal(await post(`/storage/v1/object/chat-attachments/${encodeURIComponent(name)}`), 400, name);
  }
  const read = await fetch(`${BACKEND}/storage/v1/object/public/chat-attachments/..%2F..%2Fkeys.json`);
  assert.notEqual(read.status, 200);
  const encoded = await fetch(`${BACKEND}/storage/v1/object/public/chat-attachments/%2E%2E/%2E%2E/keys.json`);
  assert.notEqual(encoded.status, 200);
});

test('size limit and signed-in writers only', { skip }, async () => {
  const anon = client();
  const refused = await anon.storage.from('chat-attachments').upload(`anon/${randomUUID()}.txt`, new Blob(['hi']));
  assert.ok(refused.error);
  const { client: db } = await signedInClient('big');
  const big = await db.storage.from('chat-attachments').upload(`big/${randomUUID()}.bin`, new Blob([Buffer.alloc(10 * 1024 * 1024 + 1)]));
  assert.ok(big.error);
  assert.equal(big.error.statusCode ?? big.error.status ?? '413', '413');
});

// A fetch whose connections leave from a chosen loopback address
// (127.0.0.2, 127.0.0.3, ...), so one test machine can play several clients
// for the service's per-address limits. Handed to supabase-js as its fetch.
import http from 'node:http';

export function fetchFrom(localAddress) {
  return (input, init = {}) => new Promise((resolve, reject) => {
    const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
    const headers = {};
    new Headers(init.headers || {}).forEach((v, k) => { headers[k] = v; });
    const method = (init.method || 'GET').toUpperCase();
    const req = http.request(url, { method, headers, localAddress }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const h = new Headers();
        for (const [k, v] of Object.entries(res.headers)) h.set(k, Array.isArray(v) ? v.join(', ') : v);
        const bodiless = res.statusCode === 204 || res.statusCode === 304 || method === 'HEAD';
        resolve(new Response(bodiless ? null : Buffer.concat(chunks), { status: res.statusCode, headers: h }));
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    if (init.signal) init.signal.addEventListener('abort', () => req.destroy(new Error('aborted')));
    if (init.body != null) req.write(typeof init.body === 'string' ? init.body : Buffer.from(init.body));
    req.end();
  });
}

// The page's one backend client. Address and public key are deployment
// settings served by the host as /config.js (window.ORVANTA_CONFIG).
import { createClient } from '@supabase/supabase-js';
import { createRefreshThrottle } from './refresh-throttle.js';
import { AUTH_STORAGE_KEY } from './storage.js';
import { answerWatchingFetch } from './reachability.js';

export { AUTH_STORAGE_KEY };

export function readBackendConfig() {
  const c = globalThis.ORVANTA_CONFIG || {};
  return { url: String(c.backendUrl || '').replace(/\/+$/, ''), anonKey: String(c.anonKey || '') };
}

// Operations that ask for the session lock run at once: two windows of the
// application refresh independently and the throttle keeps each page calm.
const noLock = async (_name, _acquireTimeout, fn) => fn();

function safeStorage() {
  try { return globalThis.localStorage; } catch { return undefined; }
}

export function createBackendClient(config = readBackendConfig()) {
  let url = config.url;
  if (!url) {
    console.error('[Auth] Backend address missing from /config.js; requests will fail until it is set.');
    url = (globalThis.location?.origin || 'http://localhost') + '/__no_backend__';
  }
  const client = createClient(url, config.anonKey || 'missing-key', {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
      storageKey: AUTH_STORAGE_KEY,
      storage: safeStorage(),
      lock: noLock,
      flowType: 'implicit',
    },
    realtime: { params: { eventsPerSecond: 10 } },
    global: { fetch: answerWatchingFetch() },
  });
  const original = client.auth.refreshSession.bind(client.auth);
  client.auth.refreshSession = createRefreshThrottle({
    refresh: original,
    currentSession: async () => (await client.auth.getSession())?.data?.session ?? null,
  });
  return client;
}

// Taken before the client reads (and clears) a session carried in the address.
export const initialLocationHash = String(globalThis.location?.hash || '');

export const supabase = createBackendClient();
export const backendUrl = readBackendConfig().url;
export const anonKey = readBackendConfig().anonKey;

// The persistent (localStorage) and per-run (sessionStorage) key-value
// stores of the page. Both never raise: a full or blocked store reads as empty.

function wrap(getStore) {
  return {
    get(key) { try { return getStore()?.getItem(key) ?? null; } catch { return null; } },
    set(key, value) { try { getStore()?.setItem(key, String(value)); return true; } catch { return false; } },
    remove(key) { try { getStore()?.removeItem(key); } catch { /* ignore */ } },
    keys() {
      try {
        const s = getStore();
        const out = [];
        for (let i = 0; i < (s?.length ?? 0); i++) out.push(s.key(i));
        return out;
      } catch { return []; }
    },
    getJSON(key) {
      const raw = this.get(key);
      if (raw == null) return null;
      try { return JSON.parse(raw); } catch { return null; }
    },
  };
}

export const persist = wrap(() => globalThis.localStorage);
export const perRun = wrap(() => globalThis.sessionStorage);

// Where the backend client keeps the signed-in session (localStorage). The
// first screen reads it without loading the client to know whether anyone
// may be signed in.
export const AUTH_STORAGE_KEY = 'orvanta-auth-token';

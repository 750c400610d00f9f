// Loads view modules on first use (one chunk each) and retries a failed
// load once after 200 ms. A module is reached through its import only.
import { allModuleLoaders } from './views.js';

const cache = new Map(); // module loader -> Promise<module>
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function load(loader, key) {
  try {
    return await loader();
  } catch (err) {
    console.error(`[Module Loader] Failed loading "${key}":`, err?.message ?? err);
    await sleep(200);
    try {
      return await loader();
    } catch (err2) {
      console.error(`[Module Loader] Failed loading "${key}": on retry`, err2?.message ?? err2);
      throw err2;
    }
  }
}

/** The module of a row of the views table; a failed load is forgotten so the next call tries again. */
export function loadViewModule(view, key = view.id) {
  const loader = view.module;
  if (cache.has(loader)) return cache.get(loader);
  const pending = load(loader, key).catch((err) => {
    cache.delete(loader);
    throw err;
  });
  cache.set(loader, pending);
  return pending;
}

export function forgetViewModule(view) {
  if (view) cache.delete(view.module);
}

export function clearViewModuleErrors() {
  cache.clear();
}

let prefetched = false;
/**
 * Once per run, warm every view module: one at a time, each when the page is
 * idle. Loading them all at once ran their code in one stretch right after a
 * sign-in, and the page's own work (a sale's announcement, a redraw) waited
 * behind it.
 */
export function prefetchAllViewModules() {
  if (prefetched) return;
  prefetched = true;
  const waiting = [...allModuleLoaders()];
  const whenIdle = (fn) => {
    if (typeof globalThis.requestIdleCallback === 'function') globalThis.requestIdleCallback(fn, { timeout: 3500 });
    else setTimeout(fn, 200);
  };
  const next = () => {
    const loader = waiting.shift();
    if (loader) loader().catch(() => {}).finally(() => whenIdle(next));
  };
  whenIdle(next);
}

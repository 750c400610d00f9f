// Loads view modules on first use, publishes their functions as globals,
// and retries a failed load once after 200 ms.
import { moduleLoaderFor, allModuleLoaders } from './routes.js';

const cache = new Map(); // key -> Promise<module>

const keyFor = (role, viewId) => (role === 'sysadmin' ? 'sysadmin' : `${role}:${viewId}`);

function publish(mod) {
  const fns = {};
  for (const [name, value] of Object.entries(mod)) if (typeof value === 'function') fns[name] = value;
  Object.assign(globalThis, fns);
  return mod;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function load(loader, key) {
  try {
    return publish(await loader());
  } catch (err) {
    console.error(`[Module Loader] Failed loading "${key}":`, err?.message ?? err);
    await sleep(200);
    try {
      return publish(await loader());
    } catch (err2) {
      console.error(`[Module Loader] Failed loading "${key}": on retry`, err2?.message ?? err2);
      throw err2;
    }
  }
}

/** The module of a view (null when the role has no such view). */
export function ensureOrvViewModule(role, viewId) {
  const loader = moduleLoaderFor(role, viewId);
  if (!loader) return Promise.resolve(null);
  const key = keyFor(role, viewId);
  if (cache.has(key)) return cache.get(key);
  const pending = load(loader, key).catch((err) => {
    cache.delete(key);
    throw err;
  });
  cache.set(key, pending);
  return pending;
}

export function forgetViewModule(role, viewId) {
  cache.delete(keyFor(role, viewId));
}

export function clearViewModuleErrors() {
  cache.clear();
}

let prefetched = false;
/** Once per run, when the page is idle, warm every view module. */
export function prefetchAllViewModules() {
  if (prefetched) return;
  prefetched = true;
  const run = () => { for (const loader of allModuleLoaders()) loader().catch(() => {}); };
  if (typeof globalThis.requestIdleCallback === 'function') globalThis.requestIdleCallback(run, { timeout: 3500 });
  else setTimeout(run, 2000);
}

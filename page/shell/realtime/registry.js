// What view modules hand to realtime, one line each, when they load.
//
//   registerViewRefresh(role, key, viewId, redraw)
//     role    'owner' | 'branch' | 'sysadmin'
//     key     the table whose row changes concern the view, optionally with a
//             prefix "_<name>_" so one table can have several entries:
//             'sales', '_dashboard_sales', '_analytics_sales'
//     viewId  the view (as in the views table) the entry belongs to
//     redraw  () => void | Promise: draws the view again from its data
//   A change of that table, arriving while that view is the role's current
//   view, runs redraw, at most once per 350 ms per role and view however
//   many changes arrive. Example, in a view module:
//     registerViewRefresh('branch', 'sales', 'sales', () => render(main(), { viewId: 'sales' }));
//
//   registerListForget(tables, forget)
//     tables  a table name or a list of them
//     forget  (table, eventType, oldRow) => void: drops the module's cached
//             list so its next draw reads again
//   Called for every accepted change of those tables, and with no table
//   when the page resumes and every in-memory list is dropped. Example:
//     registerListForget(['inventory', 'central_inventory'], () => { cachedItems = null; });
//
//   onRealtimeChange(listener)
//     listener({ table, eventType, new, old, role }) for every accepted change
//     (dashboards patch their figures here, chat passes messages on).
// Each returns a function that removes the registration.

const REDRAW_DEBOUNCE_MS = 350;

const refresh = { owner: [], branch: [], sysadmin: [] };
const forgetters = [];
const changeListeners = new Set();
const timers = new Map();

/** The table of a refresh-table key: '_dashboard_sales' -> 'sales'. */
export function tableOfKey(key) {
  const k = String(key ?? '');
  const m = /^_[a-z0-9]+_(.+)$/i.exec(k);
  return m ? m[1] : k;
}

export function registerViewRefresh(role, key, viewId, redraw) {
  if (!refresh[role] || typeof redraw !== 'function' || !key || !viewId) throw new Error(`registerViewRefresh: bad entry ${role}/${key}/${viewId}`);
  const entry = { key: String(key), table: tableOfKey(key), viewId: String(viewId), redraw };
  refresh[role].push(entry);
  return () => { const i = refresh[role].indexOf(entry); if (i >= 0) refresh[role].splice(i, 1); };
}

export function registerListForget(tables, forget) {
  if (typeof forget !== 'function') throw new Error('registerListForget: forget must be a function');
  const entry = { tables: new Set([].concat(tables).map(String)), forget };
  forgetters.push(entry);
  return () => { const i = forgetters.indexOf(entry); if (i >= 0) forgetters.splice(i, 1); };
}

export function onRealtimeChange(listener) {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

/** The entries of a role that a change of `table` redraws while `activeView` is shown. */
function refreshEntries(role, table, activeView) {
  return (refresh[role] ?? []).filter((e) => e.table === table && e.viewId === activeView);
}

/** Schedules the redraws of a change (one per role and view per 350 ms); returns how many views. */
export function scheduleRedraws(role, table, activeView, delayMs = REDRAW_DEBOUNCE_MS) {
  const entries = refreshEntries(role, table, activeView);
  if (!entries.length) return 0;
  const key = `${role}-${activeView}`;
  const pending = timers.get(key) ?? { fns: new Set(), timer: null };
  for (const e of entries) pending.fns.add(e.redraw);
  clearTimeout(pending.timer);
  pending.timer = setTimeout(() => {
    timers.delete(key);
    for (const fn of pending.fns) {
      try {
        const r = fn();
        if (r && typeof r.catch === 'function') r.catch((err) => console.warn(`[Realtime] Redraw of ${key} failed:`, err?.message ?? err));
      } catch (err) { console.warn(`[Realtime] Redraw of ${key} failed:`, err?.message ?? err); }
    }
  }, delayMs);
  timers.set(key, pending);
  return 1;
}

/** The tables whose changes redraw `activeView` for a role. */
export function tablesOfView(role, activeView) {
  return [...new Set((refresh[role] ?? []).filter((e) => e.viewId === activeView).map((e) => e.table))];
}

/** Drops the cached lists of a table; without a table, every list. */
export function forgetLists(table = null, eventType = null, oldRow = null) {
  for (const f of forgetters.slice()) {
    if (table !== null && !f.tables.has(table)) continue;
    try { f.forget(table, eventType, oldRow); } catch (err) { console.warn('[Realtime] List forget failed:', err?.message ?? err); }
  }
}

export function notifyChangeListeners(change) {
  for (const fn of [...changeListeners]) {
    try {
      const r = fn(change);
      if (r && typeof r.catch === 'function') r.catch((err) => console.warn('[Realtime] Change listener failed:', err?.message ?? err));
    } catch (err) { console.warn('[Realtime] Change listener failed:', err?.message ?? err); }
  }
}

// What the queues and the synchronisation manager tell the rest of the page:
// notices for the user (queued, synced, refused) and "the waiting counts may
// have changed". The data layer has no screen of its own; the shell's sync
// badge listens here and turns notices into toasts.

const noticeListeners = new Set();
const changeListeners = new Set();
const activityListeners = new Set();

function fire(set, ...args) {
  for (const fn of [...set]) {
    try { fn(...args); } catch (err) { console.warn('[OfflineSync] listener error:', err?.message ?? err); }
  }
}

/** kind: 'sale_queued' | 'op_queued' | 'offline' | 'session_expired' | 'syncing' | 'sales_synced' | 'ops_synced' | 'sale_rejected' | 'op_rejected' */
export function emitNotice(kind, detail = {}) { fire(noticeListeners, { kind, ...detail }); }
export function onSyncNotice(fn) { noticeListeners.add(fn); return () => noticeListeners.delete(fn); }

export function emitQueueChange() { fire(changeListeners); }
export function onQueueChange(fn) { changeListeners.add(fn); return () => changeListeners.delete(fn); }

/** The manager's activity for the connection indicator: 'working' | 'idle' | 'failed'. */
export function emitSyncActivity(activity) { fire(activityListeners, activity); }
export function onSyncActivity(fn) { activityListeners.add(fn); return () => activityListeners.delete(fn); }

// The header's sync indicator, and the toasts for what the offline queues
// and the synchronisation manager report. Shows how many of the signed-in
// user's sales and operations are still waiting to be sent, so the user can
// see that nothing recorded offline has been forgotten. Whether the page is
// connected, syncing or failed comes from the network monitor; the monitor's
// own pill says "Offline", so this badge then only counts what waits.
import { onSyncNotice, onQueueChange, onSyncActivity } from '../data/sync-events.js';
import { pendingCounts } from '../data/offline-sync.js';
import { onStateChange } from './state.js';
import { toast, t } from './kit.js';
import { fmt } from './ui/index.js';
import { networkStatus, onNetworkStatus } from './connectivity/network.js';

let badge = null;
let counts = { sales: 0, operations: 0, queued: 0, rejectedSales: 0 };
let refreshTimer = null;

function label(entity) {
  return String(entity ?? '').replace('_', ' ').replace(/\b\w/g, (c) => c.toUpperCase());
}

function plural(n, one, many) { return `${n} ${n === 1 ? one : many}`; }

function money(v) {
  try { return fmt.currency(Number(v) || 0); } catch { return String(v ?? ''); }
}

function render() {
  if (!badge) return;
  const waiting = counts.sales + counts.operations + counts.queued;
  const parts = [];
  if (counts.sales) parts.push(plural(counts.sales, 'sale', 'sales'));
  if (counts.operations + counts.queued) parts.push(plural(counts.operations + counts.queued, 'record', 'records'));
  let text = '';
  let tone = 'slate';
  const status = networkStatus();
  if (status === 'offline') { text = waiting ? t('net_n_waiting', '{n} waiting', { n: waiting }) : ''; tone = 'amber'; }
  else if (status === 'syncing') { text = waiting ? `${t('net_syncing', 'Syncing...')} (${waiting})` : t('net_syncing', 'Syncing...'); tone = 'indigo'; }
  else if (status === 'sync_error') { text = t('net_sync_failed', 'Sync Failed'); tone = 'rose'; }
  else if (status === 'connecting') { text = t('net_connecting', 'Connecting...'); tone = 'slate'; }
  else if (waiting) { text = t('net_n_waiting', '{n} waiting', { n: waiting }); tone = 'amber'; }
  badge.dataset.network = status;
  const tip = [
    status === 'offline' ? t('offline_mode', 'Offline Mode') : '',
    parts.length ? `${parts.join(' and ')} waiting to be sent` : '',
    counts.rejectedSales ? `${plural(counts.rejectedSales, 'sale was', 'sales were')} refused by the server` : '',
  ].filter(Boolean).join('. ');
  badge.textContent = text;
  badge.title = tip;
  badge.dataset.waitingSales = String(counts.sales);
  badge.dataset.waitingRecords = String(counts.operations + counts.queued);
  badge.dataset.tone = tone;
  badge.className = `${text ? 'inline-flex' : 'hidden'} items-center rounded-full px-2 py-0.5 text-[11px] font-semibold shrink-0 `
    + {
      slate: 'bg-slate-100 text-slate-600', amber: 'bg-amber-100 text-amber-800', indigo: 'bg-indigo-100 text-indigo-700', rose: 'bg-rose-100 text-rose-700',
    }[tone];
}

function refresh() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(async () => {
    try { counts = await pendingCounts(); } catch { /* the counts stay as they were */ }
    render();
  }, 50);
}

const NOTICES = {
  sale_queued: (n) => [`${t('offline_sales_queued', 'offline sales queued')} (${n.pending} pending)`, 'info'],
  op_queued: (n) => [`${label(n.record?.entityType)} saved locally (offline mode). Will auto-sync when reconnected.`, 'info'],
  offline: () => [t('you_are_offline', 'You are offline. Sales will be queued and synced automatically.'), 'warning'],
  session_expired: () => [t('session_expired', 'Session expired. Please log in to sync offline sales.'), 'warning'],
  syncing: (n) => [`${t('syncing_now', 'Syncing now...')} (${n.count})`, 'info'],
  sales_synced: (n) => [`${t('sync_complete', 'All offline sales synced!')} (${n.count} ${t('sales', 'sales')})`, 'success'],
  sales_rejected: (n) => [`${n.count} ${t('rejected_sales_notice', 'offline sale(s) rejected by server (stock/permission conflict).')}`, 'error'],
  sale_rejected: (n) => {
    const r = n.record ?? {};
    const who = r.customer || 'Walk-in Customer';
    const what = r.items ? ` (${r.items})` : '';
    return [`Sale to ${who} of ${money(r.amount)}${what}, recorded offline on ${new Date(r.created_at || Date.now()).toLocaleString()}, was refused: ${n.reason}. Its stock has been put back.`, 'error', 12000];
  },
  ops_synced: (n) => [`Synced ${n.count} offline record(s) to server.`, 'success'],
  op_rejected: (n) => [`${label(n.record?.entityType)} recorded offline could not be saved: ${n.reason}`, 'error', 12000],
};

/** Puts the indicator into the header (after the layout is built) and starts listening. */
export function installSyncBadge() {
  const header = document.getElementById('appHeader');
  if (!header || badge) return;
  badge = document.createElement('span');
  badge.id = 'syncStatusBadge';
  badge.setAttribute('role', 'status');
  badge.setAttribute('aria-live', 'polite');
  const anchor = document.getElementById('navigatorButton');
  header.insertBefore(badge, anchor ?? null);
  onQueueChange(refresh);
  onSyncActivity(refresh);
  onNetworkStatus(render);
  onSyncNotice((n) => {
    const make = NOTICES[n.kind];
    if (make) {
      const [message, type, ms] = make(n);
      toast(message, type, ms);
    }
    refresh();
  });
  onStateChange((field) => { if (field === 'currentUserUuid' || field === 'role') refresh(); });
  globalThis.addEventListener?.('online', refresh);
  globalThis.addEventListener?.('offline', refresh);
  // The badge is drawn once per status: a language switch draws it again in the new words.
  globalThis.addEventListener?.('orv:language-changed', render);
  refresh();
}

// The page's realtime side. Every signed-in page joins two channels: the
// tenant channel of its business ("orv-tenant-<ownerId>", the operator's
// "orv-sysadmin") with presence, row changes and the devices'
// announcements, and "orv-global" with the operator's platform broadcasts
// and the platform tables' rows. One change handler decides whether a change
// concerns this identity, patches the local cache, updates the signed-in
// records in `state`, redraws the open view (views register with
// registerViewRefresh, see registry.js), drops cached lists, asks for
// notification recounts and shows short notices.
//
// The server decides what reaches a socket. Announcements ("data_mutation")
// are other devices' words: they are believed only as far as the sender
// stamp the realtime service writes allows (rules.js, trustAnnouncement).
// A write reported both by its announcement and by its row change raises
// one notice.
import { withBranchDefaults } from '../roles.js';
import { supabase } from '../../data/client.js';
import { localDb, syncManager, syncManagerCore } from '../../data/offline-sync.js';
import { RECONCILE_GAP_MS } from '../../data/sync-manager.js';
import { state } from '../state.js';
import { onShellEvent, emitShellEvent } from '../events.js';
import { toast } from '../kit.js';
import { fmt } from '../ui/index.js';
import { applyTheme } from '../app-shell.js';
import { applyModuleRestrictions } from '../nav/navigation.js';
import { hideRegistrationLink, showRegistrationLink } from '../signin/screen.js';
import { showMaintenanceScreen, hideMaintenanceScreen } from '../connectivity/maintenance.js';
import { showAppUpdateBanner } from '../connectivity/release.js';
import { probeConnection, networkStatus } from '../connectivity/network.js';
import { reconnectDelay } from './schedule.js';
import {
  subscriptionsFor, GLOBAL_SUBSCRIPTIONS, channelOf, identityOf, isRelevant, trustAnnouncement, sameId,
} from './rules.js';
import {
  registerViewRefresh, registerListForget, onRealtimeChange, scheduleRedraws, forgetLists, notifyChangeListeners, tablesOfView,
} from './registry.js';
import { toastFor } from './toasts.js';
import { createToastDeduper } from './dedupe.js';

export { registerViewRefresh, registerListForget, onRealtimeChange };

const JOIN_GUARD_MS = 1500;
const GLOBAL_TOPIC = 'orv-global';
const SYS_EVENTS = new Set([
  'sys_settings_update', 'sys_banners_update', 'sys_toast_broadcast', 'sys_survey_broadcast',
  'sys_version_broadcast', 'sys_push_broadcast',
]);
const NOTIFICATION_TABLES = new Set([
  'requests', 'access_requests', 'messages', 'task_comments', 'announcements', 'tasks', 'product_returns',
  'stock_transfers', 'notifications', 'profiles', 'branches',
]);
const PANEL_TABLES = new Set(['sales', 'expenses', 'tasks', 'inventory']);
const CHAT_TABLES = new Set(['messages', 'branches', 'chat_groups', 'group_members']);

let tenantChannel = null;
let globalChannel = null;
let tenantJoined = false;
let globalJoined = false;
let joinGeneration = 0;
let lastJoinAt = 0;
let lastTopic = null;
let lastKey = null;
let attempts = 0;
let reconnectTimer = null;
let authListening = false;

/** The joined tenant channel, or null. */
export let realtimeChannel = null;
/** Who is online on the tenant channel: presence key (lower case) -> first presence record. */
export const onlineUsers = {};

const firstSighting = createToastDeduper();
const debounceTimers = new Map();
function debounced(key, ms, fn) {
  clearTimeout(debounceTimers.get(key));
  debounceTimers.set(key, setTimeout(() => {
    debounceTimers.delete(key);
    try { fn(); } catch (err) { console.warn(`[Realtime] ${key} failed:`, err?.message ?? err); }
  }, ms));
}

const deviceOnline = () => globalThis.navigator?.onLine !== false;
const hasFields = (row) => !!row && typeof row === 'object' && Object.keys(row).length > 0;
const step = (name, fn) => {
  try {
    const r = fn();
    if (r && typeof r.catch === 'function') return r.catch((err) => console.warn(`[Realtime] ${name} failed:`, err?.message ?? err));
    return r;
  } catch (err) { console.warn(`[Realtime] ${name} failed:`, err?.message ?? err); return undefined; }
};

// ---- joining ----------------------------------------------------------------------

const REMOVE_WAIT_MS = 3000;

/**
 * Leaves a channel and makes sure the client no longer lists it: the
 * client hands out the listed channel for a topic instead of a new one, and
 * a leave that is never answered would leave the old one listed.
 */
async function dropChannel(ch) {
  const status = await Promise.race([
    supabase.removeChannel(ch).catch(() => 'error'),
    new Promise((r) => setTimeout(() => r('timed out'), REMOVE_WAIT_MS)),
  ]);
  if (status !== 'ok') {
    try { ch.teardown(); } catch { /* already gone */ }
    supabase.realtime.channels = supabase.realtime.channels.filter((c) => c !== ch);
  }
}

/** Forgets both channels at once (their status callbacks see they are replaced) and leaves them. */
function removeChannels() {
  const old = [tenantChannel, globalChannel].filter(Boolean);
  tenantChannel = null;
  globalChannel = null;
  realtimeChannel = null;
  tenantJoined = false;
  globalJoined = false;
  for (const k of Object.keys(onlineUsers)) delete onlineUsers[k];
  return Promise.all(old.map(dropChannel));
}

/** A channel of the client's that has not been joined before. */
async function freshChannel(topic, config) {
  let ch = supabase.channel(topic, { config });
  if (ch.joinedOnce) {
    await dropChannel(ch);
    ch = supabase.channel(topic, { config });
  }
  return ch;
}

function scheduleReconnect() {
  if (reconnectTimer) return;
  attempts += 1;
  const ms = reconnectDelay(attempts);
  console.info(`[Realtime] Scheduling automatic channel reconnect in ${ms}ms (attempt #${attempts})`);
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    if (deviceOnline() && state.role) void initRealtimeSync(true);
  }, ms);
}

async function reconcileAfterJoin() {
  // Changes made while this page was not joined come from the server's
  // records; a reconciliation that was just refused for running too soon
  // after another is tried once more.
  const r = await syncManager.reconcile(false, 'realtime_subscribed');
  if (r === null) setTimeout(() => { void syncManager.reconcile(false, 'realtime_subscribed'); }, RECONCILE_GAP_MS + 100);
}

function listenToAuthOnce() {
  if (authListening) return;
  authListening = true;
  supabase.auth.onAuthStateChange((event, session) => {
    setTimeout(() => {
      if ((event === 'TOKEN_REFRESHED' || event === 'SIGNED_IN') && session?.access_token) {
        supabase.realtime.setAuth(session.access_token)
          .then(() => console.info('Realtime socket auth token refreshed successfully.'))
          .catch((err) => console.warn('[Realtime] Token hand-over failed:', err?.message ?? err));
        if (!tenantChannel && state.role) void initRealtimeSync(true);
      } else if (event === 'SIGNED_OUT') destroyRealtimeSync();
    }, 0);
  });
}

/** Joins (or re-keys) the page's two channels; true when a join was started. */
export async function initRealtimeSync(forceReconnect = false) {
  if (!supabase?.channel) return false;
  const me = identityOf(state);
  if (!me.role) return false;
  if (me.role !== 'sysadmin' && !state.profile && !state.branchProfile) return false;
  const { topic, key } = channelOf(me, state.branchProfile);
  if (!topic) return false;
  const sameTarget = topic === lastTopic && key === lastKey;
  if (!forceReconnect && sameTarget && (tenantJoined || Date.now() - lastJoinAt < JOIN_GUARD_MS)) return false;
  lastJoinAt = Date.now();
  lastTopic = topic;
  lastKey = key;
  clearTimeout(reconnectTimer);
  reconnectTimer = null;
  const generation = ++joinGeneration;
  const leaving = removeChannels();
  listenToAuthOnce();

  // The session's token goes to the socket before the first join: a join
  // sent with the public key alone is refused for every business channel.
  try {
    const { data } = await supabase.auth.getSession();
    const token = data?.session?.access_token;
    if (token) await supabase.realtime.setAuth(token);
  } catch (err) { console.warn('[Realtime] Could not hand the session token to the socket:', err?.message ?? err); }
  await leaving;
  if (generation !== joinGeneration) return false; // a newer join or a leave came meanwhile

  const ch = await freshChannel(topic, { broadcast: { self: true, ack: false }, presence: { key } });
  if (generation !== joinGeneration) { void dropChannel(ch); return false; }
  ch.on('presence', { event: 'sync' }, () => {
    if (ch !== tenantChannel) return;
    step('Presence', () => rebuildOnlineUsers(ch.presenceState()));
    emitShellEvent('presence-changed', onlineUsers);
  });
  ch.on('broadcast', { event: 'data_mutation' }, (msg) => onDataMutation(msg));
  ch.on('broadcast', { event: 'inventory_delete' }, (msg) => onInventoryDelete(msg));
  ch.on('broadcast', { event: 'sync' }, (msg) => emitShellEvent('chat-sync', { ...(msg?.payload ?? {}), eventType: msg?.payload?.eventType || 'BROADCAST' }));
  ch.on('broadcast', { event: 'typing' }, (msg) => emitShellEvent('chat-typing', msg?.payload ?? {}));
  for (const sub of subscriptionsFor(me)) {
    ch.on('postgres_changes', { event: '*', schema: 'public', table: sub.table, ...(sub.filter ? { filter: sub.filter } : {}) }, onRowChange);
  }
  tenantChannel = ch;
  ch.subscribe((status, err) => {
    if (ch !== tenantChannel) return;
    if (status === 'SUBSCRIBED') {
      tenantJoined = true;
      realtimeChannel = ch;
      attempts = 0;
      console.info(`[Realtime] Joined ${topic}.`);
      // The backend is back: the header need not wait for the next periodic probe.
      if (networkStatus() === 'offline') void probeConnection();
      step('Presence', () => ch.track({ id: key, name: state.currentUser || me.role, role: me.role, online_at: new Date().toISOString() }));
      step('Reconciliation', reconcileAfterJoin);
      emitShellEvent('realtime-joined', topic);
    } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') {
      tenantJoined = false;
      realtimeChannel = null;
      console.warn(`[Realtime] Tenant channel ${status}:`, err?.message ?? '');
      // A lost channel is often a lost backend: the monitor checks now.
      void probeConnection();
      scheduleReconnect();
    } else if (status === 'CLOSED') {
      tenantJoined = false;
      realtimeChannel = null;
      console.info('Tenant channel closed.');
      void probeConnection();
      scheduleReconnect();
    }
  });

  const g = await freshChannel(GLOBAL_TOPIC, { broadcast: { self: true, ack: false } });
  if (generation !== joinGeneration) { void dropChannel(g); return true; }
  for (const event of SYS_EVENTS) g.on('broadcast', { event }, (msg) => onGlobalBroadcast(event, msg));
  for (const sub of GLOBAL_SUBSCRIPTIONS) g.on('postgres_changes', { event: '*', schema: 'public', table: sub.table }, onRowChange);
  globalChannel = g;
  g.subscribe((status) => {
    if (g !== globalChannel) return;
    globalJoined = status === 'SUBSCRIBED';
  });
  return true;
}

/** Leaves both channels and stops reconnecting. */
function destroyRealtimeSync() {
  clearTimeout(reconnectTimer);
  reconnectTimer = null;
  joinGeneration++;
  lastTopic = null;
  lastKey = null;
  attempts = 0;
  void removeChannels();
}

export function isRealtimeJoined() { return tenantJoined; }

function rebuildOnlineUsers(presence) {
  for (const k of Object.keys(onlineUsers)) delete onlineUsers[k];
  for (const [key, metas] of Object.entries(presence ?? {})) {
    const k = String(key).toLowerCase();
    if (!onlineUsers[k] && Array.isArray(metas) && metas.length) onlineUsers[k] = metas[0];
  }
}

// ---- sending ----------------------------------------------------------------------

/**
 * Sends an event to the other devices. The operator's "sys_*" events go to
 * the global channel (through a passing handle when this page has not
 * joined it) and also to the joined tenant channel; others only to the
 * tenant channel. True when sent.
 */
export async function broadcastSystemEvent(event, payload) {
  try {
    let sent = false;
    if (SYS_EVENTS.has(event)) {
      if (globalChannel && globalJoined) sent = (await globalChannel.send({ type: 'broadcast', event, payload })) === 'ok';
      else {
        const g = supabase.channel(GLOBAL_TOPIC);
        try { sent = (await g.send({ type: 'broadcast', event, payload })) === 'ok'; } finally { if (g !== globalChannel) supabase.removeChannel(g).catch(() => {}); }
      }
    }
    if (tenantChannel && tenantJoined) {
      const r = await tenantChannel.send({ type: 'broadcast', event, payload });
      sent = sent || r === 'ok';
    }
    return sent;
  } catch (err) {
    console.warn('broadcastSystemEvent failed:', err?.message ?? err);
    return false;
  }
}

// ---- arriving ---------------------------------------------------------------------

function onRowChange(p) {
  const table = String(p?.table ?? '');
  const eventType = String(p?.eventType ?? '').toUpperCase();
  if (!table || !eventType) return;
  void handleChange(table, eventType, hasFields(p.new) ? p.new : null, hasFields(p.old) ? p.old : null, null);
}

function onDataMutation(msg) {
  const a = msg?.payload ?? {};
  const table = String(a.table ?? '');
  const eventType = String(a.eventType || 'INSERT').toUpperCase();
  const row = hasFields(a.new) ? a.new : null;
  const old = hasFields(a.old) ? a.old : null;
  if (!trustAnnouncement(msg?.meta, table, row ?? old, identityOf(state))) {
    console.warn(`[Realtime] Announcement about ${table || 'nothing'} ignored: its sender may not report it.`);
    return;
  }
  void handleChange(table, eventType, row, old, a);
}

function onInventoryDelete(msg) {
  const meta = msg?.meta;
  const me = identityOf(state);
  // Rows vanish only on the word of the business's owner, the operator or this same user.
  const trusted = meta && (meta.role === 'sysadmin' || (meta.role === 'owner' && sameId(meta.user_id, me.ownerId)) || sameId(meta.user_id, me.userId));
  if (!trusted) return;
  const ids = Array.isArray(msg?.payload?.ids) ? msg.payload.ids.map(String) : [];
  vanishInventoryRows(ids);
  forgetLists('inventory', 'DELETE', null);
  forgetLists('central_inventory', 'DELETE', null);
  scheduleRedraws(me.role, 'inventory', state.activeView, 400);
  scheduleRedraws(me.role, 'central_inventory', state.activeView, 400);
}

function onGlobalBroadcast(event, msg) {
  // Only the operator sends these (the server refuses anyone else); the stamp says who sent it.
  if (msg?.meta?.role !== 'sysadmin') return;
  const p = msg?.payload ?? {};
  if (event === 'sys_settings_update') {
    void handleChange('sys_settings', 'UPDATE', { key: p.key, value: p.value === null || p.value === undefined ? '' : String(p.value) }, null, null);
  } else if (event === 'sys_banners_update') {
    debounced('banners', 50, () => emitShellEvent('banners-changed'));
    if (state.role === 'sysadmin') emitShellEvent('operator-controls-changed');
  } else if (event === 'sys_toast_broadcast') {
    if (p.message) toast(String(p.message), p.type || 'info', Number(p.duration) || 8000);
  } else if (event === 'sys_survey_broadcast') {
    emitShellEvent('survey-broadcast', p);
  } else if (event === 'sys_version_broadcast') {
    if (p.version) showAppUpdateBanner(String(p.version), p.notes ?? null, p.banners ?? null);
  } else if (event === 'sys_push_broadcast') {
    if (p.title) emitShellEvent('push-broadcast', p);
  }
}

const settingText = (v) => String(v ?? '').replace(/"/g, '');

/** Applies a platform switch; true when the change handler stops there. */
function applyPlatformSetting(key, value) {
  const v = settingText(value);
  if (key === 'maintenance_mode') {
    if (state.role === 'sysadmin') return true; // the operator's console stays open
    if (v === 'true') showMaintenanceScreen();
    else if (v === 'false' && hideMaintenanceScreen()) location.reload();
    return true;
  }
  if (key === 'disabled_modules') {
    let list = [];
    try { list = typeof value === 'string' ? JSON.parse(value) : value; } catch { list = []; }
    state.disabledModules = new Set(Array.isArray(list) ? list.map(String) : []);
    applyModuleRestrictions();
  } else if (key === 'allow_registrations') {
    if (v === 'true') showRegistrationLink();
    if (v === 'false') hideRegistrationLink();
  } else if (key === 'enable_ai_assistant' || key === 'enable_modal_ai_assistant') {
    emitShellEvent('platform-setting', key, v);
  }
  return false;
}

function dueNow(row, now = Date.now()) {
  const start = row.scheduled_at ? Date.parse(row.scheduled_at) : now;
  const end = row.expires_at ? Date.parse(row.expires_at) : now + 24 * 3600 * 1000;
  return Number.isFinite(start) && Number.isFinite(end) && start <= now && now <= end;
}

async function patchCache(table, eventType, row, old) {
  if (!localDb.hasStore(table)) return;
  if ((eventType === 'INSERT' || eventType === 'UPDATE') && row?.id != null) {
    // An announcement may carry only the changed fields: they go onto the cached row.
    const merged = await localDb.updateLocalItem(table, row.id, (cached) => ({ ...cached, ...row }));
    if (!merged) await localDb.upsertLocalItem(table, row);
  } else if (eventType === 'DELETE' && old?.id != null) {
    await localDb.deleteLocalItem(table, old.id);
  }
}

function applyOwnRecord(table, eventType, row, old) {
  if (state.role === 'owner') {
    if (table === 'profiles' && eventType === 'UPDATE' && row && sameId(row.id, state.ownerId)) {
      if (row.theme && row.theme !== state.profile?.theme) applyTheme(row.theme);
      state.profile = { ...(state.profile ?? {}), ...row };
    }
    if (table === 'branches') {
      const list = Array.isArray(state.branches) ? state.branches : [];
      if (eventType === 'DELETE' && old?.id) state.branches = list.filter((b) => !sameId(b?.id, old.id));
      else if (row?.id && list.some((b) => sameId(b?.id, row.id))) state.branches = list.map((b) => (sameId(b?.id, row.id) ? { ...b, ...row } : b));
      else if (row?.id && eventType === 'INSERT') state.branches = [...list, row];
    }
  } else if (state.role === 'branch' && table === 'branches' && eventType === 'UPDATE' && row && sameId(row.id, state.branchId)) {
    if (row.theme && row.theme !== state.branchProfile?.theme) applyTheme(row.theme);
    // A fresh row carries no computed defaults (the branch code): keep them.
    state.branchProfile = withBranchDefaults({ ...(state.branchProfile ?? {}), ...row });
  }
}

function branchName(id) {
  const b = (Array.isArray(state.branches) ? state.branches : []).find((x) => sameId(x?.id, id));
  if (b?.name) return b.name;
  return sameId(id, state.branchId) ? state.branchProfile?.name ?? null : null;
}

/**
 * One change of `table`: from the row-change feed (`ann` null) or from an
 * announcement (`ann` its payload). Each step logs its own failure.
 */
async function handleChange(table, eventType, row, old, ann = null) {
  const me = identityOf(state);
  if (!isRelevant(table, row ?? old ?? {}, me, ann)) return false;
  const change = { table, eventType, new: row, old, role: me.role, announcement: !!ann };
  step('Change listeners', () => notifyChangeListeners(change));

  if (table === 'sys_settings' && (eventType === 'INSERT' || eventType === 'UPDATE') && row) {
    if (step('Platform setting', () => applyPlatformSetting(String(row.key ?? ''), row.value))) return true;
  }
  if (table === 'sys_banners') debounced('banners', 100, () => emitShellEvent('banners-changed'));
  if (table === 'sys_scheduled_toasts' && row && eventType !== 'DELETE' && dueNow(row)) {
    step('Scheduled toast', () => toast(String(row.message ?? ''), row.type || 'info', 8000));
  }
  if (table === 'sys_surveys') emitShellEvent('survey-changed', row ?? old);

  if (!me.role || (me.role === 'owner' && !state.profile) || (me.role === 'branch' && !state.branchProfile)) return true;

  await step('Local cache', () => patchCache(table, eventType, row, old));
  const previousTarget = state.role === 'branch' ? state.branchProfile?.target : undefined;
  step('Own record', () => applyOwnRecord(table, eventType, row, old));
  step('Redraw', () => scheduleRedraws(me.role, table, state.activeView));
  step('Forget lists', () => forgetLists(table, eventType, old));
  if ((table === 'inventory' || table === 'central_inventory') && eventType === 'DELETE') {
    const id = old?.id ?? old?.central_item_id;
    if (id) vanishInventoryRows([id]);
  }
  if (NOTIFICATION_TABLES.has(table)) {
    debounced('notifications-recount', 500, () => emitShellEvent('notifications-recount'));
    debounced('notification-panel', 600, () => emitShellEvent('notification-panel-refresh'));
  }
  if (PANEL_TABLES.has(table)) debounced('notification-panel', 800, () => emitShellEvent('notification-panel-refresh'));
  if (CHAT_TABLES.has(table)) debounced('chat-lists', 500, () => emitShellEvent('chat-lists-stale'));
  if (table === 'requests') debounced('branch-requests', 400, () => emitShellEvent('branch-requests-changed'));
  if (table === 'messages') emitShellEvent('chat-message', change);

  const subject = row ?? old;
  if (firstSighting(table, subject?.id, eventType)) {
    step('Toast', () => {
      const notice = toastFor(me.role, table, eventType, row, old, {
        branchName, currency: (n) => fmt.currency(n), previousTarget,
      });
      if (notice) toast(notice.text, notice.type, notice.ms);
    });
  }
  return true;
}

/** Fades out and removes every element showing one of these items. */
function vanishInventoryRows(ids) {
  if (typeof document === 'undefined') return;
  const esc = (s) => (typeof CSS !== 'undefined' && CSS.escape ? CSS.escape(s) : String(s).replace(/["\\]/g, '\\$&'));
  for (const id of [].concat(ids ?? []).filter((x) => x !== null && x !== undefined && x !== '').map(String)) {
    const selector = [`[data-central-item-id="${esc(id)}"]`, `[data-item-id="${esc(id)}"]`, `#central-item-row-${esc(id)}`].join(', ');
    let nodes = [];
    try { nodes = [...document.querySelectorAll(selector)]; } catch { nodes = []; }
    for (const node of nodes) {
      node.style.transition = 'opacity 350ms ease';
      node.style.opacity = '0';
      setTimeout(() => node.remove(), 360);
    }
  }
}

// ---- wiring ---------------------------------------------------------------------------

syncManagerCore.provideBroadcaster(broadcastSystemEvent);
// A replay or a reconciliation changed this device's copies (a queued sale is
// now on the server): the open view draws them again, also when no row change
// arrives because the channel is down.
syncManagerCore.onLocalDataChanged(() => {
  if (!state.role || !state.activeView) return;
  for (const table of tablesOfView(state.role, state.activeView)) {
    forgetLists(table);
    scheduleRedraws(state.role, table, state.activeView);
  }
});
onShellEvent('signed-in', () => initRealtimeSync());
onShellEvent('identity-changed', () => initRealtimeSync());
onShellEvent('signing-out', destroyRealtimeSync);
onShellEvent('signed-out', destroyRealtimeSync);
if (typeof window !== 'undefined') {
  window.addEventListener('online', () => {
    if (!tenantJoined && state.role) {
      console.info('Online detected. Restoring Realtime subscription...');
      void initRealtimeSync(true);
    }
  });
  window.addEventListener('pagehide', (e) => { if (!e.persisted) destroyRealtimeSync(); });

  Object.defineProperty(window, 'realtimeChannel', { configurable: true, get: () => realtimeChannel });
  Object.assign(window, {
    initRealtimeSync, destroyRealtimeSync, broadcastSystemEvent, vanishInventoryRows, onlineUsers,
    registerViewRefresh, registerListForget,
  });
}

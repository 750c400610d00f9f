// The branch manager's home (view `dashboard`): today's trading at a glance,
// drawn at once from the branch's stored dashboard snapshot (so it shows
// even offline), redrawn when the background refresh or a row change the
// server delivered updates that snapshot. The frame is built once per visit;
// later drawings only replace its parts.
import { withBranchDefaults } from '../shell/roles.js';
import { el, t, fmt, refreshIcons } from '../shell/ui/index.js';
import { showView, drawsInMainArea } from '../shell/ui/navigate.js';
import { statCard } from '../shell/ui/list-parts.js';
import { iconElement } from '../shell/ui/icons.js';
import { state } from '../shell/state.js';
import { persist } from '../data/storage.js';
import { getBranchDashboardSnapshot, onDashboardSnapshot, branchSnapshotKey, patchBranchDashboardWithLiveRecord } from '../data/db-dashboard.js';
import { isTodaySale, localMidnightIso } from '../data/sales-figures.js';
import { onRealtimeChange } from '../shell/realtime/registry.js';
import { paymentLabel } from './register/rules.js';
import {
  branchTodayFigures, targetLine, recentSales, topSellers, openTasks, lowStock, unseenAnswers,
} from './dashboard/figures.js';

const RING_RADIUS = 38;
const LINE_TONE = { green: 'text-emerald-700 dark:text-emerald-300', amber: 'text-amber-700 dark:text-amber-300', blue: 'text-indigo-700 dark:text-indigo-300' };
const RING_TONE = { green: '#059669', amber: '#d97706', blue: '#4f46e5' };

let unlisten = null;

const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';
const money = (n) => fmt.currency(Number(n) || 0);
const root = () => document.querySelector('#mainContent [data-view="dashboard"]');
const seenKey = (branchId) => `seen_approvals_${branchId}`;

function currentBranch() {
  const id = state.branchId ?? state.branchProfile?.id;
  return state.branchProfile
    ?? (state.branches ?? []).find((b) => String(b.id) === String(id))
    ?? { id, name: 'My Branch', target: 0 };
}

/** The request ids whose answers this branch's dashboard has shown. */
function seenApprovals(branchId) {
  try {
    const list = JSON.parse(persist.get(seenKey(branchId)) || '[]');
    return Array.isArray(list) ? list.map(String) : [];
  } catch { return []; }
}

function markSeen(branchId, ids) {
  if (!ids.length) return;
  persist.set(seenKey(branchId), JSON.stringify([...new Set([...seenApprovals(branchId), ...ids.map(String)])]));
}

/** Opens the sale form (the point of sale's module loads on first use). */
async function handleQuickNewSaleClick() {
  const { openSaleForm } = await import('./pos.js');
  return openSaleForm();
}

/** The till button: to the till when today's session is open, else the quick open-till dialog. */
async function handleQuickOpenTillClick() {
  try {
    const till = await import('./drawer/quick-open.js');
    return await till.triggerOpenTillAction();
  } catch (err) {
    console.warn('[Dashboard] till action failed:', err?.message ?? err);
    const till = await import('./drawer/quick-open.js');
    return till.openQuickTillModal();
  }
}

/** Fades a notice out and removes it. */
function dismissDashboardNotice(id) {
  const node = document.querySelector(`[data-dashboard-notice="${CSS.escape(String(id))}"]`);
  if (!node) return;
  node.style.transition = 'opacity 300ms';
  node.style.opacity = '0';
  setTimeout(() => node.remove(), 300);
}

function button(text, onClick, { id, icon, className = 'orv-btn orv-btn-sm orv-btn-ghost' } = {}) {
  const b = el('button', { className, attrs: { type: 'button', id }, children: [icon ? iconElement(icon, 'w-4 h-4') : null, el('span', { text })].filter(Boolean) });
  b.addEventListener('click', onClick);
  return b;
}

const card = (id, extra = '') => el('div', { className: `orv-card space-y-3 ${extra}`, attrs: { id } });
const heading = (text, note, action) => el('div', { className: 'flex items-start justify-between gap-2', children: [
  el('div', { children: [el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text }),
    note ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: note }) : null].filter(Boolean) }),
  action ?? null].filter(Boolean) });
const muted = (text, attrs = {}) => el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text, attrs });

function frame() {
  const actions = [
    button(t('reopen_drawer', 'Open Till'), () => void handleQuickOpenTillClick(), { id: 'bdOpenTill', icon: 'banknote' }),
    button(t('new_sale', 'New Sale'), () => void handleQuickNewSaleClick(), { id: 'bdAddSale', icon: 'shopping-cart' }),
    button(t('add_expense', 'Add Expense'), () => showView('expenses', { open: 'addExpense' }), { icon: 'receipt' }),
    button(t('add_customer', 'Add Customer'), () => showView('customers', { open: 'addCustomer' }), { icon: 'user-plus' }),
    button(t('add_note', 'Add Note'), () => showView('notes'), { icon: 'notebook-pen' }),
    button(t('inventory', 'Inventory'), () => showView('inventory'), { icon: 'boxes' }),
  ];
  return el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'dashboard', 'aria-labelledby': 'bdHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', attrs: { id: 'bdHeading' } }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: new Date().toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' }) }),
        el('p', { className: 'text-xs text-amber-700 dark:text-amber-300', attrs: { id: 'bdSavedNote', 'aria-live': 'polite' } }),
      ] }),
      el('div', { className: 'flex flex-wrap gap-2', children: [
        button(t('new_sale', 'New Sale'), () => void handleQuickNewSaleClick(), { id: 'bdNewSale', icon: 'plus', className: 'orv-btn orv-btn-primary' }),
        button(t('bd_messages', 'Messages'), () => showView('chat'), { id: 'bdMessages', icon: 'message-circle', className: 'orv-btn orv-btn-slate' }),
      ] }),
    ] }),
    el('div', { className: 'space-y-2', attrs: { id: 'bdNotices', 'aria-live': 'polite' } }),
    el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-5', attrs: { id: 'bdCards' }, children: [muted(t('loading_kpi_data', 'Loading KPI data…'))] }),
    el('div', { className: 'orv-card space-y-3', children: [
      heading(t('quick_actions', 'Quick Actions'), null, el('span', { className: 'orv-badge orv-badge-slate', text: t('pos_tools', 'POS Tools') })),
      el('div', { className: 'flex flex-wrap gap-2', children: actions }),
    ] }),
    el('div', { className: 'grid gap-4 lg:grid-cols-2', children: [card('bdTill'), card('bdTarget')] }),
    el('div', { className: 'grid gap-4 lg:grid-cols-2', children: [
      el('div', { className: 'orv-card space-y-3', attrs: { id: 'bdSales' }, children: [muted(t('loading_sales', 'Loading live transactions...'))] }),
      card('bdTop'),
    ] }),
    el('div', { className: 'grid gap-4 lg:grid-cols-2', children: [el('div', { attrs: { id: 'bdTasks' } }), el('div', { attrs: { id: 'bdLowStock' } })] }),
  ] });
}

function svg(tag, attrs) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

/** The progress ring: radius 38, its stroke filled to `percent`. */
function ring(percent, tone) {
  const length = 2 * Math.PI * RING_RADIUS;
  const box = svg('svg', { viewBox: '0 0 100 100', width: 120, height: 120, role: 'img', 'aria-label': `${percent}%` });
  box.append(
    svg('circle', { cx: 50, cy: 50, r: RING_RADIUS, fill: 'none', stroke: '#e2e8f0', 'stroke-width': 10 }),
    svg('circle', { cx: 50, cy: 50, r: RING_RADIUS, fill: 'none', stroke: RING_TONE[tone], 'stroke-width': 10, 'stroke-linecap': 'round',
      'stroke-dasharray': `${(length * percent) / 100} ${length}`, transform: 'rotate(-90 50 50)', 'data-ring': String(percent) }),
  );
  const label = svg('text', { x: 50, y: 56, 'text-anchor': 'middle', 'font-size': 18, 'font-weight': 700, fill: 'currentColor' });
  label.textContent = `${percent}%`;
  box.append(label);
  return box;
}

function paintNotices(page, branchId, requests) {
  // each answer is shown on one drawing of the dashboard only: marked seen
  // as soon as it is drawn, kept on screen for the rest of this visit
  const holder = page.querySelector('#bdNotices');
  const fresh = unseenAnswers(requests, seenApprovals(branchId))
    .filter((r) => !holder.querySelector(`[data-dashboard-notice="${CSS.escape(String(r.id))}"]`));
  markSeen(branchId, fresh.map((r) => r.id));
  for (const r of fresh) {
    const close = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', attrs: { type: 'button', 'aria-label': t('btn_close', 'Close') }, children: [iconElement('x', 'w-4 h-4')] });
    close.addEventListener('click', () => dismissDashboardNotice(r.id));
    holder.append(el('div', { className: 'orv-card flex items-start justify-between gap-3 border-indigo-300', attrs: { 'data-dashboard-notice': String(r.id), 'data-status': String(r.status ?? '') }, children: [
      el('div', { className: 'min-w-0', children: [
        el('p', { className: 'text-xs font-bold uppercase text-indigo-700 dark:text-indigo-300', text: t('bd_status_update', 'Status Update') }),
        el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: String(r.subject ?? '') }),
        el('p', { className: 'text-sm text-slate-700 dark:text-slate-200', text: String(r.admin_response ?? '') }),
      ] }),
      close,
    ] }));
  }
}

function paint(page, data, { saved }) {
  const branch = { ...currentBranch(), ...(data.branch ?? {}) };
  page.querySelector('#bdHeading').textContent = `${t('welcome_back', 'Welcome back')}, ${branch.name || 'My Branch'}`;
  const note = page.querySelector('#bdSavedNote');
  const when = data.syncedAt ? fmt.dateTime(data.syncedAt) : '';
  note.textContent = saved === 'offline' && when ? t('bd_saved_figures', 'Offline: showing the figures saved {when}', { when }) : '';
  note.dataset.state = saved || 'live';

  const isToday = (row) => isTodaySale(row);
  const serverToday = data.today_summary && data.today_date === localMidnightIso() ? data.today_summary : null;
  const f = branchTodayFigures({ ...data, branch }, isToday, serverToday);
  const badge = symbol();
  page.querySelector('#bdCards').replaceChildren(
    statCard({ id: 'bdTodaySales', label: `${t('todays_sales', "Today's Sales")} (${badge})`, value: fmt.number(f.total), hint: `${f.count} ${t('transactions_today', 'sales today')}`, icon: 'shopping-cart', tone: 'indigo', onClick: () => showView('sales') }),
    statCard({ id: 'bdTransactions', label: t('transactions', 'Orders'), value: String(f.count), hint: t('live_pos', 'Live POS'), icon: 'receipt', tone: 'slate' }),
    statCard({ id: 'bdExpenses', label: `${t('total_expenses', 'Total Expenses')} (${badge})`, value: fmt.number(f.expenses), hint: `${f.expenseCount} ${t('entries', 'entries')}`, icon: 'wallet', tone: 'amber', onClick: () => showView('expenses') }),
    statCard({ id: 'bdOpenTasks', label: t('nav_my_tasks', 'My Tasks'), value: String(f.openTasks), hint: t('pending_action', 'To complete'), icon: 'list-checks', tone: 'slate' }),
    statCard({ id: 'bdDailyTarget', label: `${t('nav_goals', 'Goals & KPIs')} (${badge})`, value: fmt.number(f.target),
      hint: f.percent === null ? t('bd_no_target', 'No target set') : t('bd_achieved', '{p}% achieved', { p: f.percent }), icon: 'target', tone: 'green' }),
  );

  page.querySelector('#bdTill').replaceChildren(
    heading(t('till_shift_status', 'Cash Drawer & Till'), null, button(t('manage', 'Manage'), () => void handleQuickOpenTillClick(), { id: 'bdTillManage' })),
    el('dl', { className: 'grid grid-cols-2 gap-2 text-sm', children: [
      [t('todays_collected', 'Collected Today'), money(f.total), 'bdCollected'], [t('net_flow', 'Net Flow'), money(f.netFlow), 'bdNetFlow'],
    ].map(([k, v, id]) => el('div', { children: [el('dt', { className: 'text-xs text-slate-600 dark:text-slate-300', text: k }), el('dd', { className: 'font-semibold', text: v, attrs: { id } })] })) }),
  );

  const target = page.querySelector('#bdTarget');
  if (f.percent === null) {
    target.replaceChildren(heading(t('sales_target', 'Daily Target')), muted(t('no_target_set', 'No daily sales target configured for this branch.'), { 'data-no-target': '' }));
  } else {
    const line = targetLine(f.percent);
    target.replaceChildren(
      heading(t('daily_target_progress', 'Sales Target Goal'), t('bd_target_text', '{p}% of the daily goal', { p: f.percent })),
      el('div', { className: 'flex items-center gap-4', children: [
        ring(f.percent, line.tone),
        el('dl', { className: 'space-y-1 text-sm', children: [
          el('dt', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('todays_sales', "Today's Sales") }), el('dd', { className: 'font-semibold', text: money(f.total) }),
          el('dt', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('target_goal', 'Goal') }), el('dd', { className: 'font-semibold', text: money(f.target) }),
        ] }),
      ] }),
      el('p', { className: `text-sm font-semibold ${LINE_TONE[line.tone]}`, text: t(line.key, line.text), attrs: { id: 'bdTargetLine', 'data-tone': line.tone } }),
    );
  }

  const lines = recentSales(data.sales, isToday);
  page.querySelector('#bdSales').replaceChildren(
    heading(t('recent_sales_today', "Today's Live Sales"), t('realtime_transactions', 'Real-time order checkout stream'), button(t('view_all', 'View All'), () => showView('sales'))),
    ...(lines.length ? lines.map((s) => el('div', { className: 'flex items-center justify-between gap-3 text-sm', attrs: { 'data-recent-sale': String(s.id ?? '') }, children: [
      el('div', { className: 'flex min-w-0 items-center gap-3', children: [
        el('span', { className: 'flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-indigo-100 text-xs font-bold text-indigo-800 dark:bg-indigo-900 dark:text-indigo-100', text: s.initials, attrs: { 'aria-hidden': 'true' } }),
        el('div', { className: 'min-w-0', children: [
          el('p', { className: 'truncate font-semibold', text: s.customer }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${s.items} · ${paymentLabel(s.method.toLowerCase(), t).toUpperCase()} · ${s.time}` }),
        ] }),
      ] }),
      el('span', { className: 'font-semibold text-emerald-700 dark:text-emerald-300', text: money(s.amount) }),
    ] })) : [muted(t('no_sales_yet_today', 'No sales recorded yet today.'))]),
  );

  const top = topSellers(data.sales, isToday);
  page.querySelector('#bdTop').replaceChildren(
    heading(t('top_sellers_today', 'Top Sellers'), null, el('span', { className: 'orv-badge orv-badge-slate', text: t('bd_ranked', 'Ranked') })),
    ...(top.length ? top.map((s, i) => el('div', { className: 'space-y-1 text-sm', children: [
      el('div', { className: 'flex justify-between', children: [el('span', { className: 'font-semibold', text: `#${i + 1} ${s.name}` }), el('span', { text: t('bd_n_sold', '{n} sold', { n: s.quantity }) })] }),
      el('div', { className: 'h-2 rounded bg-slate-100 dark:bg-slate-800', children: [el('div', { className: 'h-2 rounded bg-indigo-500', attrs: { style: `width:${Math.round((s.quantity / top[0].quantity) * 100)}%` } })] }),
    ] })) : [muted(t('top_sellers_desc', 'Best performing items today will appear here.'))]),
  );

  const tasks = openTasks(data.tasks).slice(0, 3);
  page.querySelector('#bdTasks').replaceChildren(...(tasks.length ? [el('div', { className: 'orv-card space-y-2', children: [
    heading(t('my_tasks', 'Branch Tasks'), null, button(t('bd_view_all_tasks', 'View all →'), () => showView('tasks'))),
    ...tasks.map((task) => el('div', { className: 'flex items-center justify-between gap-2 text-sm', children: [
      el('span', { className: 'truncate', text: String(task.title ?? '') }),
      task.priority === 'high' ? el('span', { className: 'orv-badge orv-badge-red', text: t('bd_high_priority', 'High priority') }) : null,
    ].filter(Boolean) })),
  ] })] : []));

  const low = lowStock(data.inventory);
  const names = low.slice(0, 2).map((i) => i.name || t('ov_inventory_item', 'Inventory Item')).join(', ') + (low.length > 2 ? '...' : '');
  page.querySelector('#bdLowStock').replaceChildren(...(low.length ? [el('div', { className: 'orv-card space-y-2 border-amber-300', attrs: { 'data-low-stock': String(low.length) }, children: [
    el('p', { className: 'font-bold text-amber-800 dark:text-amber-200', text: t('bd_low_stock', '{n} Low Stock Alert(s)', { n: low.length }) }),
    muted(names),
    button(t('bd_manage_inventory', 'Manage Inventory'), () => showView('inventory')),
  ] })] : []));

  paintNotices(page, branch.id, data.requests ?? []);
  refreshIcons(page);
}

async function draw(container) {
  if (!container) return;
  let page = root();
  if (!page || !container.contains(page)) {
    page = frame();
    container.replaceChildren(page);
    refreshIcons(page);
  }
  const branch = currentBranch();
  const key = branchSnapshotKey(branch.id);
  unlisten?.();
  let settled = false;
  unlisten = onDashboardSnapshot((k, data) => {
    if (k === key && settled && root()) paint(root(), data, { saved: false });
  });
  try {
    const snap = await getBranchDashboardSnapshot(branch.id);
    if (root() && snap.exists) paint(root(), snap.data, { saved: 'updating' });
    const fresh = await snap.refresh;
    settled = true;
    if (fresh?.branch && state.role === 'branch') state.branchProfile = withBranchDefaults({ ...(state.branchProfile ?? {}), ...fresh.branch });
    if (root()) paint(root(), fresh ?? snap.data, { saved: !fresh || !fresh._isAuthoritativeCloudSync ? 'offline' : false });
    const till = await import('./drawer/quick-open.js');
    if (root()) await till.checkAndShowQuickOpenTillModal();
  } catch (err) {
    console.error('[Dashboard] load failed', err);
  }
}

/** Draws the view. */
export function render(container) {
  return draw(container);
}

const renderBranchDashboard = drawsInMainArea((container) => draw(container));

// Row changes the server delivered for this branch (never an announcement's own claims) patch its snapshot.
onRealtimeChange((change) => {
  if (change.role !== 'branch' || change.announcement) return;
  const branchId = state.branchId ?? state.branchProfile?.id;
  void patchBranchDashboardWithLiveRecord(branchId, change.table, change.eventType, change.eventType === 'DELETE' ? (change.old ?? change.new) : (change.new ?? change.old));
});

Object.assign(window, { renderBranchDashboard, handleQuickNewSaleClick, handleQuickOpenTillClick, dismissDashboardNotice });

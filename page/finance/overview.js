// The owner's home (view `overview`) and the daily summary (view
// `daily_summary`). The overview paints the stored dashboard snapshot at
// once, before any network answer (marked as saved figures when the refresh
// could not reach the server), and repaints when the background refresh or
// a live change the server delivered updates it.
import { el, t, fmt, refreshIcons, openModal } from '../shell/ui/index.js';
import { showView, viewShown, drawsInMainArea } from '../shell/ui/navigate.js';
import { statCard } from '../shell/ui/list-parts.js';
import { state } from '../shell/state.js';
import { dbBranches } from '../data/db-branches.js';
import { getOwnerDashboardSnapshot, onDashboardSnapshot, ownerSnapshotKey, patchOwnerDashboardWithLiveRecord } from '../data/db-dashboard.js';
import { localMidnightIso, isTodaySale } from '../data/sales-figures.js';
import { onRealtimeChange } from '../shell/realtime/registry.js';
// the central stock form (its page is registered once the central inventory view has drawn)
import { openCentralItemModal } from '../stock/central/item-form.js';
import {
  overviewFigures, branchBreakdown, breakdownTotals, lowStockItems, pendingRequests, itemQuantity, percentOf,
} from './overview/figures.js';

const money = (n) => `${String(fmt.getSymbol?.() || '').trim() || 'TSh'} ${fmt.number(Math.round(Number(n) || 0))}`;
const TONE = { green: 'bg-emerald-500', amber: 'bg-amber-500', red: 'bg-red-500', neutral: 'bg-slate-300' };
const NOT_NAMES = new Set(['admin', 'administrator', 'sysadmin', 'system admin', 'null', 'undefined']);

let unlisten = null;

/** Shows the view, then opens one of its forms once the view has drawn (and registered it). */
async function thenOpen(view, open) {
  showView(view);
  await viewShown();
  open();
}
let lastBreakdown = null;

const filterNow = () => state._overviewBranchFilter || 'all';
const root = () => document.querySelector('#mainContent > [data-view="overview"]');

/** The owner's name for the greeting; never a placeholder such as "admin". */
export function getOwnerDisplayName() {
  const p = state.profile ?? {};
  const u = state.currentUserProfile ?? {};
  const fromMail = (mail) => {
    const local = String(mail ?? '').split('@')[0];
    return local ? local.replace(/[._-]+/g, ' ').replace(/\b\w/g, (c) => c.toUpperCase()).trim() : '';
  };
  const label = String(state.currentUser ?? '');
  for (const candidate of [p.full_name, p.name, u.full_name, u.first_name, u.name, p.business_name, fromMail(p.email ?? u.email),
    label.includes('@') ? '' : label, globalThis.localStorage?.getItem('orv_user_name'), p.business_name]) {
    const text = String(candidate ?? '').trim();
    if (text && !NOT_NAMES.has(text.toLowerCase())) return text;
  }
  return 'Owner';
}

/** Today's server totals of the snapshot, when they are today's. */
function todayByBranch(data) {
  return data?.today_by_branch && data.today_date === localMidnightIso() ? data.today_by_branch : null;
}

/** The server's totals over the branches in scope; none unless it has every one of them. */
function sumToday(byBranch, ids) {
  if (!byBranch || ids.some((id) => !byBranch[String(id)])) return null;
  const out = { revenue: 0, cost: 0, profit: 0, count: 0 };
  for (const id of ids) {
    const r = byBranch[String(id)];
    out.revenue += r.revenue; out.cost += r.cost; out.profit += r.profit; out.count += r.count;
  }
  return out;
}

function frame() {
  const select = el('select', { className: 'orv-input w-auto', attrs: { id: 'ovBranchFilter', 'aria-label': t('ov_branch_filter', 'Branch') } });
  select.addEventListener('change', () => { state._overviewBranchFilter = select.value; void draw(root()?.parentElement); });
  return el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'overview', 'aria-labelledby': 'ovHeading' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', attrs: { id: 'ovHeading' } }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: new Date().toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' }) }),
        el('p', { className: 'text-xs text-amber-700 dark:text-amber-300', attrs: { id: 'ovSavedNote', 'aria-live': 'polite' } }),
      ] }),
      select,
    ] }),
    el('div', { attrs: { id: 'ovAction' } }),
    el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-5', attrs: { id: 'ovCards' } }),
    el('div', { className: 'grid gap-4 lg:grid-cols-2', children: [
      el('div', { className: 'orv-card space-y-3', attrs: { id: 'ovSnapshot' } }),
      el('div', { className: 'orv-card space-y-3', attrs: { id: 'ovTargets' } }),
      el('div', { className: 'orv-card space-y-3', attrs: { id: 'ovActivity' } }),
      el('div', { className: 'orv-card space-y-3', attrs: { id: 'ovRestock' } }),
    ] }),
    el('div', { className: 'orv-card space-y-3', attrs: { id: 'ovShortcuts' } }),
  ] });
}

const heading = (text, note) => [el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text }), note ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: note }) : null].filter(Boolean);
const linkButton = (text, onClick, attrs = {}) => {
  const b = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', attrs: { type: 'button', ...attrs }, text });
  b.addEventListener('click', onClick);
  return b;
};

function paint(page, data, { offline }) {
  const branches = Array.isArray(data.branches) && data.branches.length ? data.branches : (state.branches ?? []);
  const filter = filterNow();
  const select = page.querySelector('#ovBranchFilter');
  select.replaceChildren(el('option', { text: t('ov_all_branches', 'All Branches Consolidated'), attrs: { value: 'all' } }),
    ...branches.map((b) => el('option', { text: b.name, attrs: { value: b.id } })));
  select.value = filter;
  page.querySelector('#ovHeading').textContent = t('ov_welcome', 'Welcome back, {name}', { name: getOwnerDisplayName() });
  const note = page.querySelector('#ovSavedNote');
  const when = data.syncedAt ? fmt.dateTime(data.syncedAt) : '';
  note.textContent = offline === 'offline' ? t('ov_saved_figures', 'Offline: showing the figures saved {when}', { when })
    : offline === 'updating' ? t('ov_updating', 'Figures saved {when}; updating...', { when }) : '';
  note.dataset.state = offline || 'live';

  const scope = filter === 'all' ? branches : branches.filter((b) => String(b.id) === String(filter));
  const byBranch = todayByBranch(data);
  const f = overviewFigures(data, (s) => isTodaySale(s), sumToday(byBranch, scope.map((b) => b.id)));
  page.querySelector('#ovCards').replaceChildren(
    statCard({ id: 'ovSalesToday', label: t('ov_sales_today', 'Sales Today'), value: money(f.revenue), hint: t('ov_n_transactions', '{n} transactions', { n: f.count }), icon: 'shopping-cart', tone: 'indigo', onClick: () => showView('sales') }),
    statCard({ id: 'ovProfit', label: t('ov_gross_profit', 'Gross Profit'), value: money(f.profit), hint: `${t('ov_cogs', 'COGS:')} ${money(f.cogs)}`, icon: 'trending-up', tone: 'green', onClick: () => showView('sales') }),
    statCard({ id: 'ovCapital', label: t('ov_total_capital', 'Total Capital'), value: money(f.capital), hint: t('ov_n_accounts', '{n} accounts', { n: f.accounts }), icon: 'wallet', tone: 'amber', onClick: () => showView('capital') }),
    statCard({ id: 'ovStockCost', label: t('ov_stock_cost', 'Stock Cost'), value: money(f.stockCost), hint: t('ov_n_items', '{n} items', { n: f.items }), icon: 'boxes', tone: 'slate', onClick: () => showView('central_inventory') }),
    statCard({ id: 'ovExpected', label: t('ov_expected_sales', 'Expected Sales'), value: money(f.expectedSales), hint: `+${money(f.upside)}`, icon: 'line-chart', tone: 'indigo', onClick: () => showView('stock_movements') }),
  );

  const rows = branchBreakdown(scope, (data.sales ?? []).filter((s) => isTodaySale(s)), byBranch);
  lastBreakdown = rows;
  const totals = breakdownTotals(rows);
  page.querySelector('#ovSnapshot').replaceChildren(...heading(t('ov_business_snapshot', 'Business Snapshot'), t('ov_today', 'Today')),
    el('dl', { className: 'grid grid-cols-2 gap-2 text-sm', children: [
      [t('ov_total_sales', 'Total Sales'), money(f.revenue)], [t('ov_net_profit', 'Net Profit'), money(f.profit)],
      [t('ov_total_cogs', 'Total COGS'), money(f.cogs)], [t('ov_margin', 'Margin'), `${f.margin}%`],
      [t('ov_active_branches', 'Active Branches'), t('ov_txns_branches', '{t} txns / {b} br', { t: f.count, b: scope.length })],
    ].map(([k, v]) => el('div', { children: [el('dt', { className: 'text-xs text-slate-600 dark:text-slate-300', text: k }), el('dd', { className: 'font-semibold', text: v })] })) }),
    linkButton(t('ov_inspect_daily', 'Inspect Daily Performance Report'), () => showView('daily_summary'), { id: 'ovDailyLink' }));

  page.querySelector('#ovTargets').replaceChildren(...heading(t('ov_targets', 'Branch Target Progress'), t('ov_targets_note', 'Live revenue achievement vs daily goals')),
    ...(rows.length ? rows.map((r, rank) => el('div', { className: 'space-y-1', attrs: { 'data-target-branch': String(r.branch.id) }, children: [
      el('div', { className: 'flex justify-between text-sm', children: [
        el('span', { className: 'font-semibold', text: `${rank + 1}. ${r.branch.name}` }), el('span', { text: `${r.progress}%`, attrs: { 'data-progress': '' } })] }),
      el('div', { className: 'h-2 rounded bg-slate-100 dark:bg-slate-800', attrs: { role: 'progressbar', 'aria-valuenow': String(r.progress), 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-label': r.branch.name },
        children: [el('div', { className: `h-2 rounded ${TONE[r.tone]}`, attrs: { style: `width:${r.progress}%`, 'data-tone': r.tone } })] }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('ov_achieved', '{sales} achieved / {target}', { sales: money(r.revenue), target: money(r.branch.target) }) }),
    ] })) : [el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ov_no_targets', 'No branch performance targets set.') })]));

  const today = (data.activities ?? []).filter((a) => !a.created_at || isTodaySale(a));
  const shown = (today.length ? today : (data.activities ?? []).slice(0, 15)).slice(0, 20);
  page.querySelector('#ovActivity').replaceChildren(...heading(t('ov_activity', 'Activity Feed')),
    ...(shown.length ? shown.map((a) => el('div', { className: 'flex justify-between gap-2 text-sm', attrs: { 'data-activity': '' }, children: [
      el('div', { children: [el('p', { className: 'font-semibold', text: a.message }), el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${a.branch} · ${isTodaySale(a) ? t('ov_today', 'Today') : fmt.date(a.created_at)} ${a.time ?? ''}` })] }),
      a.amount ? el('span', { className: a.type === 'expense' ? 'text-red-600' : 'text-emerald-700', text: `${a.type === 'expense' ? '-' : '+'}${money(a.amount)}` }) : null,
    ] })) : [el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ov_no_activity', 'No activities recorded today') })]));

  const pending = pendingRequests(data.requests ?? []);
  const low = lowStockItems(data.inventory ?? []);
  const nameOfBranch = (id, row) => branches.find((b) => String(b.id) === String(id))?.name ?? row?.branches?.name ?? t('ov_branch_request', 'Branch Request');
  const restockRows = [
    ...pending.slice(0, 2).map((r) => el('div', { className: 'flex justify-between gap-2 text-sm', attrs: { 'data-pending-request': String(r.id) }, children: [
      el('div', { children: [el('p', { className: 'font-semibold', text: r.subject || t('ov_restock_request', 'Restock Request') }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: r.metadata?.requested_qty ? `${nameOfBranch(r.branch_id, r)} · ${t('ov_units_requested', '{n} units requested', { n: r.metadata.requested_qty })}` : (r.type === 'restock_request' ? t('ov_restock_order', 'Restock order') : t('ov_requisition', 'Requisition')) })] }),
      linkButton(t('ov_dispatch', 'Dispatch'), () => showView('requests', { requestId: r.id })),
    ] })),
    ...low.slice(0, Math.max(0, 4 - Math.min(2, pending.length))).map((i) => {
      const qty = itemQuantity(i);
      return el('div', { className: 'flex justify-between gap-2 text-sm', attrs: { 'data-low-item': String(i.id ?? '') }, children: [
        el('div', { children: [el('p', { className: 'font-semibold', text: i.name || t('ov_inventory_item', 'Inventory Item') }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${i.branches?.name ?? t('ov_main_store', 'Main Store')} · ${qty <= 0 ? t('ov_out_of_stock', 'Out of stock (0)') : t('ov_left', '{n} left (Min: {min})', { n: qty, min: Number(i.min_threshold) || 5 })}` })] }),
        linkButton(t('ov_restock', 'Restock'), () => showView('stock_transfers')),
      ] });
    }),
  ];
  page.querySelector('#ovRestock').replaceChildren(
    el('div', { className: 'flex items-center justify-between', children: [...heading(t('ov_restock_title', 'Branch Restock Requests')),
      el('span', { className: 'orv-badge orv-badge-amber', attrs: { id: 'ovRestockBadge' }, text: pending.length + low.length ? t('ov_pending_low', '{n} Pending / Low', { n: pending.length + low.length }) : t('ov_all_fulfilled', 'All Fulfilled') })] }),
    ...(restockRows.length ? restockRows : [
      el('p', { className: 'font-semibold text-sm', text: t('ov_fulfilled_title', 'All Branch Orders Fulfilled') }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('ov_fulfilled_note', 'No pending restock requests or low stock items.') }),
      linkButton(t('ov_open_dispatch', 'Open Central Dispatch'), () => showView('central_dispatch')),
    ]));

  const action = page.querySelector('#ovAction');
  action.replaceChildren(...(pending.length ? [el('div', { className: 'orv-card border-amber-300 space-y-2', attrs: { 'data-action-required': '' }, children: [
    el('p', { className: 'font-bold text-amber-800 dark:text-amber-200', text: `${t('ov_action_required', 'Action Required')} · ${t('ov_n_pending', '{n} Pending', { n: pending.length })}` }),
    ...pending.slice(0, 2).map((r) => linkButton(`${r.subject || t('ov_restock_request', 'Restock Request')} — ${nameOfBranch(r.branch_id, r)}`, () => showView('requests', { requestId: r.id }))),
  ] })] : []));

  page.querySelector('#ovShortcuts').replaceChildren(...heading(t('ov_shortcuts', 'Quick Shortcuts')), el('div', { className: 'flex flex-wrap gap-2', children: [
    linkButton(t('ov_sc_branch', 'Branch'), () => thenOpen('branches', () => openModal('addBranch', {})), { id: 'ovScBranch' }),
    linkButton(t('ov_sc_stock', 'Stock'), () => thenOpen('central_inventory', () => openCentralItemModal('product')), { id: 'ovScStock' }),
    linkButton(t('ov_sc_staff', 'Staff'), () => showView('staff', { open: 'addStaff' }), { id: 'ovScStaff' }),
    linkButton(t('ov_sc_supplier', 'Supplier'), () => showView('suppliers')),
    linkButton(t('ov_sc_chat', 'Chat'), () => showView('chat')),
  ] }));
  refreshIcons(page);
}

async function draw(container) {
  if (!container) return;
  let page = root();
  if (!page || !container.contains(page)) {
    page = frame();
    container.replaceChildren(page);
  }
  const owner = state.ownerId || state.currentUserUuid || 'owner';
  const filter = filterNow();
  const key = ownerSnapshotKey(owner, filter);
  unlisten?.();
  let settled = false;
  unlisten = onDashboardSnapshot((k, data) => {
    if (k === key && root() && settled) paint(root(), data, { offline: false });
  });
  try {
    const snap = await getOwnerDashboardSnapshot(owner, filter, state.branches ?? []);
    if (root()) paint(root(), snap.data, { offline: snap.exists ? 'updating' : false });
    const fresh = await snap.refresh;
    settled = true;
    if (root()) paint(root(), fresh ?? snap.data, { offline: !fresh || !fresh._isAuthoritativeCloudSync ? 'offline' : false });
  } catch (err) {
    console.error('[Overview] load failed', err);
    const retry = linkButton(t('ov_refresh', 'Refresh Metrics'), () => void draw(container));
    container.replaceChildren(el('div', { className: 'orv-card space-y-2 text-center', attrs: { 'data-view': 'overview' }, children: [
      el('p', { text: t('ov_failed', "Metrics summary couldn't load in time.") }), retry] }));
  }
}

// ---- daily summary -------------------------------------------------------------

async function drawDailySummary(container) {
  container.replaceChildren(el('p', { className: 'p-6 text-sm', attrs: { 'data-view': 'daily_summary', 'data-loading': '' }, text: t('ds_loading', 'Loading daily performance metrics...') }));
  let rows = lastBreakdown;
  const owner = state.ownerId;
  try {
    const snap = await getOwnerDashboardSnapshot(owner, 'all', state.branches ?? []);
    const data = (await snap.refresh) ?? snap.data;
    const branches = data.branches?.length ? data.branches : (state.branches?.length ? state.branches : await dbBranches.fetchAll(owner));
    rows = branchBreakdown(branches, (data.sales ?? []).filter((s) => isTodaySale(s)), todayByBranch(data));
  } catch (err) {
    console.warn('[DailySummary] fresh load failed:', err?.message ?? err);
  }
  rows = rows ?? [];
  const totals = breakdownTotals(rows);
  const back = linkButton(t('ds_back', 'Back to Overview'), () => showView('overview'), { id: 'dsBack' });
  const code = String(fmt.getSymbol?.() || '').trim() === 'TSh' || !fmt.getSymbol ? 'TZS' : String(fmt.getSymbol());
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'daily_summary', 'aria-labelledby': 'dsHeading' }, children: [
    back,
    el('div', { children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', attrs: { id: 'dsHeading' }, text: t('ds_title', 'Daily Branch Summary') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: `${new Date().toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' })} · ${t('ds_breakdown', 'Performance Breakdown')}` }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${t('ds_n_branches', '{n} Branches', { n: totals.branches })} · ${t('ds_n_transactions', '{n} Transactions', { n: totals.count })}` }),
    ] }),
    el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'dsCards' }, children: [
      statCard({ label: t('ds_revenue', 'Total Revenue'), value: money(totals.revenue), hint: t('ds_n_recorded', '{n} transactions recorded', { n: totals.count }), icon: 'banknote', tone: 'indigo' }),
      statCard({ label: t('ds_cogs', 'Cost of Goods Sold (COGS)'), value: money(totals.cogs), hint: t('ds_cost_basis', 'Merchandise Cost Basis'), icon: 'package', tone: 'slate' }),
      statCard({ label: t('ds_profit', 'Gross Profit ({m}%)', { m: totals.margin }), value: money(totals.profit), hint: t('ds_margin', 'Gross Margin'), icon: 'trending-up', tone: 'green' }),
      statCard({ label: t('ds_active', 'Active Branches'), value: `${totals.active} / ${totals.branches}`, hint: t('ds_reporting', 'Locations Reporting Sales'), icon: 'store', tone: 'amber' }),
    ] }),
    el('div', { className: 'orv-card space-y-3 overflow-x-auto', children: [
      ...heading(t('ds_matrix', 'Branch Financial Matrix'), t('ds_amounts_in', 'All amounts in {code}', { code })),
      el('table', { className: 'w-full text-left text-sm', attrs: { id: 'dsMatrix' }, children: [
        el('thead', { children: [el('tr', { className: 'text-xs uppercase text-slate-600 dark:text-slate-300', children: [
          t('branch', 'Branch'), t('ds_today_revenue', 'Today Revenue'), t('ds_col_cogs', 'COGS'), t('ds_gross_profit', 'Gross Profit'), t('ov_margin', 'Margin'), t('ds_sales', 'Sales'),
        ].map((h) => el('th', { className: 'px-2 py-2', attrs: { scope: 'col' }, text: h })) })] }),
        el('tbody', { children: [...rows.map((r) => el('tr', { attrs: { 'data-branch-row': String(r.branch.id) }, children: [
          r.branch.name, money(r.revenue), money(r.cogs), money(r.profit), `${r.margin}%`, String(r.count),
        ].map((v, i) => el('td', { className: `px-2 py-2 ${i === 3 && r.profit < 0 ? 'text-red-600' : ''}`, text: v })) })),
        el('tr', { className: 'font-bold', attrs: { 'data-total-row': '' }, children: [
          t('ds_consolidated', 'Consolidated Total'), money(totals.revenue), money(totals.cogs), money(totals.profit), `${percentOf(totals.profit, totals.revenue)}%`, String(totals.count),
        ].map((v) => el('td', { className: 'px-2 py-2', text: v })) })] }),
      ] }),
    ] }),
  ] }));
  refreshIcons(container);
}

export function renderDailySummaryView() {
  const main = document.getElementById('mainContent');
  return main ? drawDailySummary(main) : null;
}

/** Draws the overview or, for `daily_summary`, the daily summary. */
export function render(container, context = {}) {
  if (context.viewId === 'daily_summary') return drawDailySummary(container);
  return draw(container);
}

export const renderOwnerOverview = drawsInMainArea((container) => draw(container));

// Changes the server delivered (never an announcement's own claims) patch the stored snapshots.
onRealtimeChange((change) => {
  if (change.role !== 'owner' || change.announcement) return;
  const record = change.new ?? change.old;
  const ids = (state.branches ?? []).map((b) => String(b.id));
  void patchOwnerDashboardWithLiveRecord(state.ownerId, change.table, change.eventType, record, ids);
});

Object.assign(window, { renderOwnerOverview, getOwnerDisplayName, renderDailySummaryView, showDailySummaryModal: renderDailySummaryView });

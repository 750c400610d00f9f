// The owner's branch list: four figures and one card per branch with
// today's sales against its target. A card opens the branch's details page.
import { el, t, fmt, refreshIcons, moduleOfflinePanel, openModal, openDetailsModal } from '../../shell/ui/index.js';
import { iconElement } from '../../shell/ui/icons.js';
import { statCard, loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { persist } from '../../data/storage.js';
import { dbBranches, dbSales } from '../../data/index.js';
import { cachedBranchesKey } from '../../data/db-branches.js';
import { targetOf, targetAttained, achievementLevel } from './rules.js';

const ROOT = '[data-view="branches"]';
const loads = loadSequence();

export const branchesRoot = () => document.querySelector(ROOT);

const BAR = { full: 'bg-emerald-500', near: 'bg-amber-500', low: 'bg-rose-500' };

function knownBranches() {
  if (Array.isArray(state.branches) && state.branches.length) return state.branches;
  const stored = persist.getJSON(cachedBranchesKey(state.ownerId));
  return Array.isArray(stored) ? stored : [];
}

// A branch's figures in the branch's currency, formatted like every amount.
function money(value, code) {
  return fmt.currencyIn(value, code || state.profile?.currency);
}

const STATUS_TEXT = { active: ['br_status_active', 'Active'], paused: ['br_status_paused', 'Paused'], inactive: ['br_status_inactive', 'Inactive'], closed: ['br_status_closed', 'Closed'] };
const branchStatusText = (status) => {
  const known = STATUS_TEXT[status || 'active'];
  return known ? t(known[0], known[1]) : String(status);
};

function card(branch, total) {
  const id = String(branch.id);
  const pct = fmt.percent(total, targetOf(branch));
  const fill = el('div', { className: `h-2 rounded-full ${BAR[achievementLevel(pct)]}`, attrs: { 'data-level': achievementLevel(pct) } });
  fill.style.width = `${Math.min(100, Math.max(0, pct))}%`;
  const bar = el('div', { className: 'h-2 rounded-full bg-slate-200 dark:bg-slate-700', children: [fill] });
  const b = el('button', { className: 'orv-card w-full space-y-3 text-left hover:border-indigo-300', attrs: { type: 'button', 'data-branch-id': id }, children: [
    el('div', { className: 'flex items-center justify-between gap-2', children: [
      el('span', { className: 'font-bold text-slate-900 dark:text-white', text: branch.name ?? '' }),
      el('span', { className: 'orv-badge orv-badge-green', text: branchStatusText(branch.status) }),
    ] }),
    el('div', { className: 'grid grid-cols-2 gap-2 text-sm', children: [
      el('span', { className: 'text-slate-600 dark:text-slate-300', text: t('br_today_sales', "Today's Sales") }),
      el('span', { className: 'text-right font-semibold', text: money(total, branch.currency) }),
      el('span', { className: 'text-slate-600 dark:text-slate-300', text: t('br_manager', 'Manager') }),
      el('span', { className: 'text-right', text: branch.manager || t('br_unassigned', 'Unassigned') }),
      el('span', { className: 'text-slate-600 dark:text-slate-300', text: t('br_achievement', 'Achievement') }),
      el('span', { className: 'text-right', text: `${pct}%` }),
    ] }),
    bar,
  ] });
  b.addEventListener('click', () => void openDetailsModal('branch', id));
  return b;
}

function addButton() {
  const b = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id: 'addBranchBtn' } });
  b.append(iconElement('plus', 'w-4 h-4'), el('span', { text: t('br_add', 'Add Branch') }));
  b.addEventListener('click', () => openModal('addBranch'));
  return b;
}

/** Draws the branches view and loads today's figures. */
export async function renderBranchesManagement(container = document.getElementById('mainContent')) {
  if (!container) return;
  const isLatest = loads.begin();
  const root = el('section', { className: 'space-y-4', attrs: { 'data-view': 'branches' }, children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('br_title', 'Branch Management') }),
      addButton(),
    ] }),
    el('div', { className: 'grid gap-3 sm:grid-cols-2 lg:grid-cols-4', attrs: { id: 'branchStats' } }),
    el('div', { className: 'grid gap-3 md:grid-cols-2 xl:grid-cols-3', attrs: { id: 'branchCards' } }),
  ] });
  container.replaceChildren(root);
  // The list on hand is drawn from at once only when the server cannot
  // answer: a branch made on another device, or just before a reload (the
  // kept copy is older), must be on the list.
  let branches = knownBranches();
  if (!branches.length) {
    root.querySelector('#branchCards').replaceChildren(el('p', { className: 'text-sm text-slate-600', text: t('br_loading', 'Loading branches…') }));
  }
  try {
    branches = await dbBranches.fetchAll(state.ownerId);
    state.branches = branches;
  } catch (err) {
    console.error('[Branches] load failed', err);
    if (!branches.length) {
      if (isLatest()) {
        container.replaceChildren(moduleOfflinePanel({
          viewId: 'branches', title: 'Branch Management', entityName: 'Branch Information',
          retryAction: () => void renderBranchesManagement(container),
        }));
      }
      return;
    }
  }
  const totals = new Map(await Promise.all(branches.map(async (b) => [String(b.id), await dbSales.todayTotal(b.id).catch(() => 0)])));
  if (!isLatest() || !root.isConnected) return;
  const combined = [...totals.values()].reduce((n, v) => n + (Number(v) || 0), 0);
  root.querySelector('#branchStats').replaceChildren(
    statCard({ label: t('br_total', 'Total Branches'), value: String(branches.length), icon: 'store' }),
    statCard({ label: t('br_active', 'Active'), value: String(branches.filter((b) => (b.status || 'active') === 'active').length), icon: 'activity', tone: 'green' }),
    statCard({ label: t('br_target_attained', 'Target Attained'), value: `${targetAttained(branches, totals)} %`, icon: 'target', tone: 'amber' }),
    statCard({ label: t('br_combined_today', 'Combined Today'), value: `${fmt.getSymbol()}${fmt.number(combined)}`, icon: 'banknote', tone: 'rose' }),
  );
  const cards = root.querySelector('#branchCards');
  if (!branches.length) {
    const again = addButton();
    again.removeAttribute('id');
    cards.replaceChildren(el('div', { className: 'orv-card space-y-3 text-center', children: [
      el('p', { text: t('br_none', 'No branches yet. Create your first branch!') }), again,
    ] }));
  } else {
    cards.replaceChildren(...branches.map((b) => card(b, totals.get(String(b.id)) ?? 0)));
  }
  refreshIcons(root);
}

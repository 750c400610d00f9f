// Goals (view `goals` of the owner): monthly targets per branch or for the
// whole business, each measured live on this month's sales, the tasks and
// the customers of the branches; and the page that sets a new one.
import {
  el, html, raw, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, confirmModal,
  moduleOfflinePanel, refreshIcons,
} from '../shell/ui/index.js';
import { iconElement } from '../shell/ui/icons.js';
import { primaryButton, loadSequence } from '../shell/ui/list-parts.js';
import { drawsInMainArea, showView } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { state } from '../shell/state.js';
import { dbGoals, dbBranches } from '../data/index.js';
import { currentMonth, metricsByBranch, goalCurrent, goalProgress, progressTone, METRICS, goalFromForm } from './goals/rules.js';

const ADD = 'addGoal';
const ROOT = '[data-view="goals"]';
const loads = loadSequence();
const root = () => document.querySelector(`#mainContent > ${ROOT}`);
let branchesSeen = [];
// Full class names written out so the style build sees and keeps them.
const BAR = { green: 'bg-emerald-500', amber: 'bg-amber-500', indigo: 'bg-indigo-500' };

function shownValue(metric, value) {
  if (metric === 'revenue') return fmt.currency(value);
  if (metric === 'tasks') return `${fmt.number(value)}%`;
  return fmt.number(value);
}

function card(goal, metrics, names) {
  const current = goalCurrent(goal, metrics);
  const progress = goalProgress(current, goal.target);
  const remove = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', attrs: { type: 'button', 'aria-label': t('goal_delete_label', 'Delete goal {title}', { title: goal.title ?? '' }) } });
  remove.append(iconElement('trash-2', 'w-4 h-4'));
  remove.addEventListener('click', () => void deleteGoal(goal.id));
  const bar = el('div', { className: `h-2 rounded-full ${BAR[progressTone(progress)]}` });
  bar.style.width = `${progress}%`;
  const scope = goal.branch_id ? (names.get(String(goal.branch_id)) || '—') : t('ann_all_branches', 'All Branches');
  return el('li', {
    className: 'orv-card space-y-3', attrs: { 'data-goal-id': goal.id, 'data-progress': String(progress) },
    children: [
      el('div', { className: 'flex items-start gap-2', children: [
        el('div', { className: 'min-w-0 flex-1', children: [
          el('h3', { className: 'font-semibold text-slate-900 dark:text-white', text: goal.title ?? '' }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${scope} • ${goal.month || t('goal_current_month', 'Current Month')}` }),
        ] }),
        el('span', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: `${progress}%`, attrs: { 'data-goal-progress': '' } }),
        remove,
      ] }),
      el('div', { className: 'h-2 w-full rounded-full bg-slate-100 dark:bg-slate-800', attrs: { role: 'progressbar', 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': String(progress), 'aria-label': goal.title ?? '' }, children: [bar] }),
      el('div', { className: 'flex justify-between text-sm text-slate-700 dark:text-slate-200', children: [
        el('span', { text: `${t('goal_current', 'Current:')} ${shownValue(goal.metric, current)}`, attrs: { 'data-goal-current': '' } }),
        el('span', { text: `${t('goal_target', 'Target:')} ${shownValue(goal.metric, Number(goal.target) || 0)}` }),
      ] }),
      goal.description ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: goal.description }) : null,
    ],
  });
}

/** Draws the view into the main area. */
export function render(container) {
  return draw(container);
}

async function draw(container) {
  const isLatest = loads.begin();
  container.replaceChildren(el('p', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('goal_loading', 'Loading business goals...') }));
  try {
    const branches = await dbBranches.fetchAll(state.ownerId);
    branchesSeen = branches;
    const [goals, figures] = await Promise.all([dbGoals.fetchAll(state.ownerId), dbGoals.fetchMetrics(branches.map((b) => b.id), currentMonth())]);
    if (!isLatest()) return;
    const names = new Map(branches.map((b) => [String(b.id), b.name]));
    const metrics = metricsByBranch(figures);
    const section = el('section', { className: 'mx-auto max-w-5xl space-y-5', attrs: { 'data-view': 'goals', 'aria-labelledby': 'goalHeading' }, children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('goal_heading', 'Goals & Performance KPIs'), attrs: { id: 'goalHeading' } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: `${t('goal_count', '{n} Active Targets', { n: goals.length })} · ${t('goal_sub', 'Set monthly revenue benchmarks, task completion targets, and customer acquisition goals')}` }),
        ] }),
        primaryButton({ id: 'goalNewBtn', icon: 'plus', text: t('goal_new', 'Set New Goal'), onClick: () => renderAddGoalView() }),
      ] }),
      goals.length
        ? el('ul', { className: 'grid gap-3 md:grid-cols-2', attrs: { id: 'goalCards' }, children: goals.map((g) => card(g, metrics, names)) })
        : el('div', { className: 'orv-card py-10 text-center', children: [
          el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: t('goal_none', 'No business goals configured') }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('goal_none_sub', 'Set revenue and operational milestones to align your team') }),
        ] }),
    ] });
    container.replaceChildren(section);
    refreshIcons(section);
  } catch (err) {
    console.error('[Goals] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'goals', title: 'Business Goals', retryAction: () => void draw(container) }));
  }
}

function buildAdd({ branches = [] } = {}) {
  const label = (forId, text) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="goalForm" class="mx-auto max-w-2xl" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1">${label('goalBranch', t('goal_scope', 'Branch Scope'))}
        <select id="goalBranch" name="branch" class="orv-input"><option value="">${t('ann_all_branches', 'All Branches')}</option>${branches.map((b) => html`<option value="${b.id}">${b.name ?? ''}</option>`)}</select></div>
      <div class="space-y-1">${label('goalTitle', t('goal_title', 'Goal Title *'))}
        <input id="goalTitle" name="title" type="text" class="orv-input no-number-format" required autocomplete="off"></div>
      <div class="grid gap-4 sm:grid-cols-2">
        <div class="space-y-1">${label('goalMetric', t('goal_metric', 'KPI Metric *'))}
          <select id="goalMetric" name="metric" class="orv-input">${METRICS.map(([v, text]) => html`<option value="${v}" ${raw(v === 'revenue' ? 'selected' : '')}>${t(`goal_metric_${v}`, text)}</option>`)}</select></div>
        <div class="space-y-1">${label('goalTarget', t('goal_target_value', 'Target Value *'))}
          <input id="goalTarget" name="target" type="text" inputmode="decimal" class="orv-input number-format" required autocomplete="off" placeholder="0"></div>
      </div>
      <div class="space-y-1">${label('goalMonth', t('goal_month', 'Period Month *'))}
        <input id="goalMonth" name="month" type="month" class="orv-input" value="${currentMonth()}"></div>
      <div class="space-y-1">${label('goalDescription', t('goal_description', 'Description / Milestone Incentives (Optional)'))}
        <textarea id="goalDescription" name="description" rows="3" class="orv-input no-number-format"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="goalForm" class="orv-btn orv-btn-primary">${t('goal_set', 'Set Goal')}</button>`;
  return modalPageFrame({ title: t('goal_new_title', 'Set New KPI Goal'), subtitle: t('goal_new_sub', 'Define milestone targets for branches'), icon: 'target', body: String(body), footer: String(footer) });
}

export async function renderAddGoalView() {
  const branches = branchesSeen.length ? branchesSeen : await dbBranches.fetchAll(state.ownerId).catch(() => []);
  return openModal(ADD, { branches: branches.map((b) => ({ id: b.id, name: b.name })) });
}

export async function submitGoal(event) {
  event?.preventDefault?.();
  const form = document.getElementById('goalForm');
  if (!form) return;
  const read = goalFromForm(Object.fromEntries(new FormData(form).entries()), fmt.parseNumber);
  if (read.error) {
    showToast(t('goal_required', 'Title and target are required'), 'warning');
    return;
  }
  try {
    await dbGoals.create({ owner_id: state.ownerId, ...read.value });
    showToast(t('goal_created', 'Goal target successfully created!'), 'success');
    await closeModal();
    showView('goals');
  } catch (err) {
    showToast(`${t('goal_failed', 'Failed to set goal:')} ${err?.message ?? err}`, 'error');
  }
}

export async function deleteGoal(id) {
  const yes = await confirmModal(t('goal_delete_title', 'Delete Goal'), t('goal_delete_confirm', 'Are you sure you want to delete this goal milestone?'), t('delete', 'Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbGoals.delete(id);
    showToast(t('goal_removed', 'Goal milestone removed'), 'info');
    const main = document.getElementById('mainContent');
    if (root() && main) await render(main);
  } catch (err) {
    showToast(`${t('ann_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
}

registerModalPage(ADD, buildAdd);
document.addEventListener('submit', (e) => {
  if (e.target?.id === 'goalForm') void submitGoal(e);
});
const redraw = () => { const main = document.getElementById('mainContent'); return root() && main ? render(main) : null; };
for (const table of ['goals', 'sales', 'tasks', 'customers']) registerViewRefresh('owner', table, 'goals', redraw);

export const renderGoalsModule = drawsInMainArea(render);
export const openGoalModal = renderAddGoalView;

Object.assign(window, { renderGoalsModule, renderAddGoalView, openGoalModal, submitGoal, deleteGoal });

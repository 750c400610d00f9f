// The owner's audit view: the last 30 days of activity across branches
// (sales, expenses, tasks, requests and the activity log), filtered by
// branch and type, the 100 newest shown.
import { state } from '../shell/state.js';
import { el, t, fmt, moduleOfflinePanel, refreshIcons } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { dbAudit } from '../data/db-audit.js';
import { NIL_UUID } from '../data/repo-helpers.js';
import { auditEntries, filterAudit, AUDIT_TYPES } from './audit/entries.js';

const DAYS = 30;
let lastEntries = [];
let lastContainer = null;

const TYPE_LABELS = {
  all: ['aud_all_types', 'All Types'], sale: ['aud_sales', 'Sales'], expense: ['aud_expenses', 'Expenses'],
  task: ['aud_tasks', 'Tasks'], request: ['aud_requests', 'Requests'], activity: ['aud_actions', 'Actions'],
};

function branchName(id) {
  if (!id) return '';
  return (state.branches ?? []).find((b) => String(b.id) === String(id))?.name ?? '';
}

function select(id, label, options, value, onChange) {
  const node = el('select', { className: 'orv-input', attrs: { id, 'aria-label': label } });
  for (const [v, text] of options) {
    const o = el('option', { text, attrs: { value: v } });
    if (v === value) o.selected = true;
    node.append(o);
  }
  node.addEventListener('change', () => onChange(node.value));
  return node;
}

function drawList(list) {
  const holder = lastContainer?.querySelector('#auditList');
  if (!holder) return;
  const shown = filterAudit(lastEntries, { branch: state._auditBranchFilter || 'all', type: state._auditTypeFilter || 'all' });
  if (!shown.length) {
    holder.replaceChildren(el('div', { className: 'py-10 text-center', attrs: { 'data-audit-empty': '' }, children: [
      el('p', { className: 'font-semibold text-slate-800 dark:text-slate-100', text: t('aud_none', 'No activity found') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('aud_try_filters', 'Try changing your filters') }),
    ] }));
    return;
  }
  holder.replaceChildren(el('ul', { className: 'divide-y divide-slate-200 dark:divide-slate-700', children: shown.map((e) => el('li', {
    className: 'flex flex-wrap items-center gap-3 py-3', attrs: { 'data-audit-entry': e.type },
    children: [
      el('span', { className: 'orv-badge orv-badge-slate', text: t(...TYPE_LABELS[e.type]) }),
      el('span', { className: 'min-w-0 flex-1 text-sm text-slate-800 dark:text-slate-100', text: e.text }),
      e.actor ? el('span', { className: 'text-xs text-slate-600 dark:text-slate-300', text: e.actor }) : null,
      branchName(e.branchId) ? el('span', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: branchName(e.branchId) }) : null,
      el('span', { className: 'text-xs text-slate-600 dark:text-slate-300', text: fmt.dateTime(e.at) }),
    ],
  })) }));
  void list;
}

export function render(container) {
  return draw(container);
}

async function draw(container) {
  lastContainer = container;
  container.replaceChildren(el('div', { className: 'p-6 text-sm text-slate-600 dark:text-slate-300', text: t('aud_loading', 'Loading activity...') }));
  const ids = (state.branches ?? []).map((b) => b.id).filter(Boolean);
  const since = new Date(Date.now() - DAYS * 86400000).toISOString();
  let trail;
  try {
    trail = await dbAudit.fetchAuditTrail({ ownerId: state.ownerId, targetBIds: ids.length ? ids : [NIL_UUID], since });
    lastEntries = auditEntries(trail, { money: fmt.currency, t });
  } catch (err) {
    console.warn('[Audit] load failed:', err?.message ?? err);
    container.replaceChildren(moduleOfflinePanel({ viewId: 'audit', title: 'System Audit Logs', entityName: 'System Audit Logs', icon: 'scroll-text', retryAction: () => draw(container) }));
    return;
  }
  const branchOptions = [['all', t('aud_all_branches', 'All Branches')], ...(state.branches ?? []).map((b) => [String(b.id), b.name])];
  const typeOptions = AUDIT_TYPES.map((k) => [k, t(...TYPE_LABELS[k])]);
  container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view-root': 'audit' }, children: [
    el('header', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
      el('div', { children: [
        el('h2', { className: 'text-xl font-bold text-slate-900 dark:text-white', text: t('aud_title', 'Audit Logs') }),
        el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('aud_last_days', 'Last 30 days') }),
      ] }),
      el('div', { className: 'flex flex-wrap gap-2', children: [
        select('auditBranchFilter', t('aud_branch_filter', 'Branch'), branchOptions, state._auditBranchFilter || 'all', (v) => { state._auditBranchFilter = v; drawList(); }),
        select('auditTypeFilter', t('aud_type_filter', 'Type'), typeOptions, state._auditTypeFilter || 'all', (v) => { state._auditTypeFilter = v; drawList(); }),
      ] }),
    ] }),
    el('div', { className: 'orv-card', attrs: { id: 'auditList' } }),
  ] }));
  drawList();
  refreshIcons?.();
}

export const renderAuditModule = drawsInMainArea(render);
Object.assign(window, { renderAuditModule });

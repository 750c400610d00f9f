// The owner's "Requests & Approvals": every request of the business with a
// status filter (pending by default), one card layout per kind, and the
// decisions. Approving is one server call that performs the request's action
// and marks it approved together, so a second click or another device finds
// it decided and nothing happens twice.
import {
  el, t, fmt, showToast, confirmModal, promptModal, refreshIcons, moduleOfflinePanel, addActivity,
} from '../../shell/ui/index.js';
import { loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { shownSubject, shownMessage } from './record-text.js';
import { emitShellEvent } from '../../shell/events.js';
import { dbRequests } from '../../data/index.js';
import { byStatus, isPending, cardKind, metaOf, signed, varianceRows, rejectionPatch, approvalLines, statusLabel } from './rules.js';

const ROOT = '[data-view="requests-owner"]';
const loads = loadSequence();
const view = { filter: 'pending', highlight: null };
// Requests being decided on this page: a second click waits for the first.
const deciding = new Set();

export const ownerRoot = () => document.querySelector(ROOT);

const ownerId = () => state.profile?.id || state.ownerId;

function button(text, onClick, tone, attrs = {}) {
  const b = el('button', { className: `orv-btn ${tone} text-sm`, text, attrs: { type: 'button', ...attrs } });
  b.addEventListener('click', onClick);
  return b;
}

const line = (label, value) => el('div', { className: 'flex justify-between gap-3 text-sm', children: [
  el('span', { className: 'text-slate-600 dark:text-slate-300', text: label }),
  el('span', { className: 'font-semibold text-slate-900 dark:text-white', text: String(value) }),
] });

// The lines approval performs, as a small table (the branch's own text is
// shown too, but these are what the approval does).
function performedLines(r) {
  const lines = approvalLines(r);
  if (!lines.length) return null;
  const head = (cells) => el('tr', { children: cells.map((h) => el('th', { className: 'text-left font-semibold', text: h })) });
  const row = (cells) => el('tr', { children: cells.map((v) => el('td', { text: String(v ?? '') })) });
  const table = r.type === 'sales_add'
    ? [head([t('inv_item_name', 'Item Name'), t('inv_qty', 'Qty'), t('req_line_total', 'Line Total')]),
      ...lines.map((l) => row([l.name, fmt.number(l.qty), l.subtotal === null ? '' : fmt.currency(l.subtotal)]))]
    : [head([t('inv_item_name', 'Item Name'), t('inv_qty', 'Qty'), t('inv_unit_cost', 'Unit Cost'), t('req_sale_price', 'Sale Price')]),
      ...lines.map((l) => row([l.name, fmt.number(l.qty), fmt.currency(l.cost), l.retail === null ? '' : fmt.currency(l.retail)]))];
  return el('table', { className: 'w-full text-sm', attrs: { 'data-approval-lines': '' }, children: table });
}

function details(r) {
  const m = metaOf(r);
  const units = (n) => t('req_n_units', '{n} units', { n: fmt.number(n) });
  switch (cardKind(r.type)) {
    case 'sales_add': return [
      line(t('req_customer', 'Customer'), m.customer || m.customer_name || t('req_walk_in', 'Walk-in')),
      line(t('req_payment', 'Payment'), m.payment || m.payment_method || t('req_cash', 'Cash')),
      line(t('req_sale_total', 'Sale Total'), fmt.currency(m.amount)),
      el('p', { className: 'text-sm', text: `${t('req_items', 'Items: ')}${m.items || t('req_direct_items', 'Direct Sale Items')}` }),
      performedLines(r),
    ];
    case 'expenses_add': return [
      line(t('category', 'Category'), m.category || t('req_general', 'General')),
      line(t('req_expense_amount', 'Expense Amount'), fmt.currency(m.amount)),
      el('p', { className: 'text-sm', text: `${t('req_description', 'Description: ')}${m.description || t('req_no_description', 'No description provided')}` }),
    ];
    case 'till_close_summary': return [
      line(t('req_expected', 'Expected'), fmt.currency(m.expected_cash)),
      line(t('req_physical_cash', 'Physical Cash Count'), fmt.currency(m.closing_cash)),
      line(t('req_variance', 'Variance'), signed(m.variance)),
      m.discrepancy_note ? line(t('req_discrepancy', 'Discrepancy Explanation'), m.discrepancy_note) : null,
    ];
    case 'restock_request': return [
      line(t('req_current_level', 'Current Stock Level'), units(m.current_qty)),
      line(t('req_qty_requested', 'Quantity Requested'), units(m.requested_qty)),
      line(t('req_suggested', 'Suggested Reorder Qty'), units(m.suggested_qty)),
      m.reason ? el('p', { className: 'text-sm', text: m.reason }) : null,
    ];
    case 'stock_take': {
      const rows = varianceRows(m);
      return [
        line(t('req_items_counted', 'Items Counted'), m.total_counted ?? 0),
        line(t('req_items_variance', 'Items with Variance'), m.items_with_variance ?? 0),
        rows.length
          ? el('table', { className: 'w-full text-sm', children: [
            el('tr', { children: [t('inv_item_name', 'Item Name'), t('req_system_count', 'System Count'), t('req_physical_count', 'Physical Count'), t('req_variance', 'Variance')].map((h) => el('th', { className: 'text-left', text: h })) }),
            ...rows.map((i) => el('tr', { children: [i.name, i.system_qty, i.physical_qty, signed(i.variance)].map((v) => el('td', { text: String(v ?? '') })) })),
          ] })
          : el('p', { className: 'text-sm', text: t('req_balanced', 'No variances found – stock is balanced!') }),
      ];
    }
    default: return [
      el('p', { className: 'text-sm whitespace-pre-wrap', text: shownMessage(r.message) }),
      r.related_summary ? el('p', { className: 'text-sm', text: `${t('req_target', 'Target: ')}${r.related_summary}` }) : null,
      r.type === 'inventory_add' ? performedLines(r) : null,
    ];
  }
}

function actions(r) {
  const id = String(r.id);
  if (!isPending(r)) {
    return [el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', attrs: { 'data-completed': '' },
      text: `${t('req_completed', 'Completed')} · ${fmt.date(r.updated_at || r.created_at)}` })];
  }
  const approve = (text) => button(text, () => handleRequestAction(id, 'approved'), 'orv-btn-primary', { 'data-approve': id });
  const reject = (text) => button(text, () => handleRequestAction(id, 'rejected'), 'orv-btn-ghost text-rose-600', { 'data-reject': id });
  const notes = button(t('req_notes', 'Notes'), () => openAdminResponseModal(id), 'orv-btn-ghost', { 'data-notes': id });
  switch (cardKind(r.type)) {
    case 'sales_add': return [approve(t('req_approve_sale', 'Approve Sale')), reject(t('req_reject', 'Reject'))];
    case 'expenses_add': return [approve(t('req_approve_expense', 'Approve Expense')), reject(t('req_reject', 'Reject'))];
    case 'till_close_summary': return [approve(t('req_acknowledge', 'Acknowledge')), reject(t('req_flag', 'Flag Issue'))];
    case 'restock_request': return [approve(t('req_approve_dispatch', 'Approve & Dispatch')), reject(t('req_reject_request', 'Reject Request')), notes];
    case 'stock_take': return [approve(t('req_approve_adjust', 'Approve Adjustments')), notes];
    default: return [approve(t('req_approve', 'Approve')), reject(t('req_reject', 'Reject')), notes];
  }
}

function card(r) {
  const id = String(r.id);
  const response = r.admin_response
    ? el('div', { className: 'flex items-center gap-2 text-sm italic', attrs: { 'data-admin-response': '' }, children: [
      el('span', { text: `"${r.admin_response}"` }),
      button(t('edit', 'Edit'), () => openAdminResponseModal(id), 'orv-btn-ghost'),
    ] })
    : null;
  const li = el('li', { className: `orv-card space-y-3 ${view.highlight === id ? 'ring-2 ring-indigo-500' : ''}`,
    // the version on screen is the one an approval names
    attrs: { 'data-request-id': id, 'data-type': String(r.type ?? ''), 'data-status': String(r.status ?? ''), 'data-version': String(r.updated_at ?? '') }, children: [
      el('div', { className: 'flex items-start justify-between gap-3', children: [
        el('div', { className: 'min-w-0', children: [
          el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: shownSubject(r.subject) || r.type || '' }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${r.branches?.name ?? ''} · ${fmt.dateTime(r.created_at)}` }),
        ] }),
        el('span', { className: 'orv-badge orv-badge-slate', text: t(...statusLabel(r.status)) }),
      ] }),
      el('div', { className: 'space-y-1', children: details(r) }),
      response,
      el('div', { className: 'flex flex-wrap gap-2', children: actions(r) }),
    ] });
  return li;
}

/** Draws the owner's view; `highlightId` outlines one request and scrolls to it. */
export function renderRequestsModule(highlightId = null, container = document.getElementById('mainContent')) {
  if (!container) return undefined;
  view.highlight = highlightId ? String(highlightId) : null;
  const select = el('select', { className: 'orv-input w-auto', attrs: { id: 'ownerReqFilter', 'aria-label': t('req_filter', 'Filter requests') } });
  for (const [value, text] of [['pending', t('req_pending_only', 'Pending Only')], ['all', t('req_all', 'All Requests')],
    ['approved', t('req_approved', 'Approved')], ['rejected', t('req_rejected', 'Rejected')]]) {
    const option = el('option', { text, attrs: { value } });
    option.selected = value === view.filter;
    select.append(option);
  }
  select.addEventListener('change', () => { view.filter = select.value; void renderRequestsList(); });
  container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view': 'requests-owner' }, children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('req_owner_title', 'Requests & Approvals') }),
      select,
    ] }),
    el('ul', { className: 'space-y-3', attrs: { id: 'ownerReqList', 'aria-live': 'polite' } }),
  ] }));
  return renderRequestsList();
}

/** Loads the owner's requests into the list on screen. */
export async function renderRequestsList() {
  const root = ownerRoot();
  if (!root) return;
  const list = root.querySelector('#ownerReqList');
  const isLatest = loads.begin();
  list.replaceChildren(el('li', { className: 'text-sm text-slate-600', text: t('req_loading', 'Loading requests...') }));
  try {
    const rows = byStatus(await dbRequests.fetchAll(ownerId()), view.filter);
    if (!isLatest() || !list.isConnected) return;
    list.replaceChildren(...(rows.length ? rows.map(card)
      : [el('li', { className: 'orv-card text-center text-slate-600', text: t('req_none_pending', 'No pending requests found') })]));
    refreshIcons(list);
    if (view.highlight) list.querySelector(`[data-request-id="${CSS.escape(view.highlight)}"]`)?.scrollIntoView({ block: 'center' });
  } catch (err) {
    console.error('[Requests] owner load failed', err);
    if (!isLatest()) return;
    root.replaceChildren(moduleOfflinePanel({
      viewId: 'requests', title: 'Branch Requests', entityName: 'Branch Requisition Requests',
      retryAction: () => void renderRequestsModule(view.highlight, root.parentElement),
    }));
  }
}

function activityOf(r, answer) {
  const m = metaOf(r);
  const branch = r.branches?.name ?? '';
  if (r.type === 'sales_add') addActivity('sale', `Approved sale to ${m.customer || 'Customer'}`, branch, Number(answer?.record?.amount ?? m.amount) || 0);
  if (r.type === 'expenses_add') addActivity('expense', `Approved expense: ${m.description || m.category || ''}`, branch, Number(m.amount) || 0);
}

/** Approves or rejects a request. Approval performs the request's action on the server, once. */
export async function handleRequestAction(id, status) {
  if (deciding.has(id)) return;
  let patch = null;
  if (status === 'rejected') {
    const reason = await promptModal(t('req_reject_title', 'Reject Request'), t('req_reject_q', 'Please enter a reason for rejection (optional):'),
      t('req_reject_ph', 'e.g. Price is too high, out of stock...'));
    patch = rejectionPatch(reason);
    if (!patch) return;
  } else {
    const ok = await confirmModal(t('req_approve_title', 'Approve Request'), t('req_approve_q', 'Are you sure you want to mark this request as approved?'),
      t('req_approve', 'Approve'), t('cancel', 'Cancel'), 'green');
    if (!ok) return;
  }
  // The version the owner was shown: a request changed since is refused by the server.
  const shown = ownerRoot()?.querySelector(`[data-request-id="${CSS.escape(String(id))}"]`)?.getAttribute('data-version') || null;
  deciding.add(id);
  try {
    const r = (await dbRequests.fetchAll(ownerId())).find((x) => String(x.id) === String(id));
    if (!r) return;
    if (status === 'approved') {
      const answer = await dbRequests.approve(id, null, shown ?? r.updated_at);
      if (answer.performed) activityOf(r, answer);
      showToast(answer.performed ? t('req_approved_ok', 'Request approved successfully!') : t('req_already_decided', 'This request was already decided.'),
        answer.performed ? 'success' : 'info');
    } else {
      await dbRequests.update(id, patch);
      showToast(t('req_rejected_ok', 'Request rejected successfully!'), 'success');
    }
  } catch (err) {
    showToast(`${t('req_process_error', 'Error processing request:')} ${err?.message ?? err}`, 'error');
  } finally {
    deciding.delete(id);
    emitShellEvent('branch-requests-changed');
  }
  await renderRequestsList();
}

/** The owner's reply to a request, added or changed at any time. */
export async function openAdminResponseModal(id) {
  const r = (await dbRequests.fetchAll(ownerId()).catch(() => [])).find((x) => String(x.id) === String(id));
  const text = await promptModal(r?.admin_response ? t('req_edit_response', 'Edit Response') : t('req_add_response', 'Add Admin Response'),
    t('req_response_q', 'Enter your response/comment for the branch:'), t('req_response_ph', 'e.g. Please provide more details...'), r?.admin_response ?? '');
  if (text === undefined) return;
  try {
    await dbRequests.update(id, { admin_response: text });
    showToast(t('req_response_ok', 'Response updated!'), 'success');
    await renderRequestsList();
  } catch (err) {
    showToast(`${t('req_response_failed', 'Failed to send response:')} ${err?.message ?? err}`, 'error');
  }
}

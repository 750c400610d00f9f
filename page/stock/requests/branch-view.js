// The branch's "My Requests": its requests with a status filter, the
// owner's answers, and while a request is pending its edit and cancel
// actions. The Request Attention form and the edit forms are modal pages.
import {
  el, html, t, fmt, showToast, confirmModal, promptModal, refreshIcons, moduleOfflinePanel,
  modalPageFrame, registerModalPage, openModal, closeModal, setFormBusy, showFieldError, clearFieldErrors, firstEmptyField,
} from '../../shell/ui/index.js';
import { iconElement } from '../../shell/ui/icons.js';
import { loadSequence } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { shownSubject, shownMessage } from './record-text.js';
import { dbRequests } from '../../data/index.js';
import { isWaitingToSend } from '../../data/db-requests.js';
import { byStatus, isPending, decidedLine, stockRequestEdit, metaOf, statusLabel } from './rules.js';
import { CATEGORIES, categoryName } from '../inventory/rules.js';

const ROOT = '[data-view="requests-branch"]';
const loads = loadSequence();
const view = { filter: 'all' };

export const branchRoot = () => document.querySelector(ROOT);

const PRIORITIES = () => [
  ['low', t('req_priority_low', 'Low - General Feedback')],
  ['medium', t('req_priority_medium', 'Medium - Needs Review')],
  ['high', t('req_priority_high', 'High - Immediate Attention')],
];

function filterSelect() {
  const select = el('select', { className: 'orv-input w-auto', attrs: { id: 'branchReqFilter', 'aria-label': t('req_filter', 'Filter requests') } });
  for (const [value, text] of [['all', t('req_all', 'All Requests')], ['pending', t('req_pending_only', 'Pending Only')],
    ['approved', t('req_approved', 'Approved')], ['rejected', t('req_rejected', 'Rejected')]]) {
    const option = el('option', { text, attrs: { value } });
    option.selected = value === view.filter;
    select.append(option);
  }
  select.addEventListener('change', () => { view.filter = select.value; void loadBranchRequests(); });
  return select;
}

function button(text, onClick, tone = 'orv-btn-ghost', attrs = {}) {
  const b = el('button', { className: `orv-btn ${tone} text-sm`, text, attrs: { type: 'button', ...attrs } });
  b.addEventListener('click', onClick);
  return b;
}

function card(r) {
  const id = String(r.id);
  const pending = isPending(r);
  const icon = el('span', { className: 'rounded-lg bg-indigo-50 p-2 text-indigo-700 dark:bg-indigo-500/10 dark:text-indigo-300' });
  icon.append(iconElement(String(r.type ?? '').includes('inventory') ? 'package' : 'message-square', 'w-5 h-5'));
  const comment = el('div', { className: 'rounded-lg bg-slate-50 p-3 text-sm dark:bg-slate-800/60', children: [
    el('div', { className: 'flex items-center justify-between gap-2', children: [
      el('span', { className: 'text-xs font-semibold uppercase text-slate-600 dark:text-slate-300', text: t('req_my_comment', 'My Comment') }),
      pending ? button(t('edit', 'Edit'), () => editBranchComment(id), 'orv-btn-ghost', { 'data-edit-comment': id }) : null,
    ] }),
    el('p', { className: 'mt-1 whitespace-pre-wrap', text: shownMessage(r.message) }),
  ] });
  const answer = r.admin_response ? el('div', { className: 'rounded-lg border border-emerald-200 p-3 text-sm dark:border-emerald-500/30', attrs: { 'data-admin-response': '' }, children: [
    el('span', { className: 'text-xs font-semibold uppercase text-emerald-700 dark:text-emerald-300', text: t('req_approval_response', 'Approval Response') }),
    el('p', { className: 'mt-1 whitespace-pre-wrap', text: r.admin_response }),
  ] }) : null;
  const waiting = isWaitingToSend(r);
  const foot = waiting
    // kept on this device until the connection is back: nothing to edit on the server yet
    ? el('p', { className: 'text-sm font-semibold text-amber-700 dark:text-amber-300', text: t('req_waiting_to_send_line', 'Saved on this device. It is sent to the owner when you are back online.'), attrs: { 'data-waiting-to-send': '' } })
    : pending
    ? el('div', { className: 'flex gap-2', children: [
      button(t('edit', 'Edit'), () => editBranchRequest(id), 'orv-btn-ghost', { 'data-edit-request': id }),
      button(t('cancel', 'Cancel'), () => cancelBranchRequest(id), 'orv-btn-ghost text-rose-600', { 'data-cancel-request': id }),
    ] })
    : el('p', { className: 'text-sm font-semibold', text: t(...decidedLine(r.status)), attrs: { 'data-status-line': '' } });
  return el('li', { className: 'orv-card space-y-3', attrs: { 'data-request-id': id, 'data-status': String(r.status ?? '') }, children: [
    el('div', { className: 'flex items-start gap-3', children: [
      icon,
      el('div', { className: 'min-w-0 flex-1', children: [
        el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: shownSubject(r.subject) || r.type || '' }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: fmt.dateTime(r.created_at) }),
      ] }),
      el('span', { className: `orv-badge ${r.status === 'approved' ? 'orv-badge-green' : r.status === 'rejected' ? 'orv-badge-red' : 'orv-badge-amber'}`, text: waiting ? t('req_waiting_to_send', 'Waiting to send') : t(...statusLabel(r.status)) }),
    ] }),
    comment, answer, foot,
  ] });
}

function emptyState(list) {
  if (view.filter === 'all') return el('p', { className: 'orv-card text-center text-slate-600', text: t('req_none_yet', "You haven't sent any requests yet") });
  const back = button(t('req_view_all', 'View all requests'), () => { view.filter = 'all'; void renderBranchRequestsModule(list.closest(ROOT)?.parentElement); });
  return el('div', { className: 'orv-card space-y-2 text-center', children: [
    el('p', { text: t('req_none_status', 'No {status} requests found', { status: view.filter }) }), back,
  ] });
}

/** Draws the view and loads the list. */
export function renderBranchRequestsModule(container = document.getElementById('mainContent')) {
  if (!container) return undefined;
  const root = el('section', { className: 'space-y-4', attrs: { 'data-view': 'requests-branch' }, children: [
    el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
      el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('nav_my_requests', 'My Requests') }),
      el('div', { className: 'flex gap-2', children: [
        filterSelect(),
        button(t('req_new', 'New Request'), () => openRequestModal('general', null, 'General Inquiry'), 'orv-btn-primary', { id: 'branchReqNew' }),
      ] }),
    ] }),
    el('ul', { className: 'space-y-3', attrs: { id: 'branchReqList', 'aria-live': 'polite' } }),
  ] });
  container.replaceChildren(root);
  return loadBranchRequests();
}

/** Loads the branch's requests into the list on screen. */
export async function loadBranchRequests() {
  const root = branchRoot();
  if (!root) return;
  const list = root.querySelector('#branchReqList');
  const isLatest = loads.begin();
  list.replaceChildren(el('li', { className: 'text-sm text-slate-600', text: t('req_loading_yours', 'Loading your requests...') }));
  try {
    const rows = byStatus(await dbRequests.fetchByBranch(state.branchId), view.filter);
    if (!isLatest() || !list.isConnected) return;
    list.replaceChildren(...(rows.length ? rows.map(card) : [emptyState(list)]));
    refreshIcons(list);
  } catch (err) {
    console.error('[Requests] branch load failed', err);
    if (!isLatest()) return;
    root.replaceChildren(moduleOfflinePanel({
      viewId: 'requests', title: 'Branch Requests', entityName: 'Branch Requests & Requisitions',
      retryAction: () => void renderBranchRequestsModule(root.parentElement),
    }));
  }
}

export const renderBranchRequestsList = loadBranchRequests;

async function findOwn(id) {
  const rows = await dbRequests.fetchByBranch(state.branchId);
  return rows.find((r) => String(r.id) === String(id)) ?? null;
}

export async function editBranchComment(id) {
  const r = await findOwn(id);
  if (!r) { showToast(t('req_not_found', 'Request not found.'), 'error'); return; }
  const text = await promptModal(t('req_edit_comment', 'Edit My Comment'), t('req_edit_comment_q', 'Update your message for this request:'),
    t('req_describe', 'Describe your request...'), r.message ?? '');
  if (text === undefined || text === (r.message ?? '')) return;
  try {
    await dbRequests.update(id, { message: text });
    showToast(t('req_comment_updated', 'Comment updated!'), 'success');
    await loadBranchRequests();
  } catch (err) {
    showToast(`${t('req_comment_failed', 'Failed to update comment:')} ${err?.message ?? err}`, 'error');
  }
}

export async function cancelBranchRequest(id) {
  const ok = await confirmModal(t('req_cancel_title', 'Cancel Request'),
    t('req_cancel_q', 'Are you sure you want to cancel this request? It will be deleted from the system and the approval queue.'),
    t('req_cancel_title', 'Cancel Request'), t('req_keep', 'Keep It'));
  if (!ok) return;
  try {
    await dbRequests.delete(id);
    showToast(t('req_cancelled', 'Request cancelled successfully.'), 'success');
    await loadBranchRequests();
  } catch (err) {
    showToast(`${t('req_cancel_failed', 'Failed to cancel request:')} ${err?.message ?? err}`, 'error');
  }
}

// ---- the forms -------------------------------------------------------------------

const ATTENTION = 'requestAttention';
const EDIT = 'editRequest';
const EDIT_STOCK = 'editStockRequest';

function priorityOptions(selected = 'medium') {
  return PRIORITIES().map(([v, text]) => html`<option value="${v}" ${v === selected ? 'selected' : ''}>${text}</option>`);
}

// The summary of a free request is written in English into the record; the
// form shows it in the reader's language.
const shownSummary = (summary) => (summary === 'General Inquiry' ? t('req_general_inquiry', 'General Inquiry') : summary ?? '');

function attentionPage(data = {}) {
  const body = html`<form id="requestAttentionForm" class="mx-auto max-w-xl space-y-4" novalidate
      data-kind="${data.kind ?? 'general'}" data-related="${data.relatedId ?? ''}" data-summary="${data.summary ?? ''}">
    <p class="orv-card text-sm">${shownSummary(data.summary)}</p>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('req_subject', 'Subject')} *</span>
      <input name="subject" class="orv-input no-number-format" required placeholder="${t('req_subject_ph', "What's this about?")}"></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('priority', 'Priority')}</span>
      <select name="priority" class="orv-input">${priorityOptions()}</select></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('req_your_message', 'Your Message / Suggestion')} *</span>
      <textarea name="message" class="orv-input" rows="4" required placeholder="${t('req_message_ph', 'Explain your proposal or concern...')}"></textarea></label>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="requestAttentionForm" class="orv-btn orv-btn-primary">${t('req_request_approval', 'Request Approval')}</button>`;
  return modalPageFrame({
    title: t('req_attention', 'Request Attention'),
    subtitle: t('req_attention_sub', 'Message for Approval concerning this {kind}', { kind: t(`req_kind_${data.kind ?? 'general'}`, data.kind ?? 'general') }),
    icon: 'message-square', body: String(body), footer: String(footer),
  });
}

function editPage(r = {}) {
  const body = html`<form id="editRequestForm" class="mx-auto max-w-xl space-y-4" novalidate data-id="${r.id}">
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('req_subject', 'Subject')} *</span>
      <input name="subject" class="orv-input no-number-format" required value="${r.subject ?? ''}"></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('priority', 'Priority')}</span>
      <select name="priority" class="orv-input">${priorityOptions(r.priority ?? 'medium')}</select></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('req_message', 'Your Message')}</span>
      <textarea name="message" class="orv-input" rows="4">${r.message ?? ''}</textarea></label>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editRequestForm" class="orv-btn orv-btn-primary">${t('req_update', 'Update Request')}</button>`;
  return modalPageFrame({ title: t('req_edit', 'Edit Request'), icon: 'pencil', body: String(body), footer: String(footer) });
}

function editStockPage(r = {}) {
  const m = metaOf(r);
  const input = (name, label, value, amount = false) => html`<label class="block space-y-1"><span class="text-xs font-semibold">${label} *</span>
    <input name="${name}" class="orv-input no-number-format" type="${amount ? 'number' : 'text'}" required value="${value ?? ''}"></label>`;
  const categories = CATEGORIES.map((c) => html`<option value="${c}" ${c === (m.category || 'General') ? 'selected' : ''}>${categoryName(c)}</option>`);
  const body = html`<form id="editStockRequestForm" class="mx-auto grid max-w-2xl gap-4 sm:grid-cols-2" novalidate data-id="${r.id}">
    ${input('name', t('inv_item_name', 'Item Name'), m.name)}
    <label class="block space-y-1"><span class="text-xs font-semibold">SKU</span><input name="sku" class="orv-input no-number-format" value="${m.sku ?? ''}"></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('category', 'Category')}</span><select name="category" class="orv-input">${categories}</select></label>
    <label class="block space-y-1"><span class="text-xs font-semibold">${t('inv_supplier_name', 'Supplier Name')}</span><input name="supplier" class="orv-input no-number-format" value="${m.supplier ?? ''}"></label>
    ${input('quantity', t('inv_qty', 'Qty'), m.quantity, true)}
    ${input('cost_price', t('inv_unit_cost', 'Unit Cost'), m.cost_price, true)}
    ${input('price', t('req_sale_price', 'Sale Price'), m.price ?? m.retail_price, true)}
    ${input('min_threshold', t('inv_min_alert', 'Min. Alert Threshold'), m.min_threshold, true)}
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="editStockRequestForm" class="orv-btn orv-btn-primary">${t('req_update', 'Update Request')}</button>`;
  return modalPageFrame({ title: t('req_edit_stock', 'Edit Stock Request'), icon: 'package', body: String(body), footer: String(footer) });
}

/** Opens the Request Attention form about a record (kind "general" for a free request). */
export function openRequestModal(kind = 'general', relatedId = null, summary = 'General Inquiry') {
  openModal(ATTENTION, { kind, relatedId, summary });
}

export async function editBranchRequest(id) {
  let r;
  try {
    r = await findOwn(id);
  } catch (err) {
    showToast(`${t('req_load_failed', 'Failed to load request:')} ${err?.message ?? err}`, 'error');
    return;
  }
  if (!r) { showToast(t('req_not_found', 'Request not found.'), 'error'); return; }
  openModal(r.type === 'inventory_add' ? EDIT_STOCK : EDIT, r);
}

export async function handleRequestAttention(event) {
  event?.preventDefault?.();
  const form = document.getElementById('requestAttentionForm');
  if (!form) return;
  const values = Object.fromEntries(new FormData(form).entries());
  clearFieldErrors(form);
  const missing = firstEmptyField(form, ['subject', 'message']);
  if (missing) {
    const text = t('req_fill_fields', 'Please fill in the subject and your message.');
    showToast(text, 'warning');
    showFieldError(missing, text);
    return;
  }
  const related = form.dataset.related;
  setFormBusy(form, true);
  try {
    const sent = await dbRequests.add({
      branch_id: state.branchId, owner_id: state.ownerId, type: form.dataset.kind || 'general',
      related_id: related && related !== 'null' ? related : null, related_summary: form.dataset.summary || null,
      subject: values.subject.trim(), message: values.message.trim(), priority: values.priority || 'medium', status: 'pending',
    });
    if (isWaitingToSend(sent)) showToast(t('req_saved_offline', 'No connection: the request is saved on this device and sent to the owner when you are back online.'), 'info');
    else showToast(t('req_sent', 'Approval request sent successfully!'), 'success');
    await closeModal();
    await loadBranchRequests();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('req_send_failed', 'Failed to send request:')} ${err?.message ?? err}`, 'error');
  }
}

async function submitEdit(form, fields, done) {
  setFormBusy(form, true);
  try {
    await dbRequests.update(form.dataset.id, fields);
    showToast(done, 'success');
    await closeModal();
    await loadBranchRequests();
  } catch (err) {
    setFormBusy(form, false);
    showToast(`${t('req_update_failed', 'Failed to update request:')} ${err?.message ?? err}`, 'error');
  }
}

export function handleEditGeneralRequest(event) {
  event?.preventDefault?.();
  const form = document.getElementById('editRequestForm');
  if (!form) return undefined;
  const v = Object.fromEntries(new FormData(form).entries());
  if (!String(v.subject ?? '').trim()) { showToast(t('req_subject_required', 'Subject is required'), 'warning'); return undefined; }
  return submitEdit(form, { subject: v.subject.trim(), message: String(v.message ?? '').trim(), priority: v.priority || 'medium' },
    t('req_updated', 'Request updated successfully!'));
}

export async function handleEditInventoryAddRequest(event) {
  event?.preventDefault?.();
  const form = document.getElementById('editStockRequestForm');
  if (!form) return undefined;
  const v = Object.fromEntries(new FormData(form).entries());
  if (!String(v.name ?? '').trim()) { showToast(t('req_item_name_required', 'Item name is required'), 'warning'); return undefined; }
  // the facts this form does not edit are kept as the request was filed
  const previous = metaOf(await findOwn(form.dataset.id).catch(() => null));
  return submitEdit(form, stockRequestEdit(v, fmt.currency, previous), t('req_stock_updated', 'Stock request updated!'));
}

let wired = false;
export function registerBranchRequestPages() {
  registerModalPage(ATTENTION, attentionPage);
  registerModalPage(EDIT, editPage);
  registerModalPage(EDIT_STOCK, editStockPage);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    const id = e.target?.id;
    if (id === 'requestAttentionForm') void handleRequestAttention(e);
    else if (id === 'editRequestForm') void handleEditGeneralRequest(e);
    else if (id === 'editStockRequestForm') void handleEditInventoryAddRequest(e);
  });
}

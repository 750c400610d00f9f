// Customer returns in the owner's approval queue: each return of the
// business's branches under the queue's status filter, and the owner's
// decision. Deciding is one server call (decide_return) for the version on
// screen: approving with restock puts the units back on the branch's item
// in the same transaction, and a return decided before (a second click,
// another device) changes nothing.
import { el, t, fmt, showToast, confirmModal, refreshIcons } from '../../shell/ui/index.js';
import { loadSequence } from '../../shell/ui/list-parts.js';
import { dbReturns } from '../../data/index.js';
import { byStatus, isPending, statusLabel } from './rules.js';

const loads = loadSequence();
const deciding = new Set();

function button(text, onClick, tone, attrs = {}) {
  const b = el('button', { className: `orv-btn ${tone} text-sm`, text, attrs: { type: 'button', ...attrs } });
  b.addEventListener('click', onClick);
  return b;
}

const line = (label, value) => el('div', { className: 'flex justify-between gap-3 text-sm', children: [
  el('span', { className: 'text-slate-600 dark:text-slate-300', text: label }),
  el('span', { className: 'font-semibold text-slate-900 dark:text-white', text: String(value) }),
] });

function card(r, redraw) {
  const id = String(r.id);
  const actions = isPending(r)
    ? [button(t('req_return_approve', 'Approve Return'), () => void decideReturn(id, 'approved', redraw), 'orv-btn-primary', { 'data-approve-return': id }),
      button(t('req_reject', 'Reject'), () => void decideReturn(id, 'rejected', redraw), 'orv-btn-ghost text-rose-600', { 'data-reject-return': id })]
    : [el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', attrs: { 'data-completed': '' },
      text: `${t('req_completed', 'Completed')} · ${fmt.date(r.updated_at || r.created_at)}` })];
  return el('li', { className: 'orv-card space-y-3',
    // the version on screen is the one a decision names
    attrs: { 'data-return-id': id, 'data-status': String(r.status ?? ''), 'data-version': String(r.updated_at ?? '') }, children: [
      el('div', { className: 'flex items-start justify-between gap-3', children: [
        el('div', { className: 'min-w-0', children: [
          el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: `${t('req_returns_item', 'Return:')} ${r.item_name || 'Item'}` }),
          el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${r.branches?.name ?? ''} · ${fmt.dateTime(r.created_at)}` }),
        ] }),
        el('span', { className: 'orv-badge orv-badge-slate', text: t(...statusLabel(r.status)) }),
      ] }),
      el('div', { className: 'space-y-1', children: [
        line(t('req_return_qty', 'Quantity'), fmt.number(Number(r.quantity) || 0)),
        line(t('req_return_refund', 'Refund'), fmt.currency(Number(r.return_amount) || 0)),
        line(t('req_return_reason', 'Reason'), r.reason || ''),
        el('p', { className: 'text-sm', text: r.restock ? t('will_restock', 'Will restock') : t('no_restock', 'No restock') }),
      ] }),
      el('div', { className: 'flex flex-wrap gap-2', children: actions }),
    ] });
}

/** Draws the returns under `filter` into `list` (an element of the queue). */
export async function renderOwnerReturns(list, ownerId, filter, redraw) {
  if (!list) return;
  const isLatest = loads.begin();
  const rows = byStatus(await dbReturns.fetchForOwner(ownerId).catch(() => []), filter);
  if (!isLatest() || !list.isConnected) return;
  list.replaceChildren(...(rows.length ? rows.map((r) => card(r, redraw))
    : [el('li', { className: 'orv-card text-center text-slate-600 dark:text-slate-300', text: t('req_returns_none', 'No returns in this list') })]));
  refreshIcons(list);
}

/** The owner approves or rejects a return, for the version on screen. */
export async function decideReturn(id, status, redraw) {
  if (deciding.has(id)) return;
  const ok = await confirmModal(
    status === 'approved' ? t('req_return_approve', 'Approve Return') : t('req_reject', 'Reject'),
    status === 'approved' ? t('req_return_approve_q', 'Approve this return? Restocked units go back into the branch stock.') : t('req_return_reject_q', 'Reject this return?'),
    status === 'approved' ? t('req_approve', 'Approve') : t('req_reject', 'Reject'), t('cancel', 'Cancel'), status === 'approved' ? 'green' : 'red');
  if (!ok) return;
  const shown = document.querySelector(`[data-return-id="${CSS.escape(String(id))}"]`)?.getAttribute('data-version') || null;
  deciding.add(id);
  try {
    await dbReturns.decide(id, status, shown);
    showToast(status === 'approved' ? t('req_return_approved', 'Return approved') : t('req_return_rejected', 'Return rejected'), 'success');
  } catch (err) {
    showToast(`${t('req_return_failed', 'Error processing return:')} ${err?.message ?? err}`, 'error');
  } finally {
    deciding.delete(id);
  }
  await redraw?.();
}

// The shift summary (view `shift_summary`): today's sales, expenses,
// attendance and till session on one page, and the summary sent to the
// owner as a request.
import { el, t, fmt, showToast, confirmModal, renderPremiumLoader, refreshIcons } from '../../shell/ui/index.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { dbCashDrawer } from '../../data/db-cash-drawer.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { shiftFigures, shiftSummaryReport, storedVariance, signedAmount } from './rules.js';
import { branchId, branchName, today, money, reportDate, longDate, failed } from './context.js';

const ROOT = '[data-view="shift-summary"]';
const SUMMARY_SALES = 'amount, payment, payment_method, item_type, items, quantity';
export const summaryRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const main = () => document.getElementById('mainContent');

// A summary that did not reach the owner keeps its id, so sending it again never makes two.
let pending = null;

function card(title, children, id) {
  return el('div', { className: 'orv-card space-y-3', attrs: { id }, children: [el('h3', { className: 'text-lg font-bold', text: title }), ...children] });
}
const line = (label, value, id) => el('div', { className: 'flex justify-between gap-3 text-sm', children: [
  el('span', { className: 'text-slate-600 dark:text-slate-300', text: label }), el('span', { className: 'font-semibold', text: value, attrs: { id } })] });

function drawerCard(session) {
  if (!session) {
    return card(t('cash_drawer_title', 'Cash Drawer'), [
      el('p', { className: 'font-semibold', text: t('ss_no_session', 'No drawer session today'), attrs: { id: 'ssNoSession' } }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('ss_open_module', 'Open the Cash Drawer module to start tracking') })], 'ssDrawer');
  }
  const parts = [line(t('opening_float', 'Opening Float'), money(session.opening_float), 'ssFloat')];
  if (session.status === 'closed') {
    const v = storedVariance(session) ?? 0;
    parts.push(line(t('ss_expected', 'Expected'), money(session.expected_cash), 'ssExpected'),
      line(t('counted_cash', 'Counted'), money(session.closing_cash), 'ssCounted'),
      line(t('cash_variance', 'Variance'), signedAmount(v, money), 'ssVariance'));
  } else {
    parts.push(el('p', { className: 'font-semibold text-amber-700 dark:text-amber-300', text: t('drawer_still_open', 'Drawer still open'), attrs: { id: 'ssDrawerOpen' } }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('ss_close_first', 'Close the drawer before sending summary') }));
  }
  return card(t('cash_drawer_title', 'Cash Drawer'), parts, 'ssDrawer');
}

function staffCard(attendance) {
  if (!attendance.length) return card(t('staff_on_duty', 'Staff on Duty Today'), [el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ss_no_attendance', 'No attendance records for today'), attrs: { id: 'ssNoAttendance' } })], 'ssStaff');
  const chips = attendance.map((a) => {
    const status = String(a.status ?? '').toLowerCase();
    const tone = status === 'absent' ? 'red' : status === 'late' ? 'amber' : 'green';
    const label = status === 'absent' ? t('ss_status_absent', 'ABSENT') : status === 'late' ? t('ss_status_late', 'LATE') : status === 'present' ? t('ss_status_present', 'PRESENT') : String(a.status ?? '').toUpperCase();
    const name = String(a.staff_name ?? '');
    return el('li', { className: 'flex items-center gap-2 rounded-full border border-slate-200 px-3 py-1 dark:border-slate-700', attrs: { 'data-attendance-status': status }, children: [
      el('span', { className: 'flex h-6 w-6 items-center justify-center rounded-full bg-indigo-100 text-xs font-bold text-indigo-700 dark:bg-indigo-900/40 dark:text-indigo-200', text: name.slice(0, 1).toUpperCase(), attrs: { 'aria-hidden': 'true' } }),
      el('span', { className: 'text-sm font-semibold', text: name }),
      el('span', { className: `orv-badge orv-badge-${tone}`, text: label })] });
  });
  return card(t('staff_on_duty', 'Staff on Duty Today'), [el('ul', { className: 'flex flex-wrap gap-2', attrs: { id: 'ssStaffChips' }, children: chips })], 'ssStaff');
}

function paymentsCard(fig) {
  const names = { cash: t('cash_sales', 'Cash'), card: t('ss_card', 'Card'), mobile: t('ss_mobile', 'Mobile') };
  const rows = fig.payments.map((p) => el('div', { className: 'space-y-1', attrs: { 'data-payment': p.code }, children: [
    el('div', { className: 'flex justify-between text-sm', children: [
      el('span', { className: 'font-semibold', text: names[p.code] }),
      el('span', { text: `${money(p.amount)} · ${p.percent}%`, attrs: { 'data-payment-amount': '' } })] }),
    el('div', { className: 'h-2 rounded-full bg-slate-100 dark:bg-slate-800', attrs: { 'aria-hidden': 'true' }, children: [
      el('div', { className: 'h-2 rounded-full bg-indigo-500', attrs: { style: `width: ${Math.max(0, Math.min(100, p.percent))}%` } })] })] }));
  return card(t('payment_breakdown_title', 'Payment Breakdown'), rows, 'ssPayments');
}

let drawSeq = 0;

/** Draws the shift summary of today. */
export async function renderShiftSummaryModule(container = main()) {
  if (!container) return;
  const mine = ++drawSeq;
  container.innerHTML = renderPremiumLoader(t('ss_loading', 'Loading shift summary...'));
  const day = today();
  let sales; let expenses; let attendance; let session;
  try {
    [sales, expenses, attendance, session] = await Promise.all([
      dbCashDrawer.todaySales(branchId(), day, SUMMARY_SALES), dbCashDrawer.todayExpenses(branchId(), day),
      dbCashDrawer.todayAttendance(branchId(), day), dbCashDrawer.todaySession(branchId(), day)]);
  } catch (err) {
    if (mine === drawSeq) container.replaceChildren(el('div', { className: 'orv-card text-red-700 dark:text-red-300', text: failed(err), attrs: { role: 'alert' } }));
    return;
  }
  if (mine !== drawSeq) return;
  const fig = shiftFigures({ sales, expenses, attendance });
  const cur = String(fmt.getSymbol?.() || '').trim() || 'TSh';
  const amount = (v) => `${cur} ${fmt.number(v)}`;
  const notes = el('textarea', { className: 'orv-input no-number-format', attrs: { id: 'shiftNotes', rows: 4, 'aria-label': t('shift_notes', 'Shift Notes'), placeholder: t('shift_notes_placeholder', "Any notes, issues, highlights from today's shift...") } });
  notes.value = state._shiftNote ?? '';
  notes.addEventListener('input', () => { state._shiftNote = notes.value; });
  const send = el('button', { className: 'orv-btn orv-btn-primary', text: t('ss_send', 'Send Summary'), attrs: { type: 'button', id: 'ssSendBtn' } });
  send.addEventListener('click', () => void submitShiftSummary());
  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'shift-summary', 'aria-labelledby': 'ssHeading' },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('ss_title', 'Shift Summary'), attrs: { id: 'ssHeading' } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: longDate() })] }),
        send] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'ssStats' }, children: [
        statCard({ label: t('total_sales_shift', 'Total Sales'), value: amount(fig.total), hint: t('ss_transactions', '{n} transactions', { n: fig.transactions }), icon: 'shopping-cart', tone: 'green', id: 'ssTotal' }),
        statCard({ label: t('expenses_shift', 'Expenses'), value: amount(fig.expenses), hint: t('ss_items', '{n} items', { n: fig.expenseItems }), icon: 'receipt', tone: 'red', id: 'ssExpenses' }),
        statCard({ label: t('net_cash_shift', 'Net Cash'), value: fig.net < 0 ? `-${amount(Math.abs(fig.net))}` : amount(fig.net), hint: fig.net < 0 ? t('ss_loss', 'Loss') : '', icon: 'wallet', tone: fig.net < 0 ? 'red' : 'indigo', id: 'ssNet' }),
        statCard({ label: t('staff_present_shift', 'Staff Present'), value: String(fig.present), hint: t('ss_total_marked', '{n} total marked', { n: fig.marked }), icon: 'users', tone: 'blue', id: 'ssPresent' }),
      ] }),
      el('div', { className: 'grid grid-cols-1 gap-3 sm:grid-cols-2', children: [
        statCard({ label: t('ss_products', 'Physical Product Sales'), value: money(fig.product.amount), hint: t('ss_units', '{n} units', { n: fig.product.units }), icon: 'package', tone: 'indigo', id: 'ssProducts' }),
        statCard({ label: t('ss_services', 'Service Offerings Revenue'), value: money(fig.service.amount), hint: t('ss_services_n', '{n} services', { n: fig.service.count }), icon: 'sparkles', tone: 'amber', id: 'ssServices' }),
      ] }),
      el('div', { className: 'grid grid-cols-1 gap-3 lg:grid-cols-2', children: [paymentsCard(fig), drawerCard(session)] }),
      staffCard(attendance),
      card(t('shift_notes', 'Shift Notes'), [notes, el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('ss_notes_help', 'These notes will be included when you send the summary to the owner.') })], 'ssNotes'),
    ],
  });
  container.replaceChildren(root);
  refreshIcons?.();
}

/** Sends today's shift summary to the owner as a request. */
export async function submitShiftSummary() {
  const field = document.getElementById('shiftNotes');
  if (field) state._shiftNote = field.value;
  const ok = await confirmModal(t('ss_send_title', 'Send Shift Summary'), t('ss_send_q', "Send today's shift summary to the owner via a request message?"), t('ss_send', 'Send Summary'), t('cancel', 'Cancel'), 'blue');
  if (!ok) return;
  const button = document.getElementById('ssSendBtn');
  if (button) button.disabled = true;
  try {
    const day = today();
    const [sales, expenses] = await Promise.all([
      dbCashDrawer.todaySales(branchId(), day, 'amount, item_type, items, quantity'), dbCashDrawer.todayExpenses(branchId(), day, 'amount')]);
    const built = shiftSummaryReport({ figures: shiftFigures({ sales, expenses }), note: state._shiftNote ?? '', dateText: reportDate(), branchName: branchName() }, money);
    // The same summary sent again (after a failure) keeps its id.
    if (!pending || pending.message !== built.message) pending = { ...built, id: generateClientUUID() };
    await dbCashDrawer.sendReport({ id: pending.id, branchId: branchId(), type: 'shift_summary', subject: pending.subject, message: pending.message });
    pending = null;
    showToast(t('ss_sent', 'Shift summary sent to owner!'), 'success');
  } catch (err) {
    showToast(failed(err), 'error');
  } finally {
    if (button) button.disabled = false;
  }
}

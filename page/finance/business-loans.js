// The business's own borrowings (views `business_loans` and the owner's
// `loans`): the debt figures, the facilities with their filters and search,
// and the repayment history. Registering (one or a batch), editing and
// recording a repayment are modal pages (./balance-sheet/loan-forms.js).
import { el, t, refreshIcons, moduleOfflinePanel, renderPremiumLoader, confirmModal, showToast } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { state } from '../shell/state.js';
import { dbBusinessLoans } from '../data/db-assets.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { registerFrame, drawStats, drawFilters, drawList, drawTable, entryCard, raceReads, stillShowing, money } from './balance-sheet/parts.js';
import { loanFigures, filterLoans, loanFilters, methodReceipt } from './balance-sheet/rules.js';
import { registerLoanForms, renderAddLoanView, renderAddLoanRepaymentView, loanForms } from './balance-sheet/loan-forms.js';

const VIEW = 'business_loans';
const last = { loans: null, repayments: [] };
let frame = null;

const root = () => document.querySelector(`#mainContent > [data-view="${VIEW}"]`);

function loanCard(l) {
  return entryCard({
    id: String(l.id), attr: 'data-loan-id',
    badges: [
      { text: l.status === 'fully_paid' ? t('ln_fully_paid', '✅ Fully Paid') : t('ln_active_debt', '🚨 Active Debt'), tone: l.status === 'fully_paid' ? 'orv-badge-green' : 'orv-badge-red' },
      { text: String(l.loan_type || 'other').replace(/_/g, ' ').toUpperCase() },
      l.sync_status === 'PENDING' ? { text: t('inv_pending_sync', 'Waiting to sync'), tone: 'orv-badge-amber' } : null,
    ],
    title: l.lender_name,
    lines: [l.account_number ? `${t('ln_acc', 'Acc:')} ${l.account_number}` : null],
    figures: [
      { label: t('ln_principal', 'Principal:'), value: money(l.principal_amount) },
      { label: t('ln_remaining', 'Remaining Balance:'), value: money(l.remaining_balance), attr: 'data-remaining' },
    ],
    actions: [
      { action: 'repay', text: t('ln_repay', 'Record Repayment'), onClick: () => renderAddLoanRepaymentView(l.id) },
      { action: 'edit', text: t('edit', 'Edit'), onClick: () => renderAddLoanView(l.id, l.lender_name) },
      { action: 'delete', text: t('delete', 'Delete'), tone: 'red', onClick: () => void deleteLoan(l.id) },
    ],
  });
}

function drawLoans() {
  if (!frame || !root()) return;
  const loans = last.loans ?? [];
  const filter = state._loansListFilter || 'all';
  drawFilters(frame.filters, loanFilters(loans, {
    all: t('ln_all', 'All Facilities'), active: t('ln_active_debt', '🚨 Active Debt'), fully_paid: t('ln_fully_paid', '✅ Fully Paid'),
    bank_loan: t('ln_bank', '🏦 Bank Loans'), supplier_credit: t('ln_supplier', '🚚 Supplier Credit'), owner_loan: t('ln_director', '👤 Director Loans'),
  }), filter, setLoansListFilter);
  drawList(frame.list, filterLoans(loans, filter, state._loansListSearch || '').map(loanCard), {
    emptyText: t('ln_no_match', 'No loan facilities match the selected custom list filter.'), clearText: t('cap_clear_filter', 'Clear Custom Filter'),
    onClear: () => { state._loansListSearch = ''; const s = root()?.querySelector('#lnSearch'); if (s) s.value = ''; setLoansListFilter('all'); },
  });
}

function drawAll() {
  const f = loanFigures(last.loans ?? [], last.repayments);
  drawStats(frame.stats, [
    { label: t('ln_total_principal', 'Total Principal Borrowed'), value: money(f.principal), hint: t('ln_principal_hint', 'Cumulative original debt'), icon: 'landmark', tone: 'indigo', id: 'lnPrincipal' },
    { label: t('ln_outstanding', 'Outstanding Debt Balance'), value: money(f.outstanding), hint: t('ln_outstanding_hint', 'Active liabilities remaining'), icon: 'alert-triangle', tone: 'red', id: 'lnOutstanding' },
    { label: t('ln_repaid', 'Total Repaid to Date'), value: money(f.repaid), hint: t('ln_repaid_hint', 'Cleared debt & installments'), icon: 'check-circle', tone: 'green', id: 'lnRepaid' },
    { label: t('ln_active_lines', 'Active Credit Lines'), value: t('ln_n_active', '{n} Active', { n: f.active }), hint: t('ln_active_hint', 'Open bank & supplier facilities'), icon: 'credit-card', tone: 'amber', id: 'lnActive' },
  ]);
  drawLoans();
  const lender = (id) => (last.loans ?? []).find((l) => String(l.id) === String(id))?.lender_name ?? t('ln_lender', 'Lender');
  drawTable(frame.history, [
    { label: t('ln_payment_date', 'Payment Date'), value: (r) => r.payment_date || '-' },
    { label: t('ln_lender_name', 'Lender Name'), value: (r) => lender(r.loan_id) },
    { label: t('ln_amount_paid', 'Amount Paid'), value: (r) => money(r.amount_paid) },
    { label: t('ln_method_receipt', 'Method / Receipt'), value: methodReceipt },
    { label: t('notes', 'Notes'), value: (r) => r.notes || '' },
  ], last.repayments, t('ln_no_repayments', 'No repayment logs recorded yet.'), 'data-repayment-id');
}

/** Draws the view into the main area; context.open names a form to open at once. */
export function render(container, context = {}) {
  return draw(container, context);
}

async function draw(container, context = {}) {
  if (!state.ownerId) {
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Liabilities & Loans Tracker', entityName: 'Business Loans', retryAction: () => void render(container) }));
    return;
  }
  if (!root()) {
    const loading = el('div', { attrs: { 'data-view': VIEW, 'data-loading': '' } });
    loading.innerHTML = renderPremiumLoader(t('ln_loading', 'Loading business loans, credit lines & repayment history...'));
    container.replaceChildren(loading);
  }
  try {
    const [loans, repayments] = await raceReads([dbBusinessLoans.fetchAll(state.ownerId), dbBusinessLoans.fetchRepayments(state.ownerId)],
      async () => {
        const [loans, repayments] = await Promise.all([dbBusinessLoans.held(state.ownerId), dbBusinessLoans.heldRepayments(state.ownerId)]);
        return [loans.length ? loans : (last.loans ?? []), repayments.length ? repayments : last.repayments];
      });
    if (!stillShowing(container, VIEW)) return;
    Object.assign(last, { loans: loans ?? [], repayments: repayments ?? [] });
    frame = registerFrame({
      view: VIEW, prefix: 'ln', title: t('ln_title', 'Business Loans & Credit Lines'),
      subtitle: t('ln_sub', 'Track commercial bank loans, supplier credit, owner debt & repayment amortization logs'),
      buttons: [
        { id: 'lnAdd', icon: 'plus', text: t('ln_register', 'Register Loan'), onClick: () => renderAddLoanView() },
        { id: 'lnAddRepayment', icon: 'hand-coins', text: t('ln_repay', 'Record Repayment'), onClick: () => renderAddLoanRepaymentView() },
      ],
      listTitle: t('ln_lists', 'Business Liabilities Custom Lists'), searchPlaceholder: t('ln_search', 'Search lender name or ref...'),
      search: state._loansListSearch || '', onSearch: setLoansSearch, historyTitle: t('ln_history', 'Loan Repayment History'),
    });
    container.replaceChildren(frame.root);
    refreshIcons(frame.root);
    drawAll();
    if (context?.open === 'addLoan') renderAddLoanView();
  } catch (err) {
    console.error('[BusinessLoans] load failed', err);
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Liabilities & Loans Tracker', entityName: 'Business Loans', retryAction: () => void renderOwnerLoansModule() }));
  }
}

export const renderOwnerLoansModule = drawsInMainArea(render);

export function setLoansListFilter(filter) {
  state._loansListFilter = filter || 'all';
  drawLoans();
}

export function setLoansSearch(text) {
  state._loansListSearch = String(text ?? '');
  drawLoans();
}

export async function deleteLoan(id) {
  const ok = await confirmModal(t('ln_delete_title', 'Delete Loan'), t('ln_delete_confirm', 'Are you sure you want to delete this loan record?'), t('delete', 'Delete'));
  if (!ok) return;
  try {
    await dbBusinessLoans.delete(id);
    showToast(t('ln_deleted', 'Loan record deleted.'), 'success');
    void redraw();
  } catch (err) {
    showToast(`${t('ln_delete_failed', 'Error deleting loan:')} ${err?.message ?? err}`, 'error');
  }
}

function redraw() {
  const r = root();
  return r ? render(r.parentElement) : null;
}

registerLoanForms();
registerViewRefresh('owner', 'business_loans', VIEW, redraw);
registerViewRefresh('owner', 'loan_repayments', VIEW, redraw);

Object.assign(window, {
  renderOwnerLoansModule, setLoansListFilter, setLoansSearch, deleteLoan, ...loanForms,
  renderAddLoanView, openAddLoanModal: renderAddLoanView, renderAddLoanRepaymentView, openAddLoanRepaymentModal: renderAddLoanRepaymentView,
});

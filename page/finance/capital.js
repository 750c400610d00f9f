// The owner's capital register (view `capital`): the liquidity figures, the
// account directory with its filters and search, and the log of capital
// deposits and withdrawals. Registering accounts (one or a batch), editing
// one and recording a deposit or withdrawal are modal pages
// (./balance-sheet/capital-forms.js).
import { el, t, refreshIcons, fmt, moduleOfflinePanel, renderPremiumLoader, confirmModal, showToast } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { state } from '../shell/state.js';
import { dbBranches } from '../data/db-branches.js';
import { dbCapital } from '../data/db-capital.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  registerFrame, drawStats, drawFilters, drawList, drawTable, entryCard, raceReads, stillShowing, branchesOfOwner, branchName, money, todayText,
} from './balance-sheet/parts.js';
import { capitalTotals, filterAccounts, accountFilters, isMoneyIn } from './balance-sheet/rules.js';
import { registerCapitalForms, renderAddCapitalAccountView, renderAddCapitalTransactionView, capitalBatch } from './balance-sheet/capital-forms.js';

const VIEW = 'capital';
const last = { accounts: null, transactions: [], branches: [] };
let frame = null;

const root = () => document.querySelector(`#mainContent > [data-view="${VIEW}"]`);

function accountCard(a) {
  const type = String(a.account_type || 'account').replace(/_/g, ' ');
  return entryCard({
    id: String(a.id), attr: 'data-account-id',
    badges: [{ text: type.toUpperCase(), tone: 'orv-badge-indigo' }, { text: branchName(last.branches, a.branch_id, t('cap_global', 'Global')) },
      a.sync_status === 'PENDING' ? { text: t('inv_pending_sync', 'Waiting to sync'), tone: 'orv-badge-amber' } : null],
    title: a.account_name,
    lines: [[a.bank_name, a.account_number].filter(Boolean).join(' · ')],
    figures: [{ label: t('cap_current_balance', 'Current Balance'), value: money(a.balance), attr: 'data-balance' }],
    actions: [
      { action: 'edit', text: t('edit', 'Edit'), onClick: () => renderAddCapitalAccountView(a.id, a.account_name) },
      { action: 'delete', text: t('delete', 'Delete'), tone: 'red', onClick: () => void deleteCapitalAccount(a.id) },
    ],
  });
}

function drawAccounts() {
  if (!frame || !root()) return;
  const accounts = last.accounts ?? [];
  const filter = state._capitalListFilter || 'all';
  drawFilters(frame.filters, accountFilters(accounts, last.branches, {
    all: t('cap_all_accounts', 'All Accounts'), bank: t('cap_type_bank', 'Bank Account'),
    mobile: t('cap_type_mobile', 'Mobile Money'), cash: t('cap_type_cash', 'Cash Till / Drawer'),
  }), filter, setCapitalListFilter);
  drawList(frame.list, filterAccounts(accounts, filter, state._capitalListSearch || '').map(accountCard), {
    emptyText: t('cap_no_match', 'No accounts match the selected custom filter list.'),
    clearText: t('cap_clear_filter', 'Clear Custom Filter'),
    onClear: () => { state._capitalListSearch = ''; const s = root()?.querySelector('#capSearch'); if (s) s.value = ''; setCapitalListFilter('all'); },
  });
}

function drawFigures() {
  const totals = capitalTotals(last.accounts ?? []);
  drawStats(frame.stats, [
    { label: t('cap_available', 'Available Capital'), value: money(totals.available), hint: t('cap_total_liquidity', 'Total Liquidity'), icon: 'wallet', tone: 'indigo', id: 'capAvailable' },
    { label: t('cap_bank_balance', 'Bank Balance'), value: money(totals.bank), hint: t('cap_commercial_banks', 'Commercial Banks'), icon: 'landmark', tone: 'slate', id: 'capBank' },
    { label: t('cap_mobile_money', 'Mobile Money'), value: money(totals.mobile), hint: t('cap_mpesa_tills', 'M-Pesa / Tills'), icon: 'smartphone', tone: 'green', id: 'capMobile' },
    { label: t('cap_cash_balance', 'Cash Balance'), value: money(totals.cash), hint: t('cap_till_petty', 'Till / Petty Cash'), icon: 'banknote', tone: 'amber', id: 'capCash' },
  ]);
}

function drawLog() {
  const nameOf = (tx) => {
    if (!tx.account_id) return t('cap_general_capital', 'General Capital');
    return (last.accounts ?? []).find((a) => String(a.id) === String(tx.account_id))?.account_name ?? t('cap_capital_account', 'Capital Account');
  };
  drawTable(frame.history, [
    { label: t('date', 'Date'), value: (tx) => tx.transaction_date || fmt.date(tx.created_at) },
    { label: t('type', 'Type'), value: (tx) => (isMoneyIn(tx) ? t('cap_deposit_badge', '📥 Deposit') : t('cap_withdrawal_badge', '📤 Withdrawal')) },
    { label: t('cap_capital_account', 'Capital Account'), value: nameOf },
    { label: t('amount', 'Amount'), value: (tx) => money(tx.amount) },
    { label: t('cap_ref_notes', 'Reference / Notes'), value: (tx) => tx.notes || tx.reference_no || '-' },
  ], last.transactions, t('cap_no_transactions', 'No capital transactions recorded yet.'), 'data-capital-tx');
}

/** Draws the capital view into the main area. */
/** Draws the view into the main area; context.open names a form to open at once. */
export function render(container, context = {}) {
  return draw(container, context);
}

async function draw(container, context = {}) {
  if (!state.ownerId) {
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Capital & Balance Sheet', entityName: 'Capital Accounts', retryAction: () => void render(container) }));
    return;
  }
  const loading = el('div', { attrs: { 'data-view': VIEW, 'data-loading': '' } });
  loading.innerHTML = renderPremiumLoader(t('cap_loading', 'Calculating real-time business capital & liquidity...'));
  if (!root()) container.replaceChildren(loading);
  try {
    // Out of time: what this device holds (accounts made offline included),
    // else the last loaded lists.
    const held = async () => {
      const local = await dbCapital.heldAccounts(state.ownerId);
      return [local.length ? local : (last.accounts ?? []), last.transactions, last.branches];
    };
    const [accounts, transactions, branches] = await raceReads([
      dbCapital.fetchAccounts(state.ownerId), dbCapital.fetchTransactions(state.ownerId), branchesOfOwner((id) => dbBranches.fetchAll(id)),
    ], held);
    if (!stillShowing(container, VIEW)) return;
    Object.assign(last, { accounts: accounts ?? [], transactions: transactions ?? [], branches: branches ?? [] });
    frame = registerFrame({
      view: VIEW, prefix: 'cap', title: t('cap_title', 'Business Capital & Liquidity'), subtitle: todayText(),
      buttons: [
        { id: 'capAddAccount', icon: 'plus', text: t('cap_add_account', 'Add Account'), onClick: () => renderAddCapitalAccountView() },
        { id: 'capAddTransaction', icon: 'arrow-left-right', text: t('cap_deposit_withdrawal', 'Deposit / Withdrawal'), onClick: () => renderAddCapitalTransactionView() },
      ],
      listTitle: t('cap_directory', 'Capital Accounts Directory'), listNote: t('cap_directory_note', 'Filter liquid accounts by category, till type & location'),
      searchPlaceholder: t('cap_search', 'Search account name or number...'), search: state._capitalListSearch || '', onSearch: setCapitalSearch,
      historyTitle: t('cap_log', 'Capital Deposits & Withdrawals Log'), historyNote: t('cap_log_note', 'Recent capital deposits & withdrawal movements'),
    });
    container.replaceChildren(frame.root);
    refreshIcons(frame.root);
    drawFigures();
    drawAccounts();
    drawLog();
    if (context?.open === 'addTransaction') renderAddCapitalTransactionView();
    else if (context?.open === 'addAccount') renderAddCapitalAccountView();
  } catch (err) {
    console.error('[Capital] load failed', err);
    container.replaceChildren(moduleOfflinePanel({ viewId: VIEW, title: 'Capital & Balance Sheet', entityName: 'Capital Accounts', retryAction: () => void renderOwnerCapitalModule() }));
  }
}

export const renderOwnerCapitalModule = drawsInMainArea(render);

export function setCapitalListFilter(filter) {
  state._capitalListFilter = filter || 'all';
  drawAccounts();
}

export function setCapitalSearch(text) {
  state._capitalListSearch = String(text ?? '');
  drawAccounts();
}

export async function deleteCapitalAccount(id) {
  const ok = await confirmModal(t('cap_delete_title', 'Delete Account'), t('cap_delete_confirm', 'Are you sure you want to delete this capital account?'), t('delete', 'Delete'));
  if (!ok) return;
  try {
    await dbCapital.deleteAccount(id);
    showToast(t('cap_deleted', 'Capital account deleted.'), 'success');
    void redraw();
  } catch (err) {
    showToast(`${t('cap_delete_failed', 'Error deleting account:')} ${err?.message ?? err}`, 'error');
  }
}

function redraw() {
  const r = root();
  return r ? render(r.parentElement) : null;
}

registerCapitalForms();
// A change made on another device (or by another feature) redraws the view.
registerViewRefresh('owner', 'capital_accounts', VIEW, redraw);
registerViewRefresh('owner', 'capital_transactions', VIEW, redraw);

Object.assign(window, {
  renderOwnerCapitalModule, setCapitalListFilter, setCapitalSearch, deleteCapitalAccount, ...capitalBatch,
  renderAddCapitalAccountView, openAddCapitalAccountModal: renderAddCapitalAccountView,
  renderAddCapitalTransactionView, openAddCapitalTransactionModal: renderAddCapitalTransactionView,
});

// The capital register's modal pages: registering accounts (one, or a batch
// saved together), editing one, and recording a deposit or withdrawal.
//
// A deposit or withdrawal is one server call that changes the balance and
// writes its ledger row together; a balance typed into the edit page is a
// correction of the balance the page showed, refused by the server when
// another device changed it in between.
import { el, t, fmt, html, modalPageFrame, registerModalPage, openModal, closeModal, showToast } from '../../shell/ui/index.js';
import { showView } from '../../shell/ui/navigate.js';
import { state } from '../../shell/state.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbCapital } from '../../data/db-capital.js';
import { formField, formValues, setValues, drawBatch, formPage, amountOf, money, branchesOfOwner, branchName, localToday } from './parts.js';
import { ACCOUNT_TYPES } from './rules.js';

const ACCOUNT_PAGE = 'addCapitalAccount';
const TX_PAGE = 'addCapitalTransaction';
const ACCOUNT_FIELDS = ['capName', 'capType', 'capBranch', 'capBalance', 'capNumber'];

// The pending batch of new accounts (run state of this page).
let batch = [];
let lists = { accounts: [], branches: [] };

async function loadLists() {
  const [accounts, branches] = await Promise.all([
    dbCapital.fetchAccounts(state.ownerId).catch(() => []), branchesOfOwner((id) => dbBranches.fetchAll(id)),
  ]);
  lists = { accounts, branches };
  return lists;
}

const typeLabel = (code) => t(`cap_type_${code}`, ACCOUNT_TYPES.find(([c]) => c === code)?.[1] ?? code);

function accountFields(account = {}) {
  return [
    formField({ id: 'capName', label: t('cap_f_name', 'Account Name *'), placeholder: t('cap_f_name_ph', 'e.g. CRDB Main Account, Shop Till 1'), value: account.account_name ?? '', required: true }),
    formField({ id: 'capType', label: t('cap_f_type', 'Account Type *'), kind: 'select', value: account.account_type ?? 'bank',
      options: ACCOUNT_TYPES.map(([value]) => ({ value, label: typeLabel(value) })) }),
    formField({ id: 'capBranch', label: t('cap_f_branch', 'Branch Location (Optional)'), kind: 'select', value: account.branch_id ?? '',
      options: [{ value: '', label: t('cap_global_all', 'Global (All Branches)') }, ...lists.branches.map((b) => ({ value: b.id, label: b.name }))] }),
    formField({ id: 'capBalance', label: t('cap_f_balance', 'Current Balance (TZS)'), kind: 'amount', placeholder: 'e.g. 5000000',
      value: account.balance === undefined ? '' : fmt.number(Number(account.balance) || 0) }),
    formField({ id: 'capNumber', label: t('cap_f_number', 'Account Number / Phone / Details (Optional)'), value: account.account_number ?? '' }),
  ];
}

function entryOf(values) {
  return {
    owner_id: state.ownerId, branch_id: values.capBranch || null, account_name: values.capName.trim(),
    account_type: values.capType, balance: amountOf(values.capBalance), account_number: values.capNumber.trim() || null,
  };
}

function pageRoot() {
  return document.querySelector('#mainContent [data-form="capital-account"]');
}

export function updateBatchCapitalUI() {
  const page = pageRoot();
  if (!page) return;
  const badge = page.querySelector('#capBatchBadge');
  if (badge) badge.textContent = t('cap_batch_badge', 'Batch Accounts: {n}', { n: batch.length });
  const save = document.getElementById('capSaveAccounts');
  if (save && !save.dataset.editing) save.textContent = batch.length ? t('cap_save_all', 'Save All {n} Accounts', { n: batch.length }) : t('cap_save_account', 'Save Account');
  const box = page.querySelector('#capBatchTable');
  if (!box) return;
  drawBatch(box, batch, {
    columns: [
      { label: t('cap_account_name', 'Account Name'), value: (e) => e.account_name },
      { label: t('type', 'Type'), value: (e) => typeLabel(e.account_type) },
      { label: t('branch', 'Branch'), value: (e) => branchName(lists.branches, e.branch_id, t('cap_global', 'Global')) },
      { label: t('cap_opening_balance', 'Opening Balance'), value: (e) => money(e.balance) },
    ],
    footer: `${t('cap_total_batch', 'Total Batch ({n} Accounts):', { n: batch.length })} ${money(batch.reduce((s, e) => s + e.balance, 0))}`,
    emptyText: t('cap_batch_empty', 'No accounts added to batch yet. Fill details above and click'),
    addText: t('cap_add_to_batch', '+ Add Account to Batch List'),
    onRemove: removeCapitalAccountFromBatch,
  });
}

export function addItemToCapitalBatch() {
  const page = pageRoot();
  if (!page) return;
  const values = formValues(page, ACCOUNT_FIELDS);
  if (!values.capName.trim() || !values.capType) {
    showToast(t('cap_batch_need', 'Please enter account name and type before adding to batch list'), 'warning');
    return;
  }
  const entry = entryOf(values);
  batch.push(entry);
  setValues(page, { capName: '', capBalance: '', capNumber: '' });
  showToast(t('cap_added_batch', 'Added "{name}" to batch list!', { name: entry.account_name }), 'success');
  updateBatchCapitalUI();
}

export function removeCapitalAccountFromBatch(index) {
  batch.splice(Number(index), 1);
  updateBatchCapitalUI();
}

export function clearCapitalBatchList() {
  batch = [];
  updateBatchCapitalUI();
}

async function backToView() {
  await closeModal();
  if (state.activeView !== 'capital') showView('capital');
}

/** Saves the edited account, or every batch entry (with the filled form) in order. */
export async function handleSaveCapitalAccountBatch(accountId = null) {
  const page = pageRoot();
  if (!page) return;
  const values = formValues(page, ACCOUNT_FIELDS);
  const button = document.getElementById('capSaveAccounts');
  if (accountId) {
    if (!values.capName.trim() || !values.capType) { showToast(t('cap_name_type_required', 'Account name and type are required'), 'warning'); return; }
    const account = lists.accounts.find((a) => String(a.id) === String(accountId)) ?? {};
    const entry = entryOf(values);
    if (button) button.disabled = true;
    try {
      await dbCapital.updateAccount(accountId, {
        account_name: entry.account_name, account_type: entry.account_type, branch_id: entry.branch_id, account_number: entry.account_number, balance: entry.balance,
      }, { expectedBalance: Number(account.balance) || 0 });
      showToast(t('cap_updated', 'Successfully updated capital account details!'), 'success');
      await backToView();
    } catch (err) {
      if (button) button.disabled = false;
      showToast(`${t('cap_update_failed', 'Failed to update account:')} ${err?.message ?? err}`, 'error');
    }
    return;
  }
  if (values.capName.trim() && values.capType) batch.push(entryOf(values));
  if (!batch.length) { showToast(t('cap_batch_none', 'Please enter account details or add items to batch list first'), 'warning'); return; }
  if (button) button.disabled = true;
  try {
    const entries = batch.slice();
    for (const entry of entries) await dbCapital.addAccount(entry);
    batch = [];
    showToast(t('cap_saved_n', 'Successfully saved {n} capital account(s)!', { n: entries.length }), 'success');
    await backToView();
  } catch (err) {
    if (button) button.disabled = false;
    showToast(`${t('cap_save_failed', 'Failed to save capital accounts:')} ${err?.message ?? err}`, 'error');
  }
}

function buildAccountPage(data) {
  const editing = data?.accountId ? data : null;
  return modalPageFrame({
    title: editing ? t('cap_edit_title', 'Edit Capital Account: {name}', { name: editing.name ?? '' }) : t('cap_add_title', 'Add Capital Account / Till (Single / Batch)'),
    subtitle: t('cap_add_sub', 'Configure bank accounts, cash drawers, or mobile money tills'), icon: 'landmark',
    body: String(html`<div data-form="capital-account" data-account-id="${editing?.accountId ?? ''}"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="capSaveAccounts" class="orv-btn orv-btn-primary">${t('cap_save_account', 'Save Account')}</button>`),
  });
}

async function fillAccountPage(data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="capital-account"]') ?? pageRoot();
  if (!holder) return;
  const accountId = data?.accountId || null;
  const account = accountId ? lists.accounts.find((a) => String(a.id) === String(accountId)) ?? {} : {};
  const after = [];
  if (!accountId) {
    const add = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'capAddToBatch' }, text: t('cap_add_to_batch', '+ Add Account to Batch List') });
    add.addEventListener('click', addItemToCapitalBatch);
    const clear = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id: 'capClearBatch' }, text: t('cap_clear_batch', 'Clear Batch') });
    clear.addEventListener('click', clearCapitalBatchList);
    after.push(el('div', { className: 'orv-card space-y-3', children: [
      el('div', { className: 'flex flex-wrap items-center justify-between gap-2', children: [
        el('span', { className: 'orv-badge orv-badge-indigo', attrs: { id: 'capBatchBadge' } }), el('div', { className: 'flex gap-2', children: [add, clear] }),
      ] }),
      el('div', { className: 'overflow-x-auto', attrs: { id: 'capBatchTable' } }),
    ] }));
  }
  const body = formPage({ id: 'capital-account-fields', fields: accountFields(account), after });
  holder.replaceChildren(body);
  const save = document.getElementById('capSaveAccounts');
  if (save) {
    if (accountId) { save.dataset.editing = '1'; save.textContent = t('cap_save_account', 'Save Account'); }
    save.onclick = () => void handleSaveCapitalAccountBatch(accountId);
  }
  updateBatchCapitalUI();
}

/** The account page: new accounts (single or batch), or the given account's edit. */
export function renderAddCapitalAccountView(accountId = null, name = null) {
  const account = accountId ? (lists.accounts.find((a) => String(a.id) === String(accountId)) ?? null) : null;
  return openModal(ACCOUNT_PAGE, accountId ? { accountId: String(accountId), name: name ?? account?.account_name ?? '' } : {});
}

// ---- deposit / withdrawal --------------------------------------------------------

const TX_FIELDS = ['capTxType', 'capTxAccount', 'capTxAmount', 'capTxDate', 'capTxNotes'];

function buildTxPage() {
  return modalPageFrame({
    title: t('cap_tx_title', 'Record Capital Deposit / Withdrawal'), icon: 'arrow-left-right',
    body: String(html`<div data-form="capital-transaction"></div>`),
    footer: String(html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
      <button type="button" id="capSaveTransaction" class="orv-btn orv-btn-primary">${t('cap_tx_save', 'Record Transaction')}</button>`),
  });
}

async function fillTxPage(_data, page) {
  await loadLists();
  const holder = page.querySelector('[data-form="capital-transaction"]');
  if (!holder) return;
  holder.replaceChildren(formPage({ id: 'capital-transaction-fields', fields: [
    formField({ id: 'capTxType', label: t('cap_tx_type', 'Transaction Type *'), kind: 'select', value: 'deposit', options: [
      { value: 'deposit', label: t('cap_tx_deposit', 'Capital Deposit (Owner Depositing Funds into Account)') },
      { value: 'withdrawal', label: t('cap_tx_withdrawal', 'Owner Withdrawal (Owner Withdrawing Funds from Account)') },
    ] }),
    formField({ id: 'capTxAccount', label: t('cap_tx_account', 'Select Capital Account *'), kind: 'select', value: lists.accounts[0]?.id ?? '', options: [
      { value: '', label: t('cap_tx_pick', '-- Select Account --') },
      ...lists.accounts.map((a) => ({ value: a.id, label: `${a.account_name} (${String(a.account_type || '').toUpperCase()}) - ${money(a.balance)}` })),
    ] }),
    formField({ id: 'capTxAmount', label: t('cap_tx_amount', 'Amount (TZS) *'), kind: 'amount', placeholder: '0' }),
    formField({ id: 'capTxDate', label: t('cap_tx_date', 'Transaction Date *'), kind: 'date', value: localToday() }),
    formField({ id: 'capTxNotes', label: t('cap_tx_notes', 'Reference / Remarks'), kind: 'textarea' }),
  ] }));
  const save = document.getElementById('capSaveTransaction');
  if (save) save.onclick = () => void handleSaveCapitalTransaction();
}

/** Records the deposit or withdrawal: the balance change and its ledger row in one server call. */
export async function handleSaveCapitalTransaction() {
  const holder = document.querySelector('#mainContent [data-form="capital-transaction"]');
  if (!holder) return;
  const v = formValues(holder, TX_FIELDS);
  const amount = amountOf(v.capTxAmount);
  if (!v.capTxType) return showToast(t('cap_tx_need_type', 'Please select a transaction type (Deposit or Withdrawal)'), 'warning');
  if (!v.capTxAccount) return showToast(t('cap_tx_need_account', 'Please select a target capital account'), 'warning');
  if (!(amount > 0)) return showToast(t('cap_tx_need_amount', 'Please enter a valid transaction amount'), 'warning');
  if (!v.capTxDate) return showToast(t('cap_tx_need_date', 'Please select a transaction date'), 'warning');
  const deposit = v.capTxType === 'deposit';
  const save = document.getElementById('capSaveTransaction');
  if (save) save.disabled = true;
  try {
    const { queued } = await dbCapital.adjustBalance(v.capTxAccount, deposit ? amount : -amount, {
      notes: v.capTxNotes.trim() || null, transaction_date: v.capTxDate,
    });
    showToast(queued
      ? t('cap_tx_queued', 'Saved offline; the balance changes when you are back online.')
      : `${t('cap_word', 'Capital')} ${deposit ? t('cap_word_deposit', 'deposit') : t('cap_word_withdrawal', 'withdrawal')}${t('cap_tx_done', ' of {amount} recorded & account balance updated!', { amount: money(amount) })}`,
    queued ? 'info' : 'success');
    await backToView();
  } catch (err) {
    if (save) save.disabled = false;
    showToast(`${t('cap_tx_failed', 'Failed to record transaction:')} ${err?.message ?? err}`, 'error');
  }
}

export function renderAddCapitalTransactionView() {
  return openModal(TX_PAGE, {});
}

export const capitalBatch = { addItemToCapitalBatch, removeCapitalAccountFromBatch, clearCapitalBatchList, updateBatchCapitalUI, handleSaveCapitalAccountBatch, handleSaveCapitalTransaction };

let registered = false;
export function registerCapitalForms() {
  if (registered) return;
  registered = true;
  registerModalPage(ACCOUNT_PAGE, buildAccountPage, { afterOpen: (data, page) => void fillAccountPage(data, page) });
  registerModalPage(TX_PAGE, buildTxPage, { afterOpen: (data, page) => void fillTxPage(data, page) });
}

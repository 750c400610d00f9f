// The till of a branch (view `cash_drawer`): the current session's figures
// and movements, opening a session from the view, cash put in or taken out
// (a modal page per direction) and the reconciliation page that counts the
// cash, closes the session and sends the till close report to the owner.
import {
  el, html, raw, t, fmt, showToast, modalPageFrame, registerModalPage, openModal, closeModal, promptModal,
  moduleOfflinePanel, renderPremiumLoader, showFieldError, clearFieldErrors, setFormBusy, refreshIcons,
} from '../../shell/ui/index.js';
import { statCard } from '../../shell/ui/list-parts.js';
import { dbCashDrawer } from '../../data/db-cash-drawer.js';
import { generateClientUUID } from '../../data/repo-helpers.js';
import { REASONS, drawerFigures, variancePreview, readDecimal, signedAmount, tillCloseReport } from './rules.js';
import { branchId, branchName, today, money, code, symbol, reportDate, longDate, timeText, failed } from './context.js';

const ROOT = '[data-view="cash-drawer"]';
const CASH_TX = 'cashTransaction';
const RECONCILE = 'tillReconcile';

export const drawerRoot = () => document.querySelector(`#mainContent > ${ROOT}`);
const main = () => document.getElementById('mainContent');

// The report of the session closed last on this device that did not reach
// the owner: kept with its id, so sending again never makes two requests.
let unsentReport = null;

const reasonLabel = (c, label) => (c === 'other' ? t('other', 'Other') : t(`drw_reason_${c}`, label));

// A movement shows its note, or the label of its reason code (the code is what is stored).
function movementTitle(m) {
  const known = (REASONS[m.type] ?? []).find(([c]) => c === m.reason);
  if (known) return reasonLabel(known[0], known[1]);
  return m.reason || (m.type === 'in' ? t('drw_cash_in', 'Cash In') : t('drw_cash_out', 'Cash Out'));
}

function badge(text, tone, id) {
  return el('span', { className: `orv-badge orv-badge-${tone}`, text, attrs: { id } });
}

function button({ id, text, tone = 'primary', onClick }) {
  const b = el('button', { className: `orv-btn orv-btn-${tone}`, text, attrs: { type: 'button', id } });
  b.addEventListener('click', onClick);
  return b;
}

function figureCards(fig, session) {
  const cur = symbol();
  const amount = (v) => `${cur} ${fmt.number(v)}`;
  let variance;
  if (fig.V === null) variance = statCard({ label: t('variance_label', 'Variance'), value: t('drw_balanced', 'Balanced'), hint: t('drw_till_active', 'Till active'), icon: 'scale', tone: 'slate', id: 'drwVariance' });
  else {
    const hint = fig.V === 0 ? t('drw_exact', 'Exact count match') : fig.V > 0 ? t('drw_over', 'Over') : t('drw_short', 'Short');
    variance = statCard({ label: t('variance_label', 'Variance'), value: `${fig.V >= 0 ? '+' : '-'}${cur} ${fmt.number(Math.abs(fig.V))}`, hint, icon: 'scale', tone: fig.V === 0 ? 'green' : fig.V > 0 ? 'amber' : 'red', id: 'drwVariance' });
  }
  return [
    statCard({ label: t('opening_float', 'Opening Float'), value: amount(fig.F), hint: t('drw_base_float', 'Base float'), icon: 'coins', tone: 'indigo', id: 'drwFloat' }),
    statCard({ label: t('drw_cash_inflow', 'Cash Inflow'), value: amount(fig.CS), hint: t('drw_cash_collected', 'Physical cash collected'), icon: 'banknote', tone: 'green', id: 'drwCashSales' }),
    statCard({ label: t('drw_expected_in_till', 'Expected in Till'), value: amount(session ? fig.E : 0), hint: t('drw_formula_short', 'Float + Inflow - Payouts'), icon: 'calculator', tone: 'blue', id: 'drwExpected' }),
    variance,
  ];
}

function closedSummary(session, fig, reportState) {
  const line = (label, value, id) => el('div', { className: 'flex justify-between gap-3 text-sm', children: [
    el('span', { className: 'text-slate-600 dark:text-slate-300', text: label }), el('span', { className: 'font-semibold', text: value, attrs: { id } })] });
  const parts = [
    el('h3', { className: 'text-lg font-bold', text: t('till_close_report', 'Till Reconciliation Summary') }),
    el('p', { className: 'text-sm text-emerald-700 dark:text-emerald-300', text: t('till_already_closed', "Today's till has been verified and balanced.") }),
    line(t('opening_float', 'Opening Float'), money(fig.F), 'drwSumFloat'),
    line(t('drw_expected_in_till', 'Expected in Till'), money(fig.E), 'drwSumExpected'),
    line(t('closing_count', 'Physical Cash Counted'), money(session.closing_cash), 'drwSumCounted'),
  ];
  if (session.discrepancy_note) {
    parts.push(el('div', { className: 'rounded-lg bg-amber-50 p-3 text-sm dark:bg-amber-900/30', children: [
      el('p', { className: 'font-semibold', text: t('drw_reconciliation_note', 'Reconciliation Note') }),
      el('p', { text: session.discrepancy_note, attrs: { id: 'drwSumNote' } })] }));
  }
  if (reportState === 'missing') {
    parts.push(el('div', { className: 'flex flex-wrap items-center justify-between gap-3 rounded-lg bg-red-50 p-3 dark:bg-red-900/30', attrs: { id: 'drwReportMissing', role: 'status' }, children: [
      el('p', { className: 'text-sm font-semibold text-red-700 dark:text-red-200', text: t('drw_report_pending', 'The close report has not reached the owner yet.') }),
      button({ id: 'drwSendAgain', text: t('drw_send_again', 'Send Report Again'), onClick: (e) => resendCloseReport(session, e.currentTarget) }),
    ] }));
  } else if (reportState === 'sent') {
    parts.push(el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('drw_report_sent', 'Close report sent to the owner.'), attrs: { id: 'drwReportSent' } }));
  }
  return el('div', { className: 'orv-card space-y-3', attrs: { id: 'drwClosedSummary' }, children: parts });
}

function movementList(session, moves) {
  const list = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: 'drwMoves', 'aria-label': t('drw_movements_title', 'Cash Transactions & Flow') } });
  if (!moves.length) {
    list.append(el('li', { className: 'py-8 text-center text-sm text-slate-600 dark:text-slate-300',
      text: session ? t('drw_no_movements', 'No cash movements recorded yet') : t('drw_open_to_track', 'Open the till to start tracking') }));
  }
  for (const m of [...moves].reverse()) {
    const isIn = m.type === 'in';
    list.append(el('li', { className: 'flex items-center justify-between gap-3 py-3', attrs: { 'data-move-id': m.id, 'data-move-type': m.type }, children: [
      el('div', { className: 'min-w-0', children: [
        el('p', { className: 'font-semibold', text: movementTitle(m) }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: timeText(m.created_at) })] }),
      el('p', { className: `font-bold ${isIn ? 'text-emerald-700 dark:text-emerald-300' : 'text-red-600 dark:text-red-400'}`, text: `${isIn ? '+' : '-'}${money(m.amount)}` }),
    ] }));
  }
  return el('div', { className: 'orv-card space-y-3', children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-2', children: [
      el('div', { children: [
        el('h3', { className: 'text-lg font-bold', text: t('drw_movements_title', 'Cash Transactions & Flow') }),
        el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('drw_movements_sub', 'Logged cash-in and payout movement history') })] }),
      el('span', { className: 'orv-badge orv-badge-slate', text: t('drw_records', '{n} records', { n: moves.length }) })] }),
    list,
  ] });
}

let drawSeq = 0;

/** Draws the till view: the current session, its figures and movements. */
export async function renderCashDrawerModule(container = main()) {
  if (!container) return;
  const mine = ++drawSeq;
  container.innerHTML = renderPremiumLoader(t('drw_loading', 'Loading till & cash data...'));
  const day = today();
  let session; let sales; let moves = [];
  try {
    [session, sales] = await Promise.all([dbCashDrawer.currentSession(branchId()), dbCashDrawer.todaySales(branchId(), day)]);
    if (session) moves = await dbCashDrawer.transactions(session.id, 3000);
  } catch (err) {
    if (mine !== drawSeq) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'cash_drawer', title: 'Till Reconciliation', entityName: 'Cash Till & Transactions', retryAction: () => renderCashDrawerModule(container) }));
    console.warn('[CashDrawer]', t('drw_load_failed', 'Failed to load cash drawer:'), err?.message ?? err);
    return;
  }
  let reportState = null;
  if (session?.status === 'closed') {
    const sent = await dbCashDrawer.closeReportOf(branchId(), session.id).catch(() => undefined);
    reportState = sent ? 'sent' : sent === null ? 'missing' : null;
  }
  if (mine !== drawSeq) return;
  const fig = drawerFigures({ session, sales, transactions: moves });

  const actions = el('div', { className: 'flex flex-wrap gap-2', attrs: { id: 'drwActions' } });
  let status;
  if (!session) {
    status = badge(t('drw_not_opened', 'Not Opened'), 'slate', 'drwStatus');
    actions.append(button({ id: 'drwOpenBtn', text: t('reopen_drawer', 'Open Till'), onClick: () => openDrawerSession() }));
  } else if (fig.open) {
    status = badge(t('drawer_status_open', 'Open'), 'green', 'drwStatus');
    actions.append(
      button({ id: 'drwCashInBtn', text: t('drw_in', 'In'), tone: 'ghost', onClick: () => openCashTxModal('in') }),
      button({ id: 'drwCashOutBtn', text: t('drw_out', 'Out'), tone: 'ghost', onClick: () => openCashTxModal('out') }),
      button({ id: 'drwReconcileBtn', text: t('drw_reconcile', 'Reconcile'), onClick: () => renderTillReconciliationView(session.id, fig.E) }),
    );
  } else {
    status = badge(t('drawer_status_closed', 'Closed'), 'blue', 'drwStatus');
  }

  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5',
    attrs: { 'data-view': 'cash-drawer', 'aria-labelledby': 'drwHeading', 'data-session-id': session?.id ?? '', 'data-session-status': session?.status ?? 'none' },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('div', { className: 'flex items-center gap-2', children: [
            el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('till_reconciliation_title', 'Till Reconciliation'), attrs: { id: 'drwHeading' } }), status] }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: longDate() })] }),
        actions,
      ] }),
      el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: 'drwStats' }, children: figureCards(fig, session) }),
      session && fig.closed && session.closing_cash !== null && session.closing_cash !== undefined ? closedSummary(session, fig, reportState) : null,
      movementList(session, moves),
    ],
  });
  container.replaceChildren(root);
  refreshIcons?.();
}

const redrawIfShown = () => (drawerRoot() ? renderCashDrawerModule(main()) : null);

/** Opens a session from the view, asking for the float. */
export async function openDrawerSession() {
  const answer = await promptModal(t('reopen_drawer', 'Open Till'), t('drw_float_prompt', 'Enter opening float (cash to start with):'), t('eg_amount', '0.00'));
  if (answer === undefined || answer === null) return;
  const float = readDecimal(answer);
  if (!(float > 0)) {
    showToast(t('drw_float_positive', 'Opening float amount must be greater than 0 to open till.'), 'warning');
    return;
  }
  try {
    await dbCashDrawer.open(branchId(), { date: today().date, openingFloat: float });
    showToast(`${t('drw_opened_with', 'Till opened with')} ${money(float)}`, 'success');
    await redrawIfShown();
  } catch (err) {
    showToast(failed(err), 'error');
  }
}

// ---- cash in / cash out ---------------------------------------------------------

function buildCashTx({ type }) {
  const reasons = REASONS[type] ?? REASONS.in;
  const body = html`<form id="cashTxForm" class="mx-auto max-w-xl space-y-4" novalidate data-type="${type}">
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="cashTxAmount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('drw_amount', 'Amount')} *</label>
        <div class="flex items-center gap-2"><span class="orv-badge orv-badge-slate">${code()}</span>
        <input id="cashTxAmount" name="amount" type="text" inputmode="decimal" class="orv-input number-format" required min="0.01" autocomplete="off" placeholder="${t('eg_amount', '0.00')}"></div></div>
      <div class="space-y-1"><label for="cashTxReason" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('restock_reason', 'Reason')}</label>
        <select id="cashTxReason" name="reason" class="orv-input">${reasons.map(([c, label], i) => html`<option value="${c}" ${raw(i === 0 ? 'selected' : '')}>${reasonLabel(c, label)}</option>`)}</select></div>
      <div class="space-y-1"><label for="cashTxNote" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('drw_note', 'Note')}</label>
        <input id="cashTxNote" name="note" type="text" class="orv-input no-number-format" autocomplete="off" placeholder="${t('drw_optional_description', 'Optional description...')}"></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="cashTxForm" class="orv-btn orv-btn-primary" id="cashTxSubmit">${t('drw_record', 'Record')}</button>`;
  return modalPageFrame({ title: type === 'out' ? t('drw_cash_out', 'Cash Out') : t('drw_cash_in', 'Cash In'), icon: type === 'out' ? 'arrow-up-right' : 'arrow-down-left', body: String(body), footer: String(footer) });
}

export const openCashTxModal = (type) => openModal(CASH_TX, { type: type === 'out' ? 'out' : 'in' });

/** Records the movement typed on the cash page into today's open session. */
export async function submitCashTransaction(type) {
  const form = document.getElementById('cashTxForm');
  if (!form) return;
  const kind = type ?? form.getAttribute('data-type');
  clearFieldErrors(form);
  const amount = readDecimal(form.amount.value);
  if (!(amount > 0)) {
    showFieldError('cashTxAmount', t('drw_valid_amount', 'Enter a valid amount'));
    showToast(t('drw_valid_amount', 'Enter a valid amount'), 'error');
    return;
  }
  const note = form.note.value.trim();
  setFormBusy(form, true);
  try {
    // Only a session opened today takes movements: yesterday's till is closed by counting it.
    const open = await dbCashDrawer.todayOpenSession(branchId(), today());
    if (!open) {
      showToast(t('till_not_open', 'No open till session found'), 'error');
      setFormBusy(form, false);
      return;
    }
    await dbCashDrawer.addTransaction({ drawerId: open.id, branchId: branchId(), type: kind, amount, reason: note || form.reason.value });
  } catch (err) {
    setFormBusy(form, false);
    showToast(failed(err), 'error');
    return;
  }
  showToast(`${kind === 'out' ? t('drw_cash_out', 'Cash Out') : t('drw_cash_in', 'Cash In')}: ${money(amount)}`, 'success');
  await closeModal();
}

// ---- reconciliation and close ----------------------------------------------------

function buildReconcile({ drawerId, expected }) {
  const body = html`<form id="tillCloseForm" class="mx-auto max-w-xl space-y-4" novalidate data-drawer-id="${drawerId}" data-expected="${expected}">
    <p class="text-sm text-slate-600 dark:text-slate-300">${t('till_reconciliation_sub', "Count physical cash and close today's shift.")}</p>
    <div class="orv-card space-y-1">
      <p class="text-xs font-semibold uppercase tracking-wide text-slate-600 dark:text-slate-300">${t('drw_expected_in_drawer', 'Expected Cash in Drawer')}</p>
      <p class="text-2xl font-bold" id="tillExpected">${money(expected)}</p>
      <p class="text-xs text-slate-600 dark:text-slate-300">${t('opening_float', 'Opening Float')} + ${t('cash_sales_today', 'Cash Sales')} + ${t('drw_cash_in', 'Cash In')} − ${t('drw_cash_out', 'Cash Out')}</p>
    </div>
    <div class="orv-card grid gap-4">
      <div class="space-y-1"><label for="tillCount" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('drw_counted_in_drawer', 'Cash Counted in Drawer')}</label>
        <div class="flex items-center gap-2"><span class="orv-badge orv-badge-slate">${code()}</span>
        <input id="tillCount" name="count" type="text" inputmode="decimal" class="orv-input number-format" min="0" step="0.01" autocomplete="off" placeholder="${t('closing_count_placeholder', 'Enter total cash in drawer...')}"></div></div>
      <div id="tillVariance" class="hidden rounded-lg p-3 text-sm font-semibold" role="status" aria-live="polite"></div>
      <div id="tillNoteWrap" class="hidden space-y-1"><label for="tillNote" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${t('discrepancy_note', 'Discrepancy Explanation')} *</label>
        <textarea id="tillNote" name="note" rows="3" class="orv-input no-number-format" placeholder="${t('discrepancy_placeholder', 'Explain the cash variance (required when over/short)...')}"></textarea></div>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="tillCloseForm" class="orv-btn orv-btn-primary" id="tillCloseSubmit">${t('close_till', 'Close Till & Reconcile')}</button>`;
  return modalPageFrame({ title: t('close_till', 'Close Till & Reconcile'), icon: 'calculator', body: String(body), footer: String(footer) });
}

/** Opens the reconciliation page of a session; `expected` is the cash computed when the till was drawn. */
export const renderTillReconciliationView = (drawerId, expected) => openModal(RECONCILE, { drawerId: String(drawerId), expected: Number(expected) || 0 });

/** Shows what the typed count means against the expected cash. */
export function updateTillVariancePreview(expected) {
  const field = document.getElementById('tillCount');
  const box = document.getElementById('tillVariance');
  const noteWrap = document.getElementById('tillNoteWrap');
  if (!field || !box || !noteWrap) return;
  const p = variancePreview(field.value, expected);
  box.classList.toggle('hidden', p.state === 'empty');
  noteWrap.classList.toggle('hidden', p.state === 'empty' || p.state === 'balanced');
  box.setAttribute('data-state', p.state);
  box.className = `rounded-lg p-3 text-sm font-semibold ${p.state === 'empty' ? 'hidden' : p.state === 'balanced' ? 'bg-emerald-50 text-emerald-800 dark:bg-emerald-900/30 dark:text-emerald-200' : p.state === 'over' ? 'bg-amber-50 text-amber-800 dark:bg-amber-900/30 dark:text-amber-100' : 'bg-red-50 text-red-800 dark:bg-red-900/30 dark:text-red-100'}`;
  if (p.state === 'balanced') box.textContent = t('drw_balanced', 'Balanced');
  else if (p.state !== 'empty') {
    const word = p.state === 'over' ? t('over_by', 'Over by') : t('short_by', 'Short by');
    box.textContent = `${signedAmount(p.diff, money)} · ${word} ${money(Math.abs(p.diff))}`;
  }
}

const reportLabels = () => ({
  title: t('drw_report_title', 'Till Close Report'), branch: t('branch', 'Branch'), expected: t('drw_report_expected', 'Expected Cash'),
  counted: t('drw_report_counted', 'Physical Count'), variance: t('variance_label', 'Variance'), explanation: t('drw_report_explanation', 'Explanation'),
  balanced: t('no_discrepancy', 'Balanced — no discrepancy'), overBy: t('over_by', 'Over by'), shortBy: t('short_by', 'Short by'),
});

async function sendCloseReport(report) {
  return dbCashDrawer.sendReport({
    id: report.id, branchId: report.branchId, type: 'till_close_summary', subject: report.subject, message: report.message,
    metadata: report.metadata, relatedId: report.drawerId,
  });
}

/** Counts, closes the session and sends the till close report. */
export async function submitTillClose(drawerId, expected) {
  const form = document.getElementById('tillCloseForm');
  if (!form) return;
  const id = drawerId ?? form.getAttribute('data-drawer-id');
  const E = Number(expected ?? form.getAttribute('data-expected')) || 0;
  clearFieldErrors(form);
  if (form.count.value.trim() === '') {
    showFieldError('tillCount', t('drw_count_first', 'Enter the physical cash count first.'));
    showToast(t('drw_count_first', 'Enter the physical cash count first.'), 'warning');
    return;
  }
  const C = readDecimal(form.count.value);
  if (!Number.isFinite(C) || C < 0) {
    showFieldError('tillCount', t('drw_valid_amount', 'Enter a valid amount'));
    showToast(t('drw_valid_amount', 'Enter a valid amount'), 'warning');
    return;
  }
  const D = Math.round((C - E) * 100) / 100;
  const note = form.note.value.trim();
  if (D !== 0 && !note) {
    document.getElementById('tillNoteWrap')?.classList.remove('hidden');
    showFieldError('tillNote', t('drw_explanation_required', 'Discrepancy explanation is required.'));
    showToast(t('drw_explanation_required', 'Discrepancy explanation is required.'), 'warning');
    document.getElementById('tillNote')?.focus();
    return;
  }
  setFormBusy(form, true);
  try {
    await dbCashDrawer.close(id, { closingCash: C, expectedCash: E, note: D !== 0 ? note : null });
  } catch (err) {
    setFormBusy(form, false);
    showToast(err?.code === 'ORV_NOT_OPEN' ? t('drw_not_open_any_more', 'This till session is no longer open.') : failed(err), 'error');
    return;
  }
  const built = tillCloseReport({ expected: E, counted: C, note: D !== 0 ? note : '', dateText: reportDate(), branchName: branchName(), drawerId: id }, reportLabels(), money);
  const report = { ...built, id: generateClientUUID(), branchId: branchId(), drawerId: String(id) };
  try {
    await sendCloseReport(report);
    unsentReport = null;
    showToast(t('till_close_success', 'Till closed. Summary sent to owner.'), 'success');
  } catch (err) {
    // The session is closed either way; the owner must still hear of it.
    unsentReport = report;
    showToast(`${t('drw_report_not_sent', 'Till closed, but the summary could not be sent to the owner:')} ${err?.message ?? err}`, 'error');
  }
  await closeModal();
}

/** Sends the report of a closed session that did not reach the owner. */
export async function resendCloseReport(session, trigger) {
  if (trigger) trigger.disabled = true;
  let report = unsentReport && unsentReport.drawerId === String(session.id) ? unsentReport : null;
  if (!report) {
    // Rebuilt from what the session stores: the same figures the owner would have had.
    const when = session.closed_at ? new Date(session.closed_at) : new Date();
    const built = tillCloseReport({ expected: session.expected_cash, counted: session.closing_cash, note: session.discrepancy_note ?? '', dateText: reportDate(when), branchName: branchName(), drawerId: session.id }, reportLabels(), money);
    report = { ...built, id: generateClientUUID(), branchId: branchId(), drawerId: String(session.id) };
    unsentReport = report;
  }
  try {
    await sendCloseReport(report);
    unsentReport = null;
    showToast(t('drw_report_resent', 'Summary sent to owner.'), 'success');
    await redrawIfShown();
  } catch (err) {
    if (trigger) trigger.disabled = false;
    showToast(`${t('drw_report_not_sent', 'Till closed, but the summary could not be sent to the owner:')} ${err?.message ?? err}`, 'error');
  }
}

let wired = false;
export function registerTillPages() {
  registerModalPage(CASH_TX, buildCashTx, { afterOpen: () => document.getElementById('cashTxAmount')?.focus() });
  registerModalPage(RECONCILE, buildReconcile, { afterOpen: () => document.getElementById('tillCount')?.focus() });
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => {
    if (e.target?.id === 'cashTxForm') { e.preventDefault(); void submitCashTransaction(); }
    else if (e.target?.id === 'tillCloseForm') { e.preventDefault(); void submitTillClose(); }
  });
  document.addEventListener('input', (e) => {
    if (e.target?.id !== 'tillCount') return;
    const form = e.target.closest('#tillCloseForm');
    updateTillVariancePreview(Number(form?.getAttribute('data-expected')) || 0);
  });
}

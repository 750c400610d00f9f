// The quick "open till" dialog: offered once per day and branch when the
// branch dashboard has drawn and today has no open session, and from the
// dashboard's till button. It opens the day's session without visiting the
// till view.
import { el, t, showToast, showFieldError, clearFieldError, trapFocus } from '../../shell/ui/index.js';
import { state, onStateChange } from '../../shell/state.js';
import { perRun } from '../../data/storage.js';
import { dbCashDrawer } from '../../data/db-cash-drawer.js';
import { showView } from '../../shell/ui/navigate.js';
import { QUICK_FLOATS, addToFloat, readDecimal } from './rules.js';
import { branchId, branchName, today, money, code, shortDate } from './context.js';

const ID = 'quickTillModal';
let trap = null;
let stopFollowingView = null;

/** Closes the dialog (if open). */
export function closeQuickTillModal() {
  trap?.release();
  trap = null;
  stopFollowingView?.();
  stopFollowingView = null;
  document.getElementById(ID)?.remove();
}

/** Sets the float field: "clear" empties it, an amount is added to what it holds. */
export function setQuickTillFloat(amount) {
  const field = document.getElementById('quickTillFloat');
  if (!field) return;
  clearFieldError('quickTillFloat');
  field.value = amount === 'clear' ? '' : String(addToFloat(field.value, amount));
}

/** Opens the dialog, replacing one already open. */
export function openQuickTillModal() {
  closeQuickTillModal();
  const field = el('input', { className: 'orv-input no-number-format', attrs: { id: 'quickTillFloat', type: 'number', step: '1000', min: '0', inputmode: 'decimal', placeholder: '0.00', autocomplete: 'off' } });
  const preset = (text, value) => {
    const b = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', text, attrs: { type: 'button', 'data-quick-float': String(value) } });
    b.addEventListener('click', () => setQuickTillFloat(value));
    return b;
  };
  const skip = el('button', { className: 'orv-btn orv-btn-ghost', text: t('qt_skip', 'Skip for Now'), attrs: { type: 'button', id: 'quickTillSkip' } });
  skip.addEventListener('click', closeQuickTillModal);
  const submit = el('button', { className: 'orv-btn orv-btn-primary', text: t('qt_submit', 'Open Till & Start Shift'), attrs: { type: 'submit', id: 'quickTillSubmit' } });
  const form = el('form', { className: 'space-y-4', attrs: { novalidate: true }, children: [
    el('div', { className: 'space-y-1', children: [
      el('label', { className: 'text-xs font-semibold text-slate-700 dark:text-slate-200', text: t('qt_field', 'Opening Float Amount ({code})', { code: code() }), attrs: { for: 'quickTillFloat' } }),
      el('div', { className: 'flex items-center gap-2', children: [el('span', { className: 'orv-badge orv-badge-slate', text: code() }), field] }),
    ] }),
    el('div', { className: 'flex flex-wrap gap-2', children: [
      preset(t('qt_clear', 'Clear'), 'clear'),
      ...QUICK_FLOATS.map((v) => preset(`+${v.toLocaleString('en-US')}`, v)),
    ] }),
    el('div', { className: 'flex flex-wrap justify-end gap-2 pt-2', children: [skip, submit] }),
  ] });
  form.addEventListener('submit', (e) => { e.preventDefault(); void submitQuickOpenTill(); });
  const box = el('div', {
    className: 'w-full max-w-md space-y-3 rounded-2xl bg-white p-6 shadow-xl dark:bg-slate-900',
    attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'quickTillTitle' },
    children: [
      el('h2', { className: 'text-xl font-bold text-slate-900 dark:text-white', text: t('qt_title', 'Start Shift & Open Till'), attrs: { id: 'quickTillTitle' } }),
      el('p', { className: 'text-xs font-semibold text-slate-600 dark:text-slate-300', text: `${shortDate()} • ${branchName()}` }),
      el('p', { className: 'text-sm text-slate-700 dark:text-slate-200', text: t('qt_text', "Enter your starting cash float in the drawer to begin today's shift. All cash sales will be tracked against this opening balance.") }),
      form,
    ],
  });
  const overlay = el('div', { className: 'fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/60 p-4', attrs: { id: ID }, children: [box] });
  document.body.append(overlay);
  trap = trapFocus(box, { initial: field, onEscape: closeQuickTillModal });
  // The offer belongs to the view it was made on: going to another view
  // (the navigator, a link, a script) counts as "Skip for Now" rather than
  // leaving the dialog over the new view.
  const openedOn = state.activeView;
  stopFollowingView = onStateChange((field) => {
    if (field === 'activeView' && state.activeView !== openedOn) closeQuickTillModal();
  });
}

/** Opens today's session with the dialog's float. */
export async function submitQuickOpenTill() {
  const field = document.getElementById('quickTillFloat');
  if (!field) return;
  const float = readDecimal(field.value);
  if (!(float > 0)) {
    showFieldError('quickTillFloat', t('drw_float_positive', 'Opening float amount must be greater than 0 to open till.'));
    showToast(t('drw_float_positive', 'Opening float amount must be greater than 0 to open till.'), 'warning');
    return;
  }
  if (!branchId()) {
    showToast(t('qt_no_branch', 'Branch profile not loaded.'), 'error');
    return;
  }
  const submit = document.getElementById('quickTillSubmit');
  if (submit) submit.disabled = true;
  try {
    await dbCashDrawer.open(branchId(), { date: today().date, openingFloat: float });
  } catch (err) {
    if (submit) submit.disabled = false;
    showToast(`${t('qt_failed', 'Failed to open till:')} ${err?.message ?? err}`, 'error');
    return;
  }
  closeQuickTillModal();
  showToast(t('qt_opened', 'Till opened with {amount}! Shift started.', { amount: money(float) }), 'success');
  showView(state.activeView === 'cash_drawer' ? 'cash_drawer' : 'dashboard');
}

const checkedKey = () => `orv_till_checked_${today().date}_${branchId()}`;

/**
 * Offers the dialog when today has no open session: for a branch manager
 * only, and unless forced once per run, day and branch.
 */
export async function checkAndShowQuickOpenTillModal(force = false) {
  if (state.role !== 'branch' || !branchId()) return false;
  const key = checkedKey();
  if (!force && perRun.get(key) === 'true') return false;
  try {
    const open = await dbCashDrawer.todayOpenSession(branchId(), today());
    if (open) {
      perRun.set(key, 'true');
      return false;
    }
    await new Promise((r) => setTimeout(r, 400));
    // a manager who has already moved on from the dashboard is not
    // interrupted in another view: the offer waits for the next visit
    if (!force && state.activeView !== 'dashboard') return false;
    perRun.set(key, 'true');
    openQuickTillModal();
    return true;
  } catch (err) {
    console.warn('[CashDrawer] Till check failed:', err?.message ?? err);
    return false;
  }
}

/** The dashboard's till button: to the till when it is open, else the dialog. */
export async function triggerOpenTillAction() {
  if (!branchId()) return openQuickTillModal();
  try {
    if (await dbCashDrawer.todayOpenSession(branchId(), today())) {
      showToast(t('qt_already_open', 'Till is currently open for today.'), 'info');
      showView('cash_drawer');
      return undefined;
    }
  } catch (err) {
    console.warn('[CashDrawer] Till check failed:', err?.message ?? err);
  }
  return openQuickTillModal();
}

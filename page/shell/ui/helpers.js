// Small display helpers shared by the views.
import { html, el } from './dom.js';
import { fmt } from './format.js';
import { t } from './language.js';
import { state } from '../state.js';
import { describeMenu, wireMenuKeys, openMenu, closeMenu, isMenuOpen } from './menu.js';

const timers = new Map();

export function debounce(key, action, delayMs = 400) {
  clearTimeout(timers.get(key));
  timers.set(key, setTimeout(() => {
    timers.delete(key);
    action();
  }, delayMs));
}

export function filterList(containerId, query) {
  const box = document.getElementById(containerId);
  if (!box) return;
  const q = String(query ?? '').trim().toLowerCase();
  box.querySelectorAll('[data-search]').forEach((node) => {
    const hay = (node.getAttribute('data-search') || '').toLowerCase();
    node.style.display = !q || hay.includes(q) ? '' : 'none';
  });
}

// Full class names written out so the style build sees and keeps them.
const STATUS_CLASS = { completed: 'orv-badge-green', in_progress: 'orv-badge-blue', pending: 'orv-badge-amber', active: 'orv-badge-green', cancelled: 'orv-badge-red' };
const PRIORITY_CLASS = { high: 'orv-badge-red', medium: 'orv-badge-amber', low: 'orv-badge-green', urgent: 'orv-badge-rose' };

// A status or priority is stored as its code ("active", "in_progress"); it
// is shown in the reader's language, and an unknown code as written.
const STATUS_TEXT = {
  active: 'Active', inactive: 'Inactive', pending: 'Pending', approved: 'Approved', rejected: 'Rejected',
  completed: 'Completed', in_progress: 'In Progress', cancelled: 'Cancelled',
  low: 'Low', medium: 'Medium', high: 'High', urgent: 'Urgent',
};

/** The shown word of a stored status or priority code. */
export function statusText(status) {
  const code = String(status ?? '').trim().toLowerCase();
  const english = STATUS_TEXT[code];
  return english ? t(code === 'cancelled' ? 'status_cancelled' : code === 'urgent' ? 'priority_urgent' : code, english) : String(status ?? '').replace('_', ' ');
}

export function statusBadge(status) {
  const text = statusText(status);
  const tone = STATUS_CLASS[status] || 'orv-badge-slate';
  return String(html`<span class="orv-badge ${tone}">${text}</span>`);
}

export function priorityBadge(priority) {
  const tone = PRIORITY_CLASS[priority] || 'orv-badge-slate';
  return String(html`<span class="orv-badge ${tone}">${statusText(priority)}</span>`);
}

/** One line of the activity feed, its texts as text. */
function activityLine(entry) {
  const amount = entry.amount === undefined || entry.amount === null ? null : fmt.currency(entry.amount);
  return el('li', {
    className: 'orv-activity-item',
    attrs: { 'data-activity-type': entry.type ?? '' },
    children: [
      el('span', { className: 'orv-activity-message', text: entry.message ?? '' }),
      entry.branch && el('span', { className: 'orv-activity-branch', text: entry.branch }),
      amount && el('span', { className: 'orv-activity-amount', text: amount }),
      el('span', { className: 'orv-activity-time', text: entry.time ?? '' }),
    ],
  });
}

/**
 * Puts an entry at the front of the activity feed (at most 50), redraws every
 * feed on screen (elements marked data-activity-feed) and shows the bell badge
 * (elements marked data-bell-badge).
 */
let activitySink = null;

/**
 * Where the activity lines are kept beyond this page (the shell hands in the
 * audit log's writer; the kit itself knows no table). A failing sink never
 * stops the action that reported the line.
 */
export function provideActivitySink(fn) {
  activitySink = typeof fn === 'function' ? fn : null;
}

export function addActivity(type, message, branch, amount) {
  if (activitySink) {
    try {
      Promise.resolve(activitySink({ type, message, branch, amount })).catch((err) => {
        console.warn('[Activity] not recorded:', err?.message ?? err);
      });
    } catch (err) {
      console.warn('[Activity] not recorded:', err?.message ?? err);
    }
  }
  const list = Array.isArray(state.activities) ? state.activities.slice() : [];
  list.unshift({ type, message, branch, amount, time: fmt.time() });
  if (list.length > 50) list.length = 50;
  state.activities = list;
  if (typeof document === 'undefined') return;
  document.querySelectorAll('[data-activity-feed]').forEach((feed) => feed.replaceChildren(...list.map(activityLine)));
  document.querySelectorAll('[data-bell-badge]').forEach((badge) => badge.classList.remove('hidden'));
}

export function branchCanDo(preference) {
  if (state.role !== 'branch') return false;
  return state.branchProfile?.preferences?.[preference] === true;
}

export function triggerIconSpin(element) {
  const icon = element?.querySelector?.('svg, i') || element;
  if (!icon?.classList) return;
  icon.classList.remove('orv-spin-once');
  void icon.getBoundingClientRect();
  icon.classList.add('orv-spin-once');
  setTimeout(() => icon.classList.remove('orv-spin-once'), 650);
}

export function updateHeaderMoreMenuUi() {
  const label = document.getElementById('moreMenuLangLabel');
  let lang = state.lang;
  if (!lang) { try { lang = localStorage.getItem('app_lang'); } catch { lang = null; } }
  if (label) label.textContent = (lang === 'sw' ? 'sw' : 'en').toUpperCase();
}

let moreMenuListening = false;

function moreMenuParts() {
  const button = document.getElementById('headerMoreButton');
  const menu = document.getElementById('headerMoreMenu');
  if (button && menu) {
    describeMenu(button, menu);
    wireMenuKeys(button, menu);
  }
  return { button, menu };
}

function closeMoreMenu() {
  const { button, menu } = moreMenuParts();
  if (isMenuOpen(menu)) closeMenu(button, menu);
}

export function toggleHeaderMoreMenu(event) {
  event?.stopPropagation?.();
  const { button, menu } = moreMenuParts();
  if (!menu) return;
  const opening = menu.classList.contains('hidden');
  if (opening) {
    updateHeaderMoreMenuUi();
    openMenu(button, menu);
  } else closeMenu(button, menu, { returnFocus: true });
  if (!moreMenuListening) {
    moreMenuListening = true;
    document.addEventListener('click', (e) => {
      const m = document.getElementById('headerMoreMenu');
      if (m && !m.contains(e.target)) closeMoreMenu();
    });
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') closeMoreMenu(); });
  }
}

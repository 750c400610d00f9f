// The global navigator: a search palette over the role's pages and actions.
import { state } from '../state.js';
import { icon } from '../icons.js';
import { el } from '../ui/dom.js';
import { viewsOf } from './views.js';
import { showView } from '../ui/navigate.js';
import { t } from '../kit.js';
import { trapFocus } from '../ui/focus-trap.js';

// The sign-out confirmation is the sign-in screen's; main.js hands it in, which keeps
// this palette free of the backend client.
let signOut = () => {};
export function provideSignOut(fn) {
  signOut = fn;
}

// Category titles per role; the entries themselves come from the views table.
const CATEGORIES = {
  owner: { main: 'Main Navigation', quick: 'Quick Actions & Creation', settings: 'Settings & Security' },
  branch: { main: 'Main Navigation', quick: 'Quick Actions', settings: 'Settings & Account' },
  sysadmin: { main: 'Admin Modules' },
};
const ORDER = ['main', 'quick', 'settings'];

/** Opens the view; a form to open or a settings tab travels in the context. */
function goTo(view, entry) {
  return () => {
    if (entry.tab) state.settingsTab = entry.tab;
    return showView(view.id, entry.open ? { open: entry.open } : null);
  };
}

const cache = new Map();

export function navigatorItems(role) {
  const r = role === 'cashier' ? 'branch' : role;
  if (!CATEGORIES[r]) return [];
  if (cache.has(r)) return cache.get(r);
  const titles = CATEGORIES[r];
  const items = viewsOf(r)
    .flatMap((view) => (view.find || []).map((entry) => ({
      title: entry.title,
      category: titles[entry.category] || titles.main,
      rank: ORDER.indexOf(entry.category),
      keywords: entry.keywords || '',
      subtitle: '',
      view: view.id,
      action: goTo(view, entry),
    })));
  if (r !== 'sysadmin') {
    items.push({ title: 'Sign Out of Account', category: titles.settings, rank: ORDER.indexOf('settings'), keywords: 'logout sign out', subtitle: '', view: null, action: () => signOut() });
  }
  items.sort((a, b) => a.rank - b.rank); // stable: table order inside a category
  cache.set(r, items);
  return items;
}

export function filterNavigatorItems(items, query) {
  const q = String(query ?? '').trim().toLowerCase();
  if (!q) return items;
  return items.filter((it) => [it.title, it.subtitle, it.category, it.keywords].some((f) => String(f ?? '').toLowerCase().includes(q)));
}

let overlay = null;
let shown = [];
let active = 0;
let trap = null;

// Titles and groups are shown in the interface language; the tables above
// stay in English and their keys are made from the English text.
const slug = (text) => String(text ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
export const navigatorTitleKey = (item) => `nav_go_${slug(item.title)}`;
export const navigatorGroupKey = (item) => `nav_group_${slug(item.category)}`;
const shownTitle = (item) => t(navigatorTitleKey(item), item.title);

function isTyping(target) {
  if (!target) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

const optionId = (index) => `globalNavigatorOption-${index}`;

function renderList() {
  const list = overlay.querySelector('[data-nav-list]');
  const input = overlay.querySelector('#globalNavigatorInput');
  list.replaceChildren();
  if (!shown.length) {
    input?.removeAttribute('aria-activedescendant');
    list.appendChild(el('div', {
      className: 'p-6 text-center text-sm text-slate-600 dark:text-slate-300',
      attrs: { role: 'presentation' },
      children: [
        el('p', { className: 'font-medium text-slate-700 dark:text-slate-200', text: t('navigator_no_match', 'No matching pages or actions found') }),
        el('p', { className: 'mt-1 text-xs', text: t('navigator_no_match_hint', 'Try keywords such as branches, password or sales.') }),
      ],
    }));
    return;
  }
  let category = null;
  let group = null;
  shown.forEach((item, index) => {
    if (item.category !== category) {
      category = item.category;
      const headingId = `globalNavigatorGroup-${index}`;
      group = el('div', {
        attrs: { role: 'group', 'aria-labelledby': headingId },
        children: [el('div', {
          className: 'px-3 pt-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-slate-600 dark:text-slate-300',
          attrs: { id: headingId, role: 'presentation' },
          text: t(navigatorGroupKey(item), category),
        })],
      });
      list.appendChild(group);
    }
    const b = el('button', {
      className: `w-full flex items-center gap-2 rounded-lg px-3 py-2 text-left text-sm ${index === active ? 'bg-indigo-600 text-white' : 'text-slate-700 dark:text-slate-200 hover:bg-slate-100 dark:hover:bg-slate-700'}`,
      attrs: { type: 'button', id: optionId(index), tabindex: '-1', role: 'option', 'aria-selected': index === active ? 'true' : 'false', 'data-nav-index': String(index) },
      children: [icon('chevron-right', 'w-3.5 h-3.5 opacity-60'), el('span', { text: shownTitle(item) })],
    });
    b.addEventListener('pointerdown', (e) => { e.preventDefault(); executeNavigatorItem(index); });
    group.appendChild(b);
  });
  input?.setAttribute('aria-activedescendant', optionId(active));
}

export function setNavigatorActiveIndex(index) {
  if (!overlay || !shown.length) return;
  active = ((index % shown.length) + shown.length) % shown.length;
  renderList();
  overlay.querySelector(`[data-nav-index="${active}"]`)?.scrollIntoView({ block: 'nearest' });
}

export function executeNavigatorItem(index) {
  const item = shown[index];
  // The chosen page takes focus (a dialog the action opens takes it from there).
  closeGlobalNavigator({ restoreFocus: !item });
  if (!item) return;
  document.getElementById('mainContent')?.focus({ preventScroll: true });
  try {
    const r = item.action();
    if (r && typeof r.catch === 'function') r.catch((err) => console.error('[Global Navigator] Action execution failed:', err));
  } catch (err) {
    console.error('[Global Navigator] Action execution failed:', err);
  }
}

export function closeGlobalNavigator({ restoreFocus = true } = {}) {
  overlay?.remove();
  overlay = null;
  trap?.release(restoreFocus);
  trap = null;
}

export function openGlobalNavigator() {
  if (overlay) return;
  const role = state.role;
  // Matches the shown (translated) title as well as the English words.
  const items = navigatorItems(role).map((it) => ({ ...it, subtitle: [it.subtitle, shownTitle(it)].filter(Boolean).join(' ') }));
  const opener = document.activeElement;
  const title = t('navigator_title', 'Go to page or action');
  const input = el('input', {
    className: 'flex-1 bg-transparent py-3 text-sm outline-none text-slate-900 dark:text-white placeholder-slate-500 dark:placeholder-slate-400',
    attrs: {
      id: 'globalNavigatorInput', placeholder: t('navigator_placeholder', 'Go to page, feature, or action... (Type to filter)'),
      role: 'combobox', 'aria-expanded': 'true', 'aria-autocomplete': 'list', 'aria-controls': 'globalNavigatorList',
      'aria-label': title, autocomplete: 'off',
    },
  });
  const head = el('div', {
    className: 'flex items-center gap-2 border-b border-slate-200 dark:border-slate-700 px-3',
    children: [
      icon('search', 'w-4 h-4 text-slate-500 dark:text-slate-400'),
      input,
      el('span', {
        className: 'rounded bg-indigo-50 dark:bg-indigo-500/20 px-2 py-0.5 text-[10px] font-bold text-indigo-700 dark:text-indigo-200',
        text: role ? String(role).toUpperCase() : 'PORTAL',
      }),
    ],
  });
  const list = el('div', {
    className: 'max-h-[60vh] overflow-y-auto p-2',
    attrs: { id: 'globalNavigatorList', 'data-nav-list': 'true', role: 'listbox', 'aria-label': t('navigator_results', 'Pages and actions') },
  });
  const box = el('div', {
    className: 'w-full max-w-lg rounded-2xl bg-white dark:bg-slate-800 shadow-2xl ring-1 ring-slate-200 dark:ring-slate-700 overflow-hidden',
    attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': title },
    children: [head, list],
  });
  overlay = el('div', {
    className: 'fixed inset-0 z-[120] bg-slate-900/50 flex items-start justify-center p-4 pt-[10vh]',
    attrs: { id: 'globalNavigator' },
    children: [box],
  });
  overlay.addEventListener('pointerdown', (e) => { if (e.target === overlay) closeGlobalNavigator(); });
  input.addEventListener('input', () => { shown = filterNavigatorItems(items, input.value); active = 0; renderList(); });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') { e.preventDefault(); setNavigatorActiveIndex(active + 1); }
    else if (e.key === 'ArrowUp') { e.preventDefault(); setNavigatorActiveIndex(active - 1); }
    else if (e.key === 'Enter') { e.preventDefault(); executeNavigatorItem(active); }
  });
  shown = items;
  active = 0;
  document.body.appendChild(overlay);
  renderList();
  trap = trapFocus(box, { initial: input, returnTo: opener, onEscape: () => closeGlobalNavigator() });
}

export function installNavigatorKeys() {
  document.addEventListener('keydown', (e) => {
    if (overlay) return;
    const slash = e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey;
    const ctrlK = (e.ctrlKey || e.metaKey) && String(e.key).toLowerCase() === 'k';
    if (!slash && !ctrlK) return;
    if (isTyping(e.target)) return;
    e.preventDefault();
    openGlobalNavigator();
  });
}

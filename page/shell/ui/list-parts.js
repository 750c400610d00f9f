// The parts every branch list is made of: statistic cards, the selection
// bar with its bulk actions, and the pager (previous, pages 1 to 5, next).
// Built with el(); texts are set as text; each part wires its own events
// and hands the caller's callbacks what happened.
import { el } from './dom.js';
import { iconElement } from './icons.js';
import { t } from './language.js';

// Full class names written out so the style build sees and keeps them.
const TONES = {
  indigo: 'bg-indigo-50 text-indigo-700 dark:bg-indigo-500/10 dark:text-indigo-300',
  green: 'bg-emerald-50 text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-300',
  amber: 'bg-amber-50 text-amber-700 dark:bg-amber-500/10 dark:text-amber-300',
  rose: 'bg-rose-50 text-rose-700 dark:bg-rose-500/10 dark:text-rose-300',
  slate: 'bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300',
};

/**
 * A statistic card. With `onClick` it is a button (pressed state in
 * `pressed`); `hint` is a line under the figure, `title` a hover text.
 */
export function statCard({ label, value, hint = '', icon = 'bar-chart-3', tone = 'indigo', title, onClick, pressed, id } = {}) {
  const tag = onClick ? 'button' : 'div';
  const card = el(tag, {
    className: `orv-card flex min-w-0 items-start gap-3 text-left ${onClick ? 'cursor-pointer hover:border-indigo-300 transition' : ''} ${pressed ? 'ring-2 ring-amber-400' : ''}`,
    attrs: { id, type: onClick ? 'button' : undefined, title, 'aria-pressed': onClick ? String(!!pressed) : undefined, 'data-stat': label },
  });
  const badge = el('span', { className: `shrink-0 rounded-lg p-2 ${TONES[tone] || TONES.indigo}` });
  badge.append(iconElement(icon, 'w-5 h-5'));
  const text = el('div', {
    className: 'min-w-0',
    children: [
      el('p', { className: 'text-xs font-semibold uppercase tracking-wide text-slate-600 dark:text-slate-300', text: label }),
      el('p', { className: 'mt-1 break-words text-lg font-bold leading-tight text-slate-900 dark:text-white', text: value, attrs: { 'data-stat-value': '' } }),
      hint ? el('p', { className: 'mt-0.5 text-xs text-slate-600 dark:text-slate-400', text: hint }) : null,
    ],
  });
  card.append(badge, text);
  if (onClick) card.addEventListener('click', onClick);
  return card;
}

/** A card-shaped placeholder while figures load. */
export function statPlaceholder() {
  return el('div', { className: 'orv-card h-[88px] animate-pulse', attrs: { 'aria-hidden': 'true' } });
}

/** Pages for a total of `count` rows at `pageSize` a page: at least 1. */
export function pageCount(count, pageSize) {
  return Math.max(1, Math.ceil((Number(count) || 0) / Math.max(1, Number(pageSize) || 1)));
}

/**
 * Previous and next (disabled at the ends) with direct buttons for pages 1
 * to min(5, pages); onPage(n) is called with the page chosen.
 */
export function pager({ page, pages, onPage, label }) {
  const nav = el('nav', { className: 'flex items-center gap-1', attrs: { 'aria-label': label || t('list_pages', 'Pages') } });
  const button = (text, target, { current = false, disabled = false, name } = {}) => {
    const b = el('button', {
      className: `orv-btn orv-btn-sm ${current ? 'orv-btn-primary' : 'orv-btn-ghost'}`,
      text,
      attrs: { type: 'button', disabled: disabled || undefined, 'aria-current': current ? 'page' : undefined, 'aria-label': name, 'data-page': String(target) },
    });
    if (!disabled && !current) b.addEventListener('click', () => onPage(target));
    return b;
  };
  const prev = button('‹', page - 1, { disabled: page <= 1, name: t('list_previous', 'Previous page') });
  const next = button('›', page + 1, { disabled: page >= pages, name: t('list_next', 'Next page') });
  nav.append(prev);
  for (let n = 1; n <= Math.min(5, pages); n++) nav.append(button(String(n), n, { current: n === page }));
  nav.append(next);
  return nav;
}

/**
 * The select-all box with "<n> selected" and bulk action buttons, which are
 * enabled only while something is selected. Returns the bar and update(n,
 * visible, selectedVisible) to redraw its state.
 */
export function selectionBar({ idPrefix, onToggleAll, actions = [] }) {
  const boxId = `${idPrefix}SelectAll`;
  const box = el('input', { className: 'h-4 w-4 rounded border-slate-300', attrs: { type: 'checkbox', id: boxId } });
  const label = el('label', { className: 'text-sm font-medium text-slate-700 dark:text-slate-200', text: t('list_select_all', 'Select all'), attrs: { for: boxId } });
  const count = el('span', { className: 'text-sm text-slate-600 dark:text-slate-300', attrs: { 'aria-live': 'polite', id: `${idPrefix}SelectedCount` } });
  const buttons = actions.map((a) => {
    const b = el('button', {
      className: `orv-btn orv-btn-sm ${a.tone === 'red' ? 'orv-btn-red' : 'orv-btn-ghost'}`,
      attrs: { type: 'button', id: a.id, disabled: true, title: a.title },
    });
    if (a.icon) b.append(iconElement(a.icon, 'w-4 h-4'));
    b.append(el('span', { text: a.text }));
    b.addEventListener('click', () => a.onClick());
    return b;
  });
  box.addEventListener('change', () => onToggleAll(box.checked));
  const bar = el('div', {
    className: 'flex flex-wrap items-center gap-3 rounded-lg bg-slate-50 px-3 py-2 dark:bg-slate-800/60',
    children: [el('div', { className: 'flex items-center gap-2', children: [box, label] }), count, el('div', { className: 'ml-auto flex gap-2', children: buttons })],
  });
  function update(selected, visible, selectedVisible) {
    count.textContent = t('list_selected', '{count} selected', { count: selected });
    box.checked = visible > 0 && selectedVisible === visible;
    box.indeterminate = selectedVisible > 0 && selectedVisible < visible;
    for (const b of buttons) b.disabled = selected === 0;
  }
  update(0, 0, 0);
  return { bar, update };
}

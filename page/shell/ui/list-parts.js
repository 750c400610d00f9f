// The parts every branch list is made of: its frame, the primary button and
// search box, statistic cards, the selection (ids, row boxes, select-all,
// bulk bar), the rows with the on-screen search filter and tag chips, the
// pager (previous, pages 1 to 5, next) and the bulk delete confirmation. Built with el(); texts are set
// as text; each part wires its own events and hands the caller's callbacks
// what happened. A list view keeps only its columns, texts and data calls.
import { el } from './dom.js';
import { iconElement } from './icons.js';
import { t } from './language.js';
import { confirmModal } from './dialogs.js';
import { showToast } from './toast.js';
import { debounce } from './helpers.js';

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

/** The page `delta` away from `page`, or null when that is outside 1 … pages. */
export function pageStep(page, delta, pages) {
  const next = page + Number(delta);
  return next < 1 || next > pages ? null : next;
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
function selectionBar({ idPrefix, onToggleAll, actions = [] }) {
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

/** The heading's main action: a primary button with an icon before its text. */
export function primaryButton({ id, icon = 'plus', text, onClick }) {
  const button = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id } });
  button.append(iconElement(icon, 'w-4 h-4'), el('span', { text }));
  button.addEventListener('click', () => onClick());
  return button;
}

/**
 * The list's search field with its magnifier, in a box of `widthClass`;
 * onInput(text) is called on every keystroke.
 */
export function searchBox({ id, value = '', placeholder, label, widthClass = 'sm:w-80', onInput }) {
  const input = el('input', {
    className: 'orv-input no-number-format pl-9',
    attrs: { type: 'search', id, autocomplete: 'off', placeholder, 'aria-label': label },
  });
  input.value = value;
  input.addEventListener('input', () => onInput(input.value));
  const icon = el('span', { className: 'pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-500' });
  icon.append(iconElement('search', 'w-4 h-4'));
  return el('div', { className: `relative w-full ${widthClass}`, children: [icon, input] });
}

/**
 * The frame of a list view, its ids starting with `idPrefix`: the heading
 * (`title`, the `date` line and the `action` button), `stats` card
 * placeholders in a grid of `statsGrid` columns, and the list's card: its
 * title with an optional `note` line and the page label, the `search` box,
 * any `extra` part, the selection bar with `bulkActions`, the rows
 * (labelled with the list's title) and the footer.
 */
export function listFrame({ view, idPrefix: p, title, date, action, stats, statsGrid, listTitle, note, search, extra, selection, bulkActions }) {
  const rows = el('ul', { className: 'divide-y divide-slate-100 dark:divide-slate-800', attrs: { id: `${p}Rows`, 'aria-label': listTitle } });
  const bar = selection.bar({ rows, idPrefix: p, actions: bulkActions });
  return el('section', {
    className: 'mx-auto max-w-6xl space-y-5',
    attrs: { 'data-view': view, 'aria-labelledby': `${p}Heading` },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: title, attrs: { id: `${p}Heading` } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: date }),
        ] }),
        action,
      ] }),
      el('div', { className: `grid grid-cols-2 gap-3 ${statsGrid}`, attrs: { id: `${p}Stats` }, children: Array.from({ length: stats }, () => statPlaceholder()) }),
      el('div', { className: 'orv-card space-y-4', children: [
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
          el('div', { children: [
            el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: listTitle }),
            note ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: note }) : null,
            el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', attrs: { id: `${p}PageLabel`, 'aria-live': 'polite' } }),
          ] }),
          search,
        ] }),
        extra,
        bar,
        rows,
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-800', attrs: { id: `${p}Footer` } }),
      ] }),
    ],
  });
}

/**
 * A click anywhere on a row opens its record, except on the row's check box
 * and its other buttons; its title button (marked `titleAttr`) opens it too.
 */
export function opensOnClick(row, titleAttr, open) {
  row.addEventListener('click', (e) => {
    if (e.target.closest(`input,button:not([${titleAttr}])`)) return;
    open();
  });
  return row;
}

/**
 * Fills the list with one row per item (or the empty line when there are
 * none), hides the rows the typed `search` does not match and brings the
 * selection bar up to date.
 */
export function drawRows(list, items, { rowOf, emptyText, search, selection }) {
  if (!items.length) list.replaceChildren(el('li', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: emptyText }));
  else list.replaceChildren(...items.map(rowOf));
  filterRows(list, search);
  selection.update();
}

/**
 * Hides the rows of the page on screen whose `data-search` text does not
 * contain `text` (ignoring case).
 */
export function filterRows(list, text) {
  const q = String(text ?? '').trim().toLowerCase();
  list.querySelectorAll('li[data-search]').forEach((li) => {
    li.hidden = !!q && !li.getAttribute('data-search').toLowerCase().includes(q);
  });
}

/**
 * Text typed into a list's search: `pageState.search` takes it, the rows on
 * screen (`rows`, when drawn) are filtered at once, and after a pause of
 * 300 ms the list goes back to page 1 and reload() asks the server.
 */
export function searchTyped(pageState, text, { rows, selection, debounceKey, reload }) {
  pageState.search = String(text ?? '');
  if (rows) { filterRows(rows, pageState.search); selection.update(); }
  debounce(debounceKey, () => { pageState.page = 1; reload(); }, 300);
}

/**
 * Numbers a list's loads: begin() starts one and answers a check that stays
 * true only until the next load begins, so an answer to an older load draws
 * nothing.
 */
export function loadSequence() {
  let latest = 0;
  return {
    begin() {
      const mine = ++latest;
      return () => mine === latest;
    },
  };
}

/** A record's tags as "#tag" chips. */
export function tagChips(tags) {
  return (tags ?? []).map((tg) => el('span', { className: 'orv-badge orv-badge-blue', text: `#${tg.tag}` }));
}

/** Tag rows grouped by the record they belong to (`column` holds its id), in their order. */
export function tagsByRecord(tags, column) {
  const byRecord = new Map();
  for (const tg of tags) {
    const key = String(tg[column]);
    if (!byRecord.has(key)) byRecord.set(key, []);
    byRecord.get(key).push(tg);
  }
  return byRecord;
}

/**
 * The selected ids of a list. `bar()` makes the list's selection bar and ties
 * it to the list's rows: select-all checks the rows on screen (rows the
 * search hides are left as they are), and the bar shows the count, a mixed
 * select-all box when part of the shown rows is selected, and enables its
 * bulk actions only with a selection. Each row's box comes from checkbox().
 */
export function createSelection() {
  const ids = new Set();
  let shown = null;

  const shownBoxes = () => (shown?.rows.isConnected ? [...shown.rows.querySelectorAll('li:not([hidden]) [data-select]')] : []);

  function update() {
    if (!shown?.rows.isConnected) return;
    const visible = shownBoxes().map((box) => box.getAttribute('data-select'));
    shown.update(ids.size, visible.length, visible.filter((id) => ids.has(id)).length);
  }

  function toggle(id, checked) {
    const key = String(id);
    const on = checked ?? !ids.has(key);
    if (on) ids.add(key); else ids.delete(key);
    update();
  }

  function toggleAll(checked) {
    for (const box of shownBoxes()) {
      const id = box.getAttribute('data-select');
      if (checked) ids.add(id); else ids.delete(id);
      box.checked = !!checked;
    }
    update();
  }

  /** A row's check box (`label` for screen readers), checked while `id` is selected. */
  function checkbox(id, label) {
    const key = String(id);
    const box = el('input', { className: 'h-4 w-4 shrink-0 rounded border-slate-300', attrs: { type: 'checkbox', 'data-select': key, 'aria-label': label } });
    box.checked = ids.has(key);
    box.addEventListener('change', () => toggle(key, box.checked));
    return box;
  }

  function bar({ rows, idPrefix, actions }) {
    const made = selectionBar({ idPrefix, actions, onToggleAll: (checked) => toggleAll(checked) });
    shown = { rows, update: made.update };
    return made.bar;
  }

  return {
    ids: () => [...ids],
    clear: () => ids.clear(),
    toggle, toggleAll, update, checkbox, bar,
  };
}

/**
 * Asks before deleting the selected records, deletes them with remove(ids),
 * then clears the selection, says how many went (done(n)) and calls
 * onDeleted(); a failure is shown after failed().
 */
export async function confirmBulkDelete({ selection, remove, done, failed, onDeleted }) {
  const ids = selection.ids();
  if (!ids.length) return;
  const yes = await confirmModal(t('inv_confirm_deletion', 'Confirm Deletion'), t('inv_confirm_bulk_delete', 'Are you sure you want to delete the selected items?'),
    t('inv_yes_delete', 'Yes, Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await remove(ids);
    selection.clear();
    showToast(done(ids.length), 'success');
    onDeleted();
  } catch (err) {
    showToast(`${failed()} ${err?.message ?? err}`, 'error');
  }
}

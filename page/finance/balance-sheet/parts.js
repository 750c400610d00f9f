// What the owner's three balance-sheet registers (capital, assets, loans)
// share: the page frame with its figure cards, filter buttons with counts
// and a search that repaint the list only, entry cards, the history table,
// the form fields and batch table of the registration pages, and the reads
// raced against a time limit that fall back to the last loaded lists.
import { el, t, fmt, refreshIcons } from '../../shell/ui/index.js';
import { statCard, primaryButton, searchBox } from '../../shell/ui/list-parts.js';
import { state } from '../../shell/state.js';
import { amountOf } from './rules.js';

export const RACE_MS = 3500;
const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';

export { amountOf };

export const money = (n) => `${symbol()} ${fmt.number(Math.round(amountOf(n)))}`;

export function todayText() {
  return new Date().toLocaleDateString(state.lang === 'sw' ? 'sw-TZ' : 'en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
}

/** Today's date as YYYY-MM-DD in the device's calendar. */
export function localToday() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/**
 * The reads together, raced against RACE_MS: when the time runs out first,
 * `fallback()` answers (the last loaded lists) and the reads keep filling
 * the caches in the background.
 */
export async function raceReads(reads, fallback) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve(Promise.resolve().then(fallback)), RACE_MS); });
  try {
    return await Promise.race([Promise.all(reads), limit]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * True while `container` still shows `view` (its frame or its loader): a
 * read that ends after the owner opened a form must not draw over it.
 */
export function stillShowing(container, view) {
  return container.isConnected && container.firstElementChild?.getAttribute('data-view') === view;
}

/**
 * The owner's branches as read now (the repository falls back to its cache),
 * else the session's: a branch opened since sign-in is in the list.
 */
export async function branchesOfOwner(fetchAll) {
  const session = Array.isArray(state.branches) ? state.branches : [];
  try {
    const rows = await fetchAll(state.ownerId);
    return Array.isArray(rows) && rows.length ? rows : session;
  } catch { return session; }
}

export const branchName = (branches, id, none) => (id ? (branches.find((b) => String(b.id) === String(id))?.name ?? none) : none);

/**
 * The page: header with its buttons, figure cards, the register (search,
 * filters, cards) and the history. Answers the parts a view fills.
 */
export function registerFrame({ view, prefix, title, subtitle, buttons, listTitle, listNote, searchPlaceholder, search, onSearch, historyTitle, historyNote }) {
  const stats = el('div', { className: 'grid grid-cols-2 gap-3 lg:grid-cols-4', attrs: { id: `${prefix}Stats` } });
  const filters = el('div', { className: 'flex flex-wrap gap-2', attrs: { id: `${prefix}Filters`, role: 'group', 'aria-label': listTitle } });
  const list = el('div', { className: 'grid gap-3 md:grid-cols-2 xl:grid-cols-3', attrs: { id: `${prefix}List` } });
  const history = el('div', { className: 'overflow-x-auto', attrs: { id: `${prefix}History` } });
  const root = el('section', {
    className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': view, 'aria-labelledby': `${prefix}Heading` },
    children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: title, attrs: { id: `${prefix}Heading` } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: subtitle }),
        ] }),
        el('div', { className: 'flex flex-wrap gap-2', children: buttons.map((b, i) => (i === 0 ? primaryButton(b) : ghostButton(b))) }),
      ] }),
      stats,
      el('div', { className: 'orv-card space-y-4', children: [
        el('div', { className: 'flex flex-wrap items-center justify-between gap-3', children: [
          el('div', { children: [
            el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: listTitle }),
            listNote ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: listNote }) : null,
          ] }),
          searchBox({ id: `${prefix}Search`, value: search, placeholder: searchPlaceholder, label: searchPlaceholder, onInput: onSearch }),
        ] }),
        filters, list,
      ] }),
      el('div', { className: 'orv-card space-y-3', children: [
        el('div', { children: [
          el('h3', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: historyTitle }),
          historyNote ? el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: historyNote }) : null,
        ] }),
        history,
      ] }),
    ],
  });
  return { root, stats, filters, list, history };
}

export function ghostButton({ id, icon, text, onClick }) {
  const b = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', id }, text });
  if (icon) b.prepend(el('i', { attrs: { 'data-lucide': icon, class: 'w-4 h-4' } }));
  b.addEventListener('click', onClick);
  return b;
}

export function drawStats(box, cards) {
  box.replaceChildren(...cards.map((c) => statCard(c)));
}

/** Filter buttons "<label> (<n>)"; the active one is pressed. */
export function drawFilters(box, filters, active, onPick) {
  box.replaceChildren(...filters.map((f) => {
    const b = el('button', {
      className: `orv-btn orv-btn-sm ${f.value === active ? 'orv-btn-primary' : 'orv-btn-ghost'}`,
      attrs: { type: 'button', 'data-filter': f.value, 'aria-pressed': String(f.value === active) },
      text: `${f.label} (${f.count})`,
    });
    b.addEventListener('click', () => onPick(f.value));
    return b;
  }));
}

/** An entry card: badges, title, lines of text, figures and its actions. */
export function entryCard({ id, attr, badges = [], title, lines = [], figures = [], actions = [] }) {
  return el('article', {
    className: 'rounded-xl border border-slate-200 p-4 dark:border-slate-700 space-y-2', attrs: { [attr]: id },
    children: [
      el('div', { className: 'flex flex-wrap gap-2', children: badges.filter(Boolean).map((b) => el('span', { className: `orv-badge ${b.tone ?? 'orv-badge-slate'}`, text: b.text })) }),
      el('h4', { className: 'font-bold text-slate-900 dark:text-white break-words', text: title }),
      ...lines.filter(Boolean).map((line) => el('p', { className: 'text-xs text-slate-600 dark:text-slate-300 break-words', text: line })),
      el('dl', { className: 'grid grid-cols-2 gap-2 text-sm', children: figures.map((f) => el('div', { children: [
        el('dt', { className: 'text-xs text-slate-600 dark:text-slate-300', text: f.label }),
        el('dd', { className: 'font-semibold text-slate-900 dark:text-white', text: f.value, attrs: f.attr ? { [f.attr]: '' } : undefined }),
      ] })) }),
      el('div', { className: 'flex flex-wrap gap-2 pt-1', children: actions.map((a) => {
        const b = el('button', { className: `orv-btn orv-btn-sm ${a.tone === 'red' ? 'orv-btn-ghost text-red-600' : 'orv-btn-ghost'}`, attrs: { type: 'button', 'data-action': a.action, 'aria-label': `${a.text}: ${title}` }, text: a.text });
        b.addEventListener('click', a.onClick);
        return b;
      }) }),
    ],
  });
}

/** The list's cards, or the no-match line with its clear button. */
export function drawList(box, cards, { emptyText, clearText, onClear }) {
  if (cards.length) { box.replaceChildren(...cards); refreshIcons(box); return; }
  const clear = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', attrs: { type: 'button', 'data-clear-filter': '' }, text: clearText });
  clear.addEventListener('click', onClear);
  box.replaceChildren(el('div', { className: 'col-span-full space-y-2 py-6 text-center text-sm text-slate-600 dark:text-slate-300', attrs: { 'data-empty': '' }, children: [el('p', { text: emptyText }), clear] }));
}

/** A history table: columns [{ label, value(row) }], or the empty line. */
export function drawTable(box, columns, rows, emptyText, rowAttr) {
  if (!rows.length) {
    box.replaceChildren(el('p', { className: 'py-4 text-center text-sm text-slate-600 dark:text-slate-300', attrs: { 'data-empty': '' }, text: emptyText }));
    return;
  }
  box.replaceChildren(el('table', { className: 'w-full text-left text-sm', children: [
    el('thead', { children: [el('tr', { className: 'text-xs uppercase text-slate-600 dark:text-slate-300', children: columns.map((c) => el('th', { className: 'px-2 py-2', attrs: { scope: 'col' }, text: c.label })) })] }),
    el('tbody', { className: 'divide-y divide-slate-100 dark:divide-slate-800', children: rows.map((r) => el('tr', { attrs: rowAttr ? { [rowAttr]: String(r.id ?? '') } : undefined, children: columns.map((c) => el('td', { className: 'px-2 py-2 text-slate-800 dark:text-slate-100', text: String(c.value(r) ?? '') })) })) }),
  ] }));
}

// ---- forms ---------------------------------------------------------------------

let fieldSeq = 0;
/** A labelled control. kind: text | amount | date | select | textarea. */
export function formField({ id, label, kind = 'text', value = '', placeholder = '', options = [], required = false }) {
  const attrs = { id, name: id };
  let control;
  if (kind === 'select') {
    control = el('select', { className: 'orv-input', attrs });
    for (const o of options) {
      const opt = el('option', { text: o.label, attrs: { value: o.value } });
      if (String(o.value) === String(value ?? '')) opt.selected = true;
      control.append(opt);
    }
  } else if (kind === 'textarea') {
    control = el('textarea', { className: 'orv-input no-number-format', attrs: { ...attrs, rows: '2', placeholder } });
    control.value = value ?? '';
  } else {
    const type = kind === 'date' ? 'date' : 'text';
    control = el('input', {
      className: `orv-input ${kind === 'amount' ? 'number-format' : 'no-number-format'}`,
      attrs: { ...attrs, type, placeholder, autocomplete: 'off', inputmode: kind === 'amount' ? 'decimal' : undefined },
    });
    control.value = value === null || value === undefined ? '' : String(value);
  }
  if (required) control.setAttribute('aria-required', 'true');
  fieldSeq++;
  return el('div', { className: 'space-y-1', children: [
    el('label', { className: 'text-xs font-semibold text-slate-700 dark:text-slate-200', attrs: { for: id }, text: label }),
    control,
  ] });
}

/** The values of the controls inside `root`, by id. */
export function formValues(root, ids) {
  const out = {};
  for (const id of ids) out[id] = root.querySelector(`#${id}`)?.value ?? '';
  return out;
}

export function setValues(root, values) {
  for (const [id, v] of Object.entries(values)) {
    const c = root.querySelector(`#${id}`);
    if (c) c.value = v;
  }
}

/**
 * The batch table of a registration page: columns [{ label, value(entry) }],
 * a remove button per row and the footer line with its total, or the empty
 * line naming the add button.
 */
export function drawBatch(box, entries, { columns, footer, emptyText, addText, onRemove }) {
  if (!entries.length) {
    box.replaceChildren(el('p', { className: 'py-3 text-center text-sm text-slate-600 dark:text-slate-300', attrs: { 'data-empty': '' }, text: `${emptyText} "${addText}"` }));
    return;
  }
  box.replaceChildren(el('table', { className: 'w-full text-left text-sm', children: [
    el('thead', { children: [el('tr', { className: 'text-xs uppercase text-slate-600 dark:text-slate-300', children: [
      el('th', { className: 'px-2 py-1', attrs: { scope: 'col' }, text: '#' }),
      ...columns.map((c) => el('th', { className: 'px-2 py-1', attrs: { scope: 'col' }, text: c.label })),
      el('th', { className: 'px-2 py-1', attrs: { scope: 'col' }, text: t('actions', 'Actions') }),
    ] })] }),
    el('tbody', { attrs: { 'data-batch-rows': '' }, children: entries.map((entry, i) => {
      const remove = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost text-red-600', attrs: { type: 'button', 'data-batch-remove': String(i) }, text: t('remove', 'Remove') });
      remove.addEventListener('click', () => onRemove(i));
      return el('tr', { children: [
        el('td', { className: 'px-2 py-1', text: String(i + 1) }),
        ...columns.map((c) => el('td', { className: 'px-2 py-1', text: String(c.value(entry) ?? '') })),
        el('td', { className: 'px-2 py-1', children: [remove] }),
      ] });
    }) }),
    el('tfoot', { children: [el('tr', { children: [el('td', { className: 'px-2 py-2 font-semibold', attrs: { colspan: String(columns.length + 2) }, text: footer })] })] }),
  ] }));
}

/** A full-page form body: its heading, the fields grid and the parts after it. */
export function formPage({ id, fields, after = [] }) {
  return el('div', { className: 'mx-auto max-w-3xl space-y-4', attrs: { 'data-form': id }, children: [
    el('div', { className: 'orv-card grid gap-4 sm:grid-cols-2', children: fields }),
    ...after,
  ] });
}

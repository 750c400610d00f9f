// Calendar date picker with day, month and year views. The hidden input (id =
// the control's id) holds YYYY-MM-DD.
import { html, raw } from './dom.js';
import { iconHtml, refreshIcons } from './icons.js';

// The kit's own icon markup, trusted inside html``.
const icon = (name, className) => raw(iconHtml(name, className));
import { t } from './language.js';
import { formatReportDisplayDate, getLocalTodayDateString, dateLocale } from './format.js';
import { openDropdown, closeDropdown, isOpen, listOf, triggerOf, positionDropdown } from './dropdown.js';
import { registerControl, controlConfig } from './select.js';

// Month and weekday names in the interface language ("Januari", "Jpi" in
// Kiswahili), read from the browser's calendar data when the calendar is drawn.
const names = (options, count, dateOf) => Array.from({ length: count }, (_, i) => dateOf(i).toLocaleDateString(dateLocale(), { ...options, timeZone: 'UTC' }));
const MONTHS_OF = () => names({ month: 'long' }, 12, (i) => new Date(Date.UTC(2024, i, 15)));
const MONTHS_SHORT_OF = () => names({ month: 'short' }, 12, (i) => new Date(Date.UTC(2024, i, 15)));
// The grid's column heads are two or three letters, which the calendar data
// gives in English only; the week starts on Sunday, as the grid does.
const WEEKDAY_KEYS = [['cal_su', 'Su'], ['cal_mo', 'Mo'], ['cal_tu', 'Tu'], ['cal_we', 'We'], ['cal_th', 'Th'], ['cal_fr', 'Fr'], ['cal_sa', 'Sa']];
const WEEKDAYS_OF = () => WEEKDAY_KEYS.map(([key, english]) => t(key, english));

const pad = (n) => String(n).padStart(2, '0');
const ymd = (y, m, d) => `${y}-${pad(m + 1)}-${pad(d)}`;
const ISO_DAY = /^\d{4}-\d{2}-\d{2}$/;

export function renderPremiumDatePicker({ id, selectedValue, onChange, classes = '', placeholder = 'Select Date', required = false, min, max, name } = {}) {
  const value = selectedValue && ISO_DAY.test(String(selectedValue)) ? String(selectedValue) : '';
  if (onChange && typeof onChange !== 'function') console.warn(`[DatePicker] change handler of "${id}" ignored: pass a function`);
  registerControl(id, {
    kind: 'date',
    onChange: typeof onChange === 'function' ? onChange : null,
    placeholder,
    min: min && ISO_DAY.test(min) ? min : '',
    max: max && ISO_DAY.test(max) ? max : '',
    view: 'days',
    year: null,
    month: null,
    toggle: (controlId) => toggleCustomCalendarPicker(controlId),
  });
  const attrs = raw([
    min && ISO_DAY.test(min) ? ` min="${min}"` : '',
    max && ISO_DAY.test(max) ? ` max="${max}"` : '',
    required ? ' required' : '',
  ].join(''));
  return html`<div class="orv-select orv-datepicker ${classes}" data-orv-select="${id}">
    <button type="button" class="orv-select-trigger${value ? '' : ' orv-placeholder'}" id="trigger-${id}" data-dropdown-trigger="${id}" data-date-trigger="${id}" aria-haspopup="dialog" aria-expanded="false" aria-controls="list-${id}">
      ${icon('calendar', 'w-4 h-4 orv-muted-icon')}<span class="orv-select-label" id="label-${id}">${value ? formatReportDisplayDate(value) : placeholder}</span>${icon('chevron-down', 'w-4 h-4 orv-chevron')}
    </button>
    <input type="hidden" id="${id}" name="${name || id}" value="${value}"${attrs}>
    <div class="orv-dropdown-list orv-calendar hidden" id="list-${id}" data-dropdown-for="${id}" role="dialog" aria-label="${placeholder}" tabindex="-1"></div>
  </div>`.toString();
}

function cfgOf(id) {
  const cfg = controlConfig(id);
  return cfg && cfg.kind === 'date' ? cfg : null;
}

function limits(id) {
  const cfg = cfgOf(id);
  const input = document.getElementById(id);
  return {
    min: cfg?.min || input?.getAttribute('min') || '',
    max: cfg?.max || input?.getAttribute('max') || '',
  };
}

function outOfRange(date, { min, max }) {
  return (min && date < min) || (max && date > max);
}

/** Markup of the calendar for a month (days), a year's months, or the years. */
export function renderCalendarGridHtml(id, year, month, view = 'days') {
  const selected = document.getElementById(id)?.value || '';
  const today = getLocalTodayDateString();
  const range = limits(id);
  const nowYear = new Date().getFullYear();
  const cancel = html`<div class="orv-cal-foot"><button type="button" class="orv-btn orv-btn-ghost orv-btn-sm" data-cal-action="cancel" data-cal-for="${id}">${t('cancel', 'Cancel')}</button></div>`;

  if (view === 'years') {
    const chosenYear = selected ? Number(selected.slice(0, 4)) : year;
    const cells = [];
    for (let y = nowYear - 20; y <= nowYear + 20; y++) {
      cells.push(html`<button type="button" class="orv-cal-cell${y === chosenYear ? ' orv-cal-selected' : ''}${y === nowYear ? ' orv-cal-today' : ''}" data-cal-year="${y}" data-cal-for="${id}">${y}</button>`);
    }
    return html`<div class="orv-cal-head"><span class="orv-cal-title-static">Select Year</span></div>
      <div class="orv-cal-years" data-cal-scroll>${cells}</div>
      ${cancel}`.toString();
  }

  if (view === 'months') {
    const cells = MONTHS_SHORT_OF().map((m, i) => {
      const isSel = selected && Number(selected.slice(0, 4)) === year && Number(selected.slice(5, 7)) - 1 === i;
      return html`<button type="button" class="orv-cal-cell${isSel ? ' orv-cal-selected' : ''}" data-cal-month="${i}" data-cal-for="${id}">${m}</button>`;
    });
    return html`<div class="orv-cal-head"><span class="orv-cal-title-static">Select Month (${year})</span></div>
      <div class="orv-cal-months">${cells}</div>
      ${cancel}`.toString();
  }

  const first = new Date(year, month, 1);
  const lead = first.getDay();
  const daysIn = new Date(year, month + 1, 0).getDate();
  const prevDays = new Date(year, month, 0).getDate();
  const cells = [];
  for (let i = lead - 1; i >= 0; i--) {
    cells.push(html`<span class="orv-cal-day orv-cal-outside" aria-hidden="true">${prevDays - i}</span>`);
  }
  for (let d = 1; d <= daysIn; d++) {
    const date = ymd(year, month, d);
    const disabled = outOfRange(date, range);
    const cls = ['orv-cal-day'];
    if (date === selected) cls.push('orv-cal-selected');
    if (date === today) cls.push('orv-cal-today');
    const flags = raw(`${date === selected ? ' aria-pressed="true"' : ''}${disabled ? ' disabled aria-disabled="true"' : ''}`);
    cells.push(html`<button type="button" class="${cls.join(' ')}" data-cal-day="${date}" data-cal-for="${id}" aria-label="${MONTHS_OF()[month]} ${d}, ${year}"${flags} tabindex="-1">${d}</button>`);
  }
  const todayDisabled = raw(outOfRange(today, range) ? ' disabled' : '');
  return html`<div class="orv-cal-head">
      <button type="button" class="orv-cal-nav" data-cal-action="prev" data-cal-for="${id}" aria-label="Previous month">${icon('chevron-left', 'w-4 h-4')}</button>
      <button type="button" class="orv-cal-title" data-cal-action="years" data-cal-for="${id}">${MONTHS_OF()[month]} ${year}</button>
      <button type="button" class="orv-cal-nav" data-cal-action="next" data-cal-for="${id}" aria-label="Next month">${icon('chevron-right', 'w-4 h-4')}</button>
    </div>
    <div class="orv-cal-weekdays">${WEEKDAYS_OF().map((w) => html`<span>${w}</span>`)}</div>
    <div class="orv-cal-grid" role="grid">${cells}</div>
    <div class="orv-cal-foot">
      <button type="button" class="orv-btn orv-btn-ghost orv-btn-sm" data-cal-action="today" data-cal-for="${id}"${todayDisabled}>${t('today', 'Today')}</button>
      <button type="button" class="orv-btn orv-btn-primary orv-btn-sm" data-cal-action="done" data-cal-for="${id}">${t('done', 'Done')}</button>
    </div>`.toString();
}

function draw(id, focusDay) {
  const cfg = cfgOf(id);
  const list = listOf(id);
  if (!cfg || !list) return;
  list.innerHTML = renderCalendarGridHtml(id, cfg.year, cfg.month, cfg.view);
  refreshIcons(list);
  if (cfg.view === 'years') {
    const sel = list.querySelector('.orv-cal-selected') || list.querySelector('.orv-cal-today');
    const box = list.querySelector('[data-cal-scroll]');
    if (sel && box) box.scrollTop = sel.offsetTop - box.clientHeight / 2 + sel.offsetHeight / 2;
    sel?.focus({ preventScroll: true });
  } else if (cfg.view === 'months') {
    (list.querySelector('.orv-cal-selected') || list.querySelector('[data-cal-month]'))?.focus({ preventScroll: true });
  } else {
    const target = (focusDay && list.querySelector(`[data-cal-day="${focusDay}"]`)) || list.querySelector('.orv-cal-selected') || list.querySelector('.orv-cal-today') || list.querySelector('[data-cal-day]:not([disabled])');
    if (target) {
      target.tabIndex = 0;
      target.focus({ preventScroll: true });
    }
  }
  if (isOpen(id)) positionDropdown(id);
}

export function toggleCustomCalendarPicker(id) {
  if (isOpen(id)) {
    closeDropdown(id, { force: true, focusTrigger: true });
    return;
  }
  const cfg = cfgOf(id);
  if (!cfg) return;
  const value = document.getElementById(id)?.value || '';
  const now = new Date();
  cfg.year = now.getFullYear();
  cfg.month = now.getMonth();
  if (ISO_DAY.test(value)) {
    cfg.year = Number(value.slice(0, 4));
    const m = Number(value.slice(5, 7)) - 1;
    cfg.month = m >= 0 && m <= 11 ? m : now.getMonth();
  }
  cfg.view = 'days';
  openDropdown(id, { onOpen: () => draw(id) });
}

export function changeCalendarMonth(id, step) {
  const cfg = cfgOf(id);
  if (!cfg) return;
  let m = cfg.month + Number(step || 0);
  let y = cfg.year;
  while (m < 0) { m += 12; y -= 1; }
  while (m > 11) { m -= 12; y += 1; }
  cfg.month = m;
  cfg.year = y;
  cfg.view = 'days';
  draw(id);
}

export function setCalendarView(id, view) {
  const cfg = cfgOf(id);
  if (!cfg) return;
  cfg.view = ['days', 'months', 'years'].includes(view) ? view : 'days';
  draw(id);
}

export function selectCalendarYear(id, year) {
  const cfg = cfgOf(id);
  if (!cfg) return;
  cfg.year = Number(year);
  cfg.view = 'months';
  draw(id);
}

export function selectCalendarMonth(id, month) {
  const cfg = cfgOf(id);
  if (!cfg) return;
  cfg.month = Math.min(11, Math.max(0, Number(month)));
  cfg.view = 'days';
  draw(id);
}

export function selectCalendarDay(id, date) {
  if (!ISO_DAY.test(String(date))) return;
  const cfg = cfgOf(id);
  if (outOfRange(date, limits(id))) return;
  const input = document.getElementById(id);
  if (input) input.value = date;
  if (cfg?.onChange) {
    try { cfg.onChange(date, id); } catch (err) { console.error(`[DatePicker] change handler of "${id}" failed`, err); }
  }
  input?.dispatchEvent(new Event('change', { bubbles: true }));
  const label = document.getElementById(`label-${id}`);
  if (label) label.textContent = formatReportDisplayDate(date);
  triggerOf(id)?.classList.remove('orv-placeholder');
  closeDropdown(id, { force: true, focusTrigger: true });
}

function shiftDay(date, days) {
  const d = new Date(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)) + days);
  return ymd(d.getFullYear(), d.getMonth(), d.getDate());
}

function onCalendarKey(event) {
  const list = event.target.closest?.('.orv-calendar');
  const triggerId = event.target.closest?.('[data-date-trigger]')?.getAttribute('data-date-trigger');
  if (triggerId) {
    if (['ArrowDown', 'Enter', ' '].includes(event.key) && !isOpen(triggerId)) {
      event.preventDefault();
      toggleCustomCalendarPicker(triggerId);
    }
    return;
  }
  if (!list) return;
  const id = list.getAttribute('data-dropdown-for');
  const cfg = cfgOf(id);
  if (!cfg) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    if (cfg.view !== 'days') setCalendarView(id, 'days');
    else closeDropdown(id, { force: true, focusTrigger: true });
    return;
  }
  const day = event.target.getAttribute?.('data-cal-day');
  if (!day || cfg.view !== 'days') return;
  const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
  if (!(event.key in moves)) return;
  event.preventDefault();
  const next = shiftDay(day, moves[event.key]);
  const y = Number(next.slice(0, 4));
  const m = Number(next.slice(5, 7)) - 1;
  if (y !== cfg.year || m !== cfg.month) {
    cfg.year = y;
    cfg.month = m;
  }
  draw(id, next);
}

let wired = false;
export function initDatePickers() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  document.addEventListener('click', (event) => {
    const trig = event.target.closest?.('[data-date-trigger]');
    if (trig) {
      event.preventDefault();
      toggleCustomCalendarPicker(trig.getAttribute('data-date-trigger'));
      return;
    }
    const node = event.target.closest?.('[data-cal-for]');
    if (!node || node.disabled) return;
    const id = node.getAttribute('data-cal-for');
    event.preventDefault();
    if (node.hasAttribute('data-cal-day')) return selectCalendarDay(id, node.getAttribute('data-cal-day'));
    if (node.hasAttribute('data-cal-year')) return selectCalendarYear(id, node.getAttribute('data-cal-year'));
    if (node.hasAttribute('data-cal-month')) return selectCalendarMonth(id, node.getAttribute('data-cal-month'));
    switch (node.getAttribute('data-cal-action')) {
      case 'prev': return changeCalendarMonth(id, -1);
      case 'next': return changeCalendarMonth(id, 1);
      case 'years': return setCalendarView(id, 'years');
      case 'cancel': return setCalendarView(id, 'days');
      case 'today': return selectCalendarDay(id, getLocalTodayDateString());
      case 'done': return closeDropdown(id, { force: true, focusTrigger: true });
      default:
    }
  });
  document.addEventListener('keydown', onCalendarKey, true);
}

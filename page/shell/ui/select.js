// Searchable single and multiple selects and the time select. Each renders a
// trigger, a hidden input (id = the control's id) that forms read, and a list
// "list-<id>". Option labels are data and always escaped; change handlers are
// functions kept here, never code in the markup.
import { html, raw } from './dom.js';
import { iconHtml, refreshIcons } from './icons.js';
import { t } from './language.js';
import { openDropdown, closeDropdown, isOpen, listOf, triggerOf, positionDropdown, initDropdownClosing } from './dropdown.js';

// The kit's own icon markup, trusted inside html``.
const icon = (name, className) => raw(iconHtml(name, className));

const controls = new Map(); // id -> {kind, options, onChange, placeholder, searchable}

export function controlConfig(id) {
  return controls.get(id);
}

export function registerControl(id, config) {
  controls.set(id, config);
}

function normaliseOptions(options) {
  return (Array.isArray(options) ? options : []).map((o) =>
    o && typeof o === 'object'
      ? { value: o.value === undefined || o.value === null ? '' : String(o.value), label: o.label === undefined || o.label === null ? String(o.value ?? '') : String(o.label), icon: o.icon || '', subtitle: o.subtitle ? String(o.subtitle) : '' }
      : { value: String(o), label: String(o), icon: '', subtitle: '' },
  );
}

function handlerOf(onChange, id) {
  if (typeof onChange === 'function') return onChange;
  if (onChange) console.warn(`[Select] change handler of "${id}" ignored: pass a function`);
  return null;
}

function optionHtml(id, opt, { selected, multi }) {
  const check = multi ? html`<span class="orv-option-check" aria-hidden="true">${icon('check', 'w-3.5 h-3.5')}</span>` : '';
  const mark = opt.icon ? icon(opt.icon, 'w-4 h-4 orv-option-icon') : '';
  const sub = opt.subtitle ? html`<span class="orv-option-sub">${opt.subtitle}</span>` : '';
  const search = `${opt.label} ${multi ? opt.subtitle : ''}`.toLowerCase();
  return html`<button type="button" role="option" tabindex="-1" class="orv-option${selected ? ' orv-option-selected' : ''}" aria-selected="${selected}"
    data-option-for="${id}" data-value="${opt.value}" data-label="${opt.label}" data-search-text="${search}">
    ${check}${mark}<span class="orv-option-text"><span class="orv-option-label">${opt.label}</span>${sub}</span></button>`;
}

function listHtml(id, options, { searchable, multi, selectedSet, openUp = false, openDown = false }) {
  const search = searchable
    ? html`<div class="orv-dropdown-search">${icon('search', 'w-4 h-4')}<input type="text" class="no-number-format" data-dropdown-search="${id}" placeholder="${t('search', 'Search')}..." aria-label="${t('search', 'Search')}" autocomplete="off"></div>`
    : '';
  const items = options.map((o) => optionHtml(id, o, { selected: selectedSet.has(o.value), multi }));
  const flags = raw(`${multi ? ' aria-multiselectable="true"' : ''}${openUp ? ' data-open-up' : ''}${openDown ? ' data-open-down' : ''}`);
  return html`<div class="orv-dropdown-list hidden" id="list-${id}" data-dropdown-for="${id}" role="listbox"${flags} tabindex="-1">
    ${search}
    <div class="orv-dropdown-options" data-dropdown-scroll>${items}</div>
    <div class="orv-dropdown-empty hidden">${t('no_matches', 'No matches')}</div>
  </div>`;
}

export function renderPremiumSelect({ id, options = [], selectedValue, placeholder = 'Select an option...', classes = '', searchable = true, onChange, openUp = false, openDown = false, name } = {}) {
  const opts = normaliseOptions(options);
  const sel = selectedValue === undefined || selectedValue === null ? '' : String(selectedValue);
  const chosen = opts.find((o) => o.value === sel && sel !== '');
  controls.set(id, { kind: 'single', options: opts, onChange: handlerOf(onChange, id), placeholder, searchable });
  const label = chosen ? chosen.label : placeholder;
  const list = listHtml(id, opts, { searchable, multi: false, selectedSet: new Set(chosen ? [sel] : []), openUp, openDown });
  return html`<div class="orv-select ${classes}" data-orv-select="${id}">
    <button type="button" class="orv-select-trigger${chosen ? '' : ' orv-placeholder'}" id="trigger-${id}" data-dropdown-trigger="${id}" aria-haspopup="listbox" aria-expanded="false" aria-controls="list-${id}">
      ${chosen?.icon ? icon(chosen.icon, 'w-4 h-4') : ''}<span class="orv-select-label" id="label-${id}">${label}</span>${icon('chevron-down', 'w-4 h-4 orv-chevron')}
    </button>
    <input type="hidden" id="${id}" name="${name || id}" value="${chosen ? sel : ''}">
    ${list}
  </div>`.toString();
}

export function renderPremiumMultiSelect({ id, options = [], selectedValues = [], placeholder = 'Select staff/personnel...', classes = '', searchable = true, onChange, name } = {}) {
  const opts = normaliseOptions(options);
  const chosen = (Array.isArray(selectedValues) ? selectedValues : String(selectedValues || '').split(',')).map((v) => String(v).trim()).filter(Boolean);
  controls.set(id, { kind: 'multi', options: opts, onChange: handlerOf(onChange, id), placeholder, searchable });
  const shown = chosen.length ? chosen.map((v) => opts.find((o) => o.value === v)?.label ?? v).join(', ') : placeholder;
  return html`<div class="orv-select orv-multiselect ${classes}" data-orv-select="${id}">
    <button type="button" class="orv-select-trigger${chosen.length ? '' : ' orv-placeholder'}" id="trigger-${id}" data-dropdown-trigger="${id}" aria-haspopup="listbox" aria-expanded="false" aria-controls="list-${id}">
      <span class="orv-select-label" id="label-${id}">${shown}</span>${icon('chevron-down', 'w-4 h-4 orv-chevron')}
    </button>
    <input type="hidden" id="${id}" name="${name || id}" value="${chosen.join(', ')}">
    ${listHtml(id, opts, { searchable, multi: true, selectedSet: new Set(chosen) })}
  </div>`.toString();
}

/** Options of the time select: HH:MM values with 12-hour labels. */
export function timeOptions({ interval = 15, startHour = 6, endHour = 23 } = {}) {
  const step = Math.max(1, Math.floor(Number(interval) || 15));
  const out = [];
  for (let h = Number(startHour); h <= Number(endHour); h++) {
    for (let m = 0; m < 60; m += step) {
      const value = `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}`;
      const h12 = h % 12 === 0 ? 12 : h % 12;
      out.push({ value, label: `${h12}:${String(m).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}` });
    }
  }
  return out;
}

export function renderPremiumTimeSelect({ id, selectedValue, interval = 15, classes = '', placeholder = 'Select time', startHour = 6, endHour = 23, onChange } = {}) {
  return renderPremiumSelect({ id, options: timeOptions({ interval, startHour, endHour }), selectedValue, placeholder, classes, searchable: true, onChange });
}

// ---- choosing --------------------------------------------------------------------

function hiddenInput(id) {
  return document.getElementById(id);
}

function optionNodes(id) {
  const list = listOf(id);
  return list ? [...list.querySelectorAll('[role="option"]')] : [];
}

function setLabel(id, text, isPlaceholder) {
  const label = document.getElementById(`label-${id}`);
  if (label) label.textContent = text;
  triggerOf(id)?.classList.toggle('orv-placeholder', !!isPlaceholder);
}

function runHandler(id, value) {
  const fn = controls.get(id)?.onChange;
  if (!fn) return;
  try {
    fn(value, id);
  } catch (err) {
    console.error(`[Select] change handler of "${id}" failed`, err);
  }
}


export function selectPremiumOption(id, value, label) {
  const input = hiddenInput(id);
  const v = value === undefined || value === null ? '' : String(value);
  const cfg = controls.get(id);
  const text = label ?? cfg?.options.find((o) => o.value === v)?.label ?? v;
  if (input) {
    input.value = v;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }
  runHandler(id, v);
  setLabel(id, text || cfg?.placeholder || '', !v);
  for (const node of optionNodes(id)) {
    const on = node.getAttribute('data-value') === v;
    node.classList.toggle('orv-option-selected', on);
    node.setAttribute('aria-selected', String(on));
  }
  closeDropdown(id, { force: true, focusTrigger: true });
}

export function togglePremiumMultiSelectOption(id, value) {
  const input = hiddenInput(id);
  if (!input) return;
  const v = String(value);
  const cfg = controls.get(id);
  const values = input.value ? input.value.split(',').map((s) => s.trim()).filter(Boolean) : [];
  const at = values.indexOf(v);
  if (at === -1) values.push(v);
  else values.splice(at, 1);
  input.value = values.join(', ');
  input.dispatchEvent(new Event('change', { bubbles: true }));
  runHandler(id, values.slice());
  const labels = values.map((x) => cfg?.options.find((o) => o.value === x)?.label ?? x);
  setLabel(id, values.length ? labels.join(', ') : cfg?.placeholder || '', !values.length);
  for (const node of optionNodes(id)) {
    const on = values.includes(node.getAttribute('data-value'));
    node.classList.toggle('orv-option-selected', on);
    node.setAttribute('aria-selected', String(on));
  }
  if (id === 'shiftStaff') {
    const count = document.getElementById('shiftStaffCount');
    if (count) count.value = String(Math.max(1, values.length));
  }
}

/** Replaces the options of a rendered select (keeps it open if it was). */
export function updatePremiumSelectOptions(id, options, selectedValue) {
  const cfg = controls.get(id);
  if (!cfg) return;
  cfg.options = normaliseOptions(options);
  const input = hiddenInput(id);
  const multi = cfg.kind === 'multi';
  let selectedSet;
  if (multi) {
    const vals = selectedValue !== undefined ? (Array.isArray(selectedValue) ? selectedValue.map(String) : String(selectedValue || '').split(',').map((s) => s.trim()).filter(Boolean)) : (input?.value || '').split(',').map((s) => s.trim()).filter(Boolean);
    selectedSet = new Set(vals.filter((v) => cfg.options.some((o) => o.value === v)));
  } else {
    const v = selectedValue !== undefined && selectedValue !== null ? String(selectedValue) : input?.value || '';
    selectedSet = new Set(cfg.options.some((o) => o.value === v) && v !== '' ? [v] : []);
  }
  const list = listOf(id);
  const scroll = list?.querySelector('[data-dropdown-scroll]');
  if (scroll) scroll.innerHTML = cfg.options.map((o) => optionHtml(id, o, { selected: selectedSet.has(o.value), multi })).join('');
  const values = [...selectedSet];
  if (input) input.value = values.join(', ');
  const labels = values.map((x) => cfg.options.find((o) => o.value === x)?.label ?? x);
  setLabel(id, values.length ? labels.join(', ') : cfg.placeholder, !values.length);
  if (list) {
    refreshIcons(list);
    const q = list.querySelector('[data-dropdown-search]')?.value || '';
    if (q) filterPremiumDropdown(id, q);
  }
}

export function filterPremiumDropdown(id, query) {
  const q = String(query ?? '').trim().toLowerCase();
  const list = listOf(id);
  if (!list) return;
  let shown = 0;
  for (const node of list.querySelectorAll('[role="option"]')) {
    const hay = node.getAttribute('data-search-text') || '';
    const match = !q || hay.includes(q);
    node.classList.toggle('hidden', !match);
    if (match) shown++;
  }
  list.querySelector('.orv-dropdown-empty')?.classList.toggle('hidden', shown > 0);
  setActiveOption(id, visibleOptions(id)[0] || null);
}

function visibleOptions(id) {
  return optionNodes(id).filter((n) => !n.classList.contains('hidden'));
}

function setActiveOption(id, node) {
  const list = listOf(id);
  if (!list) return;
  list.querySelectorAll('.orv-option-active').forEach((n) => n.classList.remove('orv-option-active'));
  const search = list.querySelector('[data-dropdown-search]');
  if (!node) {
    search?.removeAttribute('aria-activedescendant');
    return;
  }
  node.classList.add('orv-option-active');
  if (!node.id) node.id = `opt-${id}-${Math.random().toString(36).slice(2, 8)}`;
  search?.setAttribute('aria-activedescendant', node.id);
  // Scroll only the list itself: scrollIntoView would also scroll the page,
  // and a page scroll closes open lists.
  const box = node.closest('[data-dropdown-scroll]');
  if (box) {
    const top = node.offsetTop - box.offsetTop;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (top + node.offsetHeight > box.scrollTop + box.clientHeight) box.scrollTop = top + node.offsetHeight - box.clientHeight;
  }
}

export function togglePremiumDropdown(id) {
  if (isOpen(id)) {
    closeDropdown(id, { force: true });
    return;
  }
  const cfg = controls.get(id);
  if (cfg?.kind === 'date' && typeof cfg.toggle === 'function') {
    cfg.toggle(id);
    return;
  }
  openDropdown(id, {
    onOpen: (list) => {
      refreshIcons(list);
      const selected = list.querySelector('.orv-option-selected:not(.hidden)') || visibleOptions(id)[0];
      setActiveOption(id, selected || null);
      if (!list.querySelector('[data-dropdown-search]')) setTimeout(() => { if (isOpen(id)) list.focus({ preventScroll: true }); }, 30);
    },
  });
}

export function closePremiumDropdown(id) {
  closeDropdown(id);
}

function chooseNode(id, node) {
  const cfg = controls.get(id);
  const value = node.getAttribute('data-value');
  if (cfg?.kind === 'multi') togglePremiumMultiSelectOption(id, value);
  else selectPremiumOption(id, value, node.getAttribute('data-label'));
}

function onKeyDown(event) {
  const target = event.target;
  const triggerId = target.closest?.('[data-dropdown-trigger]')?.getAttribute('data-dropdown-trigger');
  let list = target.closest?.('.orv-dropdown-list');
  if (triggerId && controls.get(triggerId)?.kind !== 'date') {
    if (!isOpen(triggerId)) {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(event.key)) {
        event.preventDefault();
        togglePremiumDropdown(triggerId);
      }
      return;
    }
    // Open list, focus still on the trigger: keys act on the list, and typing
    // goes to its search field.
    list = listOf(triggerId);
    const search = list?.querySelector('[data-dropdown-search]');
    if (search && event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
      search.focus({ preventScroll: true });
      return;
    }
    if (event.key === ' ') {
      event.preventDefault();
      return;
    }
  }
  const id = list?.getAttribute('data-dropdown-for');
  if (!id || !controls.has(id) || controls.get(id).kind === 'date') return;
  const items = visibleOptions(id);
  const active = list.querySelector('.orv-option-active:not(.hidden)');
  const at = active ? items.indexOf(active) : -1;
  switch (event.key) {
    case 'ArrowDown':
      event.preventDefault();
      setActiveOption(id, items[Math.min(items.length - 1, at + 1)] || null);
      break;
    case 'ArrowUp':
      event.preventDefault();
      setActiveOption(id, items[Math.max(0, at - 1)] || null);
      break;
    case 'Home':
    case 'End':
      if (target.matches('[data-dropdown-search]')) break;
      event.preventDefault();
      setActiveOption(id, event.key === 'Home' ? items[0] : items[items.length - 1]);
      break;
    case 'Enter':
      event.preventDefault();
      if (active) chooseNode(id, active);
      break;
    case 'Escape':
      event.preventDefault();
      event.stopPropagation();
      closeDropdown(id, { force: true, focusTrigger: true });
      break;
    case 'Tab':
      closeDropdown(id, { force: true, focusTrigger: true });
      break;
    default:
  }
}

let wired = false;
export function initSelects() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  initDropdownClosing();
  document.addEventListener('click', (event) => {
    const trig = event.target.closest?.('[data-dropdown-trigger]');
    if (trig) {
      const id = trig.getAttribute('data-dropdown-trigger');
      if (controls.get(id)?.kind === 'date') return;
      event.preventDefault();
      togglePremiumDropdown(id);
      return;
    }
    const opt = event.target.closest?.('[data-option-for]');
    if (opt) {
      event.preventDefault();
      chooseNode(opt.getAttribute('data-option-for'), opt);
    }
  });
  document.addEventListener('input', (event) => {
    const id = event.target.getAttribute?.('data-dropdown-search');
    if (id && controls.get(id)?.kind !== 'date') {
      filterPremiumDropdown(id, event.target.value);
      positionDropdown(id);
    }
  });
  document.addEventListener('keydown', onKeyDown, true);
}

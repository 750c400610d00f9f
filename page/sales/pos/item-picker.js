// The item choice of the sale form: a text field that filters the branch's
// items as the seller types, with a short list of matches under it. A
// native <select> cannot hold a branch's items: ten thousand options cost
// Chromium seconds to parse and lay out, while this list draws at most
// MAX_SHOWN rows whatever the branch holds.
import { el } from '../../shell/ui/dom.js';
import { fmt } from '../../shell/ui/format.js';
import { t } from '../../shell/ui/language.js';
import { isService, retailPriceOf, servicePriceOf } from './price-map.js';

export const MAX_SHOWN = 50;

/** What an item's entry says: "<name> (Service) - <price>" or "<name> (<n> in stock | Out of stock) - <price>". */
export function itemLabel(item) {
  const name = String(item?.name ?? '').trim() || 'Item';
  if (isService(item)) return `${name} (${t('inv_service', 'Service')}) - ${fmt.currency(servicePriceOf(item))}`;
  const qty = Number(item?.quantity) || 0;
  const stock = qty > 0 ? t('pos_in_stock', '{count} in stock', { count: qty }) : t('pos_out_of_stock', 'Out of stock');
  return `${name} (${stock}) - ${fmt.currency(retailPriceOf(item))}`;
}

export const isChoosable = (item) => isService(item) || (Number(item?.quantity) || 0) > 0;

// The lower-cased "name sku" of every item, made once per item list.
const haystacks = new WeakMap();
function haystackOf(items) {
  let h = haystacks.get(items);
  if (!h) {
    h = items.map((i) => `${String(i?.name ?? '')} ${String(i?.sku ?? '')}`.toLowerCase());
    haystacks.set(items, h);
  }
  return h;
}

/** The first `limit` items whose name or SKU contains the text (all items for no text), in list order. */
export function matchingItems(items, text, limit = MAX_SHOWN) {
  const needle = String(text ?? '').trim().toLowerCase();
  if (!needle) return items.slice(0, limit);
  const hay = haystackOf(items);
  const out = [];
  for (let i = 0; i < items.length && out.length < limit; i++) if (hay[i].includes(needle)) out.push(items[i]);
  return out;
}

/**
 * Wires a combobox `input` and its `list` (role listbox) over `getItems()`.
 * onChoose(item | null) runs when the choice changes. Returns
 * { value(), choose(id), clear(), redraw() }.
 */
export function createItemPicker({ input, list, getItems, onChoose = () => {}, emptyText = t('pos_no_items', 'No items available') }) {
  let chosen = null;
  let shown = [];
  let active = -1;
  let closeTimer = null;

  const open = (on) => {
    clearTimeout(closeTimer);
    list.classList.toggle('hidden', !on);
    input.setAttribute('aria-expanded', String(on));
    if (!on) input.removeAttribute('aria-activedescendant');
  };
  const optionId = (i) => `${list.id}-opt-${i}`;
  function draw(text) {
    const items = getItems();
    shown = matchingItems(items, text);
    active = -1;
    if (!shown.length) {
      list.replaceChildren(el('li', { className: 'px-3 py-2 text-sm text-slate-600', text: items.length ? t('pos_no_matching_items', 'No matching items') : emptyText }));
    } else {
      list.replaceChildren(...shown.map((item, i) => el('li', {
        className: `px-3 py-2 text-sm ${isChoosable(item) ? 'cursor-pointer hover:bg-slate-100 dark:hover:bg-slate-700' : 'text-slate-500'}`,
        text: itemLabel(item),
        attrs: {
          role: 'option', id: optionId(i), 'data-item-id': String(item.id),
          'aria-selected': String(chosen != null && String(chosen.id) === String(item.id)),
          'aria-disabled': isChoosable(item) ? null : 'true',
        },
      })));
    }
    open(true);
  }
  function setActive(i) {
    const nodes = list.querySelectorAll('[role="option"]');
    if (!nodes.length) return;
    active = (i + nodes.length) % nodes.length;
    nodes.forEach((n, k) => n.classList.toggle('bg-slate-100', k === active));
    input.setAttribute('aria-activedescendant', optionId(active));
    nodes[active].scrollIntoView?.({ block: 'nearest' });
  }
  function pick(item) {
    if (item && !isChoosable(item)) return;
    chosen = item ?? null;
    input.value = chosen ? String(chosen.name ?? '') : '';
    open(false);
    onChoose(chosen);
  }

  input.addEventListener('focus', () => draw(chosen ? '' : input.value));
  input.addEventListener('input', () => {
    if (chosen) { chosen = null; onChoose(null); }
    draw(input.value);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (list.classList.contains('hidden')) draw(input.value);
      setActive(active + (e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'Enter' && !list.classList.contains('hidden') && active >= 0) {
      e.preventDefault();
      e.stopPropagation();
      pick(shown[active]);
    } else if (e.key === 'Escape' && !list.classList.contains('hidden')) {
      e.preventDefault();
      e.stopPropagation();
      open(false);
    }
  });
  input.addEventListener('blur', () => { closeTimer = setTimeout(() => open(false), 200); });
  // mousedown keeps the focus in the field, so the choice is not lost to blur.
  list.addEventListener('mousedown', (e) => e.preventDefault());
  list.addEventListener('click', (e) => {
    const node = e.target.closest?.('[role="option"]');
    if (!node) return;
    pick(shown.find((i) => String(i.id) === node.dataset.itemId));
  });

  return {
    value: () => (chosen ? String(chosen.id) : ''),
    /** Chooses an item (or the item of an id) as if the seller had picked it. */
    choose(itemOrId) {
      const item = itemOrId && typeof itemOrId === 'object' ? itemOrId
        : getItems().find((i) => String(i.id) === String(itemOrId)) ?? null;
      chosen = item;
      input.value = item ? String(item.name ?? '') : '';
      open(false);
      onChoose(chosen);
      return item;
    },
    clear() { chosen = null; input.value = ''; open(false); },
    redraw() { if (!list.classList.contains('hidden')) draw(input.value); },
  };
}

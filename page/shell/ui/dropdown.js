// Shared behaviour of the kit's dropdown lists (selects, multi-selects, the
// date picker): placement next to the trigger, opening one at a time,
// closing on outside presses and page scrolls.

export const WIDE_SCREEN = 1024;
const EDGE = 12;
const GAP = 6;

/**
 * Where a list goes. Pure: takes the trigger's rectangle and the room, and
 * returns left, width, direction, the fixed top or bottom and the height of
 * the scrolling part.
 */
export function computeDropdownPlacement({
  trigger, // {top, bottom, left, width}
  viewportWidth,
  viewportHeight,
  scrollBox = null, // {top, bottom} of the nearest scrolling ancestor
  minWidth = 0,
  forceUp = false,
  forceDown = false,
  searchBarHeight = 0,
}) {
  let roomBelow = viewportHeight - trigger.bottom - EDGE;
  let roomAbove = trigger.top - EDGE;
  if (scrollBox) {
    const insideBelow = scrollBox.bottom - trigger.bottom;
    const insideAbove = trigger.top - scrollBox.top;
    if (insideBelow > 80) roomBelow = Math.min(roomBelow, insideBelow);
    if (insideAbove > 80) roomAbove = Math.min(roomAbove, insideAbove);
  }
  const width = Math.max(trigger.width, minWidth);
  let left = Math.min(trigger.left, viewportWidth - EDGE - width);
  left = Math.max(EDGE, left);

  const up = forceUp || (!forceDown && roomBelow < 250 && roomAbove > roomBelow);
  const room = up ? roomAbove : roomBelow;
  let listHeight = Math.max(room - 8, 120) - (searchBarHeight || 45);
  listHeight = Math.min(320, Math.max(70, listHeight));

  const placement = { left, width, up, listHeight };
  if (up) placement.bottom = viewportHeight - trigger.top + GAP;
  else placement.top = trigger.bottom + GAP;
  return placement;
}

function scrollingAncestor(node) {
  for (let p = node?.parentElement; p && p !== document.body; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (/(auto|scroll)/.test(style.overflowY) && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

const homes = new Map(); // id -> {parent, next}
let openId = null;
let openedAt = 0;

export function listOf(id) {
  return document.getElementById(`list-${id}`);
}

export function triggerOf(id) {
  return document.getElementById(`trigger-${id}`);
}

export function positionDropdown(id) {
  const list = listOf(id);
  const trigger = triggerOf(id);
  if (!list || !trigger) return;
  const rect = trigger.getBoundingClientRect();
  const sbox = scrollingAncestor(trigger)?.getBoundingClientRect() || null;
  const search = list.querySelector('.orv-dropdown-search');
  const scrollPart = list.querySelector('[data-dropdown-scroll]');
  const minWidth = list.classList.contains('orv-calendar') ? 280 : 0;
  const placement = computeDropdownPlacement({
    trigger: { top: rect.top, bottom: rect.bottom, left: rect.left, width: rect.width },
    viewportWidth: window.innerWidth,
    viewportHeight: window.innerHeight,
    scrollBox: sbox ? { top: sbox.top, bottom: sbox.bottom } : null,
    minWidth,
    forceUp: list.hasAttribute('data-open-up'),
    forceDown: list.hasAttribute('data-open-down'),
    searchBarHeight: search ? search.offsetHeight || 45 : 0,
  });
  Object.assign(list.style, {
    position: 'fixed',
    left: `${placement.left}px`,
    width: `${placement.width}px`,
    top: placement.up ? 'auto' : `${placement.top}px`,
    bottom: placement.up ? `${placement.bottom}px` : 'auto',
    maxHeight: placement.up ? `${Math.max(0, rect.top - GAP - 8)}px` : '',
  });
  list.classList.toggle('orv-open-up', placement.up);
  if (scrollPart && !list.classList.contains('orv-calendar')) scrollPart.style.maxHeight = `${placement.listHeight}px`;
}

export function isOpen(id) {
  return openId === id && listOf(id)?.classList.contains('orv-open');
}

/** Opens the list of a control; every other list closes first. */
export function openDropdown(id, { onOpen } = {}) {
  if (openId && openId !== id) closeDropdown(openId, { force: true });
  const list = listOf(id);
  const trigger = triggerOf(id);
  if (!list || !trigger) return false;
  if (!homes.has(id) || !homes.get(id).parent.isConnected) homes.set(id, { parent: list.parentElement });
  document.body.appendChild(list);
  list.classList.remove('hidden');
  list.classList.add('orv-open');
  trigger.setAttribute('aria-expanded', 'true');
  openId = id;
  openedAt = Date.now();
  onOpen?.(list);
  positionDropdown(id);
  const search = list.querySelector('[data-dropdown-search]');
  if (search) setTimeout(() => { if (isOpen(id)) search.focus({ preventScroll: true }); }, 80);
  return true;
}

export function closeDropdown(id, { force = false, focusTrigger = false } = {}) {
  const list = listOf(id);
  if (!list) {
    if (openId === id) openId = null;
    return;
  }
  const search = list.querySelector('[data-dropdown-search]');
  if (!force && window.innerWidth < WIDE_SCREEN && search && document.activeElement === search) return;
  const hadFocus = list.contains(document.activeElement);
  list.classList.add('hidden');
  list.classList.remove('orv-open', 'orv-open-up');
  if (search && search.value) {
    search.value = '';
    search.dispatchEvent(new Event('input', { bubbles: true }));
  }
  const home = homes.get(id)?.parent;
  if (home && home.isConnected) home.appendChild(list);
  else if (!triggerOf(id)) list.remove();
  const trigger = triggerOf(id);
  trigger?.setAttribute('aria-expanded', 'false');
  if (openId === id) openId = null;
  if ((focusTrigger || hadFocus) && trigger) trigger.focus({ preventScroll: true });
}

export function closeAllDropdowns() {
  if (openId) closeDropdown(openId, { force: true });
  document.querySelectorAll('.orv-dropdown-list.orv-open').forEach((l) => {
    const id = l.getAttribute('data-dropdown-for');
    if (id) closeDropdown(id, { force: true });
  });
}

let wired = false;
export function initDropdownClosing() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  const outside = (event) => {
    if (!openId) return;
    const t = event.target;
    if (t.closest?.('.orv-dropdown-list') || t.closest?.('[data-dropdown-trigger]')) return;
    closeDropdown(openId, { force: true });
  };
  document.addEventListener('mousedown', outside, true);
  document.addEventListener('touchstart', outside, { capture: true, passive: true });
  window.addEventListener('scroll', (event) => {
    if (!openId) return;
    const list = listOf(openId);
    if (!list) return;
    if (event.target instanceof Node && list.contains(event.target)) return;
    // Small screens, the moment of opening (focusing can nudge scroll
    // positions) and a list being typed in keep the list open: it follows its
    // trigger instead.
    if (window.innerWidth < WIDE_SCREEN || Date.now() - openedAt < 250 || list.contains(document.activeElement)) {
      positionDropdown(openId);
      return;
    }
    closeDropdown(openId, { force: true });
  }, true);
  window.addEventListener('resize', () => { if (openId) positionDropdown(openId); });
}

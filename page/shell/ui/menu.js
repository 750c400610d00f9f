// A menu opened by a button (the header's ⋮ menu and any like it): the
// button says whether the menu is open, the arrow keys, Home and End move
// between the items, Escape closes it and gives focus back to the button,
// and choosing an item closes it first.

const ITEM = '[role="menuitem"]';

function itemsOf(menu) {
  return [...menu.querySelectorAll(ITEM)].filter((n) => !n.disabled && n.getClientRects().length > 0);
}

/** Gives a button and its menu their roles; safe to call more than once. */
export function describeMenu(button, menu, label) {
  if (!button || !menu) return;
  if (!menu.id) menu.id = `${button.id || 'orv'}Menu`;
  button.setAttribute('aria-haspopup', 'menu');
  button.setAttribute('aria-controls', menu.id);
  button.setAttribute('aria-expanded', menu.classList.contains('hidden') ? 'false' : 'true');
  menu.setAttribute('role', 'menu');
  if (label && !menu.hasAttribute('aria-label')) menu.setAttribute('aria-label', label);
  for (const child of menu.children) {
    if (child.tagName === 'BUTTON' || child.tagName === 'A') {
      child.setAttribute('role', 'menuitem');
      child.setAttribute('tabindex', '-1');
    } else if (!child.querySelector('button, a')) {
      child.setAttribute('role', 'separator');
    }
  }
}

export function isMenuOpen(menu) {
  return !!menu && !menu.classList.contains('hidden');
}

export function openMenu(button, menu, { focus = 'first' } = {}) {
  menu.classList.remove('hidden');
  button.setAttribute('aria-expanded', 'true');
  const items = itemsOf(menu);
  const target = focus === 'last' ? items[items.length - 1] : items[0];
  target?.focus();
}

export function closeMenu(button, menu, { returnFocus = false } = {}) {
  if (!menu) return;
  const hadFocus = menu.contains(document.activeElement);
  menu.classList.add('hidden');
  button?.setAttribute('aria-expanded', 'false');
  if (button && (returnFocus || hadFocus)) button.focus();
}

/** Keyboard handling of one menu button and its menu; attach once. */
export function wireMenuKeys(button, menu) {
  if (!button || !menu || menu.dataset.menuKeys) return;
  menu.dataset.menuKeys = 'true';
  button.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      event.stopPropagation();
      openMenu(button, menu, { focus: event.key === 'ArrowUp' ? 'last' : 'first' });
    }
  });
  menu.addEventListener('keydown', (event) => {
    const items = itemsOf(menu);
    const at = items.indexOf(document.activeElement);
    const move = (i) => { event.preventDefault(); items[(i + items.length) % items.length]?.focus(); };
    if (event.key === 'ArrowDown') move(at + 1);
    else if (event.key === 'ArrowUp') move(at - 1);
    else if (event.key === 'Home') move(0);
    else if (event.key === 'End') move(items.length - 1);
    else if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); closeMenu(button, menu, { returnFocus: true }); }
    else if (event.key === 'Tab') closeMenu(button, menu);
  });
  // Before the item's own action runs (it is handled further up), the menu
  // closes and focus is back on the button, so a dialog the item opens
  // returns focus there.
  menu.addEventListener('click', (event) => {
    if (event.target.closest?.(ITEM)) closeMenu(button, menu, { returnFocus: true });
  });
}

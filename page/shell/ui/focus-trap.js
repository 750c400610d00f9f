// Keeping keyboard focus inside an open dialog, and giving it back to what
// opened the dialog when it closes. Every overlay of the kit and the shell
// (dialogs, the navigator, the sign-out question) uses this one trap, so a
// keyboard user can neither tab behind an overlay nor lose their place.

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The controls of `box` a Tab press can reach, in document order. */
export function focusableIn(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((n) => n.getClientRects().length > 0 && !n.closest('[inert]'));
}

function canTakeFocus(node) {
  return !!node && node !== document.body && node.isConnected && typeof node.focus === 'function'
    && node.getClientRects().length > 0 && !node.closest('[inert]');
}

/**
 * Traps Tab inside `box` until released. `initial` (an element) takes focus
 * now; `returnTo` (default: what had focus) gets it back on release, else
 * `fallback`. `onEscape` runs on Escape. Returns { release(restore = true) }.
 */
export function trapFocus(box, { initial = null, returnTo = document.activeElement, fallback = null, onEscape = null } = {}) {
  const onKey = (event) => {
    if (event.key === 'Escape' && onEscape) {
      event.preventDefault();
      event.stopPropagation();
      onEscape(event);
      return;
    }
    if (event.key !== 'Tab') return;
    const items = focusableIn(box);
    if (!items.length) { event.preventDefault(); return; }
    const first = items[0];
    const last = items[items.length - 1];
    const inside = box.contains(document.activeElement);
    if (event.shiftKey && (!inside || document.activeElement === first)) { event.preventDefault(); last.focus(); }
    else if (!event.shiftKey && (!inside || document.activeElement === last)) { event.preventDefault(); first.focus(); }
  };
  // A click or a script elsewhere must not leave focus behind the overlay.
  const onFocusIn = (event) => {
    if (box.contains(event.target) || event.target.closest?.('#toast-container')) return;
    (focusableIn(box)[0] || box).focus();
  };
  document.addEventListener('keydown', onKey, true);
  document.addEventListener('focusin', onFocusIn, true);
  if (initial && typeof initial.focus === 'function') initial.focus();
  let released = false;
  return {
    release(restore = true) {
      if (released) return;
      released = true;
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn, true);
      if (!restore) return;
      const target = canTakeFocus(returnTo) ? returnTo : canTakeFocus(fallback) ? fallback : null;
      if (target) { try { target.focus(); } catch { /* no longer focusable */ } }
    },
  };
}

// Focus that survives a redraw. Views draw their rows again when fresh data
// arrives (cached rows first, the server's a moment later), and a closed page
// draws the view under it anew: the control that had focus is replaced by a
// new node and focus falls to the page body, so the next Tab starts again at
// the top of the page. The keeper remembers the focused control of the main
// area by its id or data attributes and, when it is replaced, focuses its
// new node (or, when it is gone, the area's heading).

// Data attributes that describe a control's state rather than what it is.
const STATE_DATA = /^data-(field-error|orv-|busy|loading|state|tooltip|original|search|i18n)/;

const mainArea = () => document.getElementById('mainContent');

function keySelector(node) {
  const parts = [...node.attributes]
    .filter((a) => a.name.startsWith('data-') && !STATE_DATA.test(a.name))
    .map((a) => `[${a.name}="${CSS.escape(a.value)}"]`);
  return parts.length ? `${node.tagName.toLowerCase()}${parts.join('')}` : null;
}

/** What identifies a focused control again after a redraw, or null (the body, the area itself). */
export function focusDescriptor(node) {
  if (!node || node === document.body || !node.isConnected || node === mainArea()) return null;
  return { node, id: node.id || null, key: keySelector(node) };
}

function isShown(node) {
  return !!node && node.isConnected && node.getClientRects().length > 0 && !node.closest('[hidden], [inert]');
}

/** The control a descriptor names, in the redrawn area, or null. */
export function findAgain(desc) {
  if (!desc) return null;
  if (desc.node && isShown(desc.node)) return desc.node;
  if (desc.id) {
    const byId = document.getElementById(desc.id);
    if (isShown(byId)) return byId;
  }
  if (desc.key) {
    const match = [...(mainArea() || document).querySelectorAll(desc.key)].find(isShown);
    if (match) return match;
  }
  return null;
}

/** The heading of what the main area shows (a page's title, else the view's first heading), made focusable. */
export function headingOf(main = mainArea()) {
  const heading = main?.querySelector('.orv-modal-page .orv-modal-title, h2, h1');
  if (!heading) return main;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  return heading;
}

let last = null;

/** Tells the keeper which control to keep (a page closing hands in its opener). */
export function keepFocusOn(desc) {
  last = desc;
}

let observed = null;

function watch(main) {
  if (observed === main) return;
  observed = main;
  new MutationObserver(() => {
    if (!last || last.node?.isConnected) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const again = findAgain(last) || headingOf(main);
    if (again && again !== document.body) {
      try { again.focus({ preventScroll: true }); } catch { /* not focusable */ }
    }
  }).observe(main, { childList: true, subtree: true });
}

let started = false;
export function initFocusKeeper() {
  if (started || typeof document === 'undefined' || typeof MutationObserver === 'undefined') return;
  started = true;
  // Only a control of the main area is kept; focus moved anywhere else
  // (sidebar, dialog, navigator) is the user's and ends the keeping.
  document.addEventListener('focusin', (event) => {
    const main = mainArea();
    if (!main || !main.contains(event.target)) { last = null; return; }
    watch(main);
    last = focusDescriptor(event.target);
  });
}

// The sidebar as a drawer below 1280 px (a 1024 px till screen needs its
// whole width for the basket and its submit button). Closed, it is out of sight and out
// of the Tab order (inert), and its button says so; open, focus goes into
// it, Escape or a click beside it closes it and focus goes back to the
// button (navigation.js moves it on to the view when one was chosen).

export const WIDE_MIN_PX = 1280;
const WIDE = `(min-width: ${WIDE_MIN_PX}px)`;
const $ = (id) => document.getElementById(id);

function isWide() {
  return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(WIDE).matches : globalThis.innerWidth >= WIDE_MIN_PX;
}

export function isDrawerOpen() {
  const sidebar = $('sidebar');
  return !!sidebar && !sidebar.classList.contains('-translate-x-full');
}

/** Brings the attributes in line with what is shown; `opened` is true right after a toggle that opened it. */
export function syncDrawer({ opened = false, closed = false } = {}) {
  const sidebar = $('sidebar');
  const button = $('sidebarToggle');
  if (!sidebar) return;
  const open = isDrawerOpen();
  const hiddenAway = !open && !isWide();
  const focusWasInside = sidebar.contains(document.activeElement);
  sidebar.inert = hiddenAway;
  if (hiddenAway) sidebar.setAttribute('aria-hidden', 'true'); else sidebar.removeAttribute('aria-hidden');
  button?.setAttribute('aria-expanded', open && !isWide() ? 'true' : 'false');
  if (opened && open && !isWide()) {
    const target = sidebar.querySelector('#sidebarNavs > div:not(.hidden) [aria-current="page"]')
      || sidebar.querySelector('#sidebarNavs > div:not(.hidden) .nav-item:not(.hidden)');
    target?.focus();
  }
  // Focus never stays behind in the closed drawer (choosing a view moves it on to the content).
  if (closed && focusWasInside && hiddenAway) button?.focus({ preventScroll: true });
}

let installed = false;
/** Escape closes the open drawer; crossing 1024 px re-applies the attributes. */
export function installDrawer(toggleSidebar) {
  if (installed) return;
  installed = true;
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || isWide() || !isDrawerOpen()) return;
    event.preventDefault();
    toggleSidebar(false);
    $('sidebarToggle')?.focus();
  });
  if (typeof globalThis.matchMedia === 'function') globalThis.matchMedia(WIDE).addEventListener?.('change', () => syncDrawer());
  syncDrawer();
}

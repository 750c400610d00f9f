// The kit's way back to navigation. The kit sits below navigation (which
// imports it), so navigation hands its operations in at load instead of the
// kit importing them; the kit knows no view of its own.

let nav = null;
let names = () => null;

/** Navigation registers { show(viewId, context, isRestore), retry(viewId), lastView(role) }. */
export function provideNavigation(operations) {
  nav = operations;
}

/** The navigation registers what a view is called: viewId -> { name, entity } or null. */
export function provideViewNames(lookup) {
  names = typeof lookup === 'function' ? lookup : () => null;
}

export function viewNameOf(viewId) {
  return names(viewId);
}

// The last view asked for, settled once it has drawn (or failed to).
let lastShown = Promise.resolve();

export function showView(viewId, context = null, isRestore = false) {
  if (!nav) return false;
  lastShown = Promise.resolve(nav.show(viewId, context, isRestore)).catch(() => {});
  return true;
}

/**
 * Settles once the view shown last has drawn: a part of a view drawn over
 * it (a sub-page such as a matrix) waits for this, or the view's own draw,
 * finishing later, would replace it.
 */
export function viewShown() {
  return lastShown;
}

export function retryView(viewId) {
  if (!nav) return false;
  void nav.retry(viewId);
  return true;
}

export function lastViewOf(role) {
  return nav?.lastView(role) ?? 'overview';
}

/**
 * A view's render(container) as a call without arguments that draws into
 * the main area (nothing when the page has none): the shape of the
 * `render…Module` names published for consoles and scripts.
 */
export function drawsInMainArea(render) {
  return () => {
    const main = document.getElementById('mainContent');
    return main ? render(main) : undefined;
  };
}

// Shell events. Subsystems that are built on their own (realtime, the sync
// manager, notifications, release checks, support sessions ...) listen here;
// the shell announces what happened instead of calling them by name, so the
// shell never depends on them being present.
//
//   'start'            once, at application start, in the start-up order
//   'signed-in'        after a sign-in or restore has shown the application
//   'identity-changed' role, user, profile, owner, branch or language changed
//   'signed-out'       the sign-in screen is shown without a user (stop realtime)
//   'signing-out'      an explicit sign-out is running (stop realtime)
//   'profile-loaded'   state.profile was set (platform banners)
//   'role-shown'       the role switch has shown a role's sidebar
//   'navigated'        switchView drew a view (viewId, context)
//   'sidebar-toggled'  the small-screen sidebar opened or closed (isOpen)
//   'requests-changed' an access request was answered (notification counts)
//   'branch-requests-changed' a branch's request was made, changed or decided
//                      (the owner's approval counter)
//   'maintenance'      the platform is in maintenance; a listener shows its screen
//   'sale-recorded'    the point of sale sent a sale down its road ({ road:
//                      'recorded' | 'queued' | 'request', draft, ... }); lists refresh
// A listener that fails is logged; the others still run.

const listeners = new Map();

export function onShellEvent(name, fn) {
  if (!listeners.has(name)) listeners.set(name, []);
  listeners.get(name).push(fn);
  return () => {
    const list = listeners.get(name) || [];
    const i = list.indexOf(fn);
    if (i >= 0) list.splice(i, 1);
  };
}

/** Runs the listeners of an event; returns how many there were. */
export function emitShellEvent(name, ...args) {
  const list = (listeners.get(name) || []).slice();
  for (const fn of list) {
    try {
      const r = fn(...args);
      if (r && typeof r.catch === 'function') r.catch((err) => console.warn(`[Lifecycle] ${name} listener failed:`, err?.message ?? err));
    } catch (err) {
      console.warn(`[Lifecycle] ${name} listener failed:`, err?.message ?? err);
    }
  }
  return list.length;
}

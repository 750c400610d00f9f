// The time thresholds of the lifecycle watcher and the inactivity manager,
// and the decisions made from them. Pure, so they are tested as tables.

export const RESUME_DEBOUNCE_MS = 300;
export const WAKE_TICK_MS = 2000;
export const WAKE_GAP_MS = 8000;
export const STALLED_AFTER_MS = 15000;
export const REFRESH_VIEW_AFTER_MS = 30000;
export const RELOAD_AFTER_MS = 300000;
export const SESSION_MARGIN_MS = 120000;
export const INACTIVITY_MS = 1200000;
export const IDLE_REFRESH_MS = 180000;

/** A gap between two ticks of the 2-second ticker that means the device slept. */
export function isWakeGap(previousTick, now, isVisible = true) {
  return isVisible && now - previousTick > WAKE_GAP_MS;
}

/**
 * What a resume does after `awayMs` in the background:
 * reload (5 minutes or more), else check for a stalled connection (15 s),
 * re-render the view (30 s).
 */
export function resumePlan(awayMs) {
  if (awayMs >= RELOAD_AFTER_MS) return { reload: true, checkStalled: false, rerender: false };
  return { reload: false, checkStalled: awayMs >= STALLED_AFTER_MS, rerender: awayMs >= REFRESH_VIEW_AFTER_MS };
}

/** Whether a session expiring at `expiresAtMs` (0: none) is refreshed now. */
export function sessionNeedsRefresh(expiresAtMs, now) {
  return !expiresAtMs || expiresAtMs - now < SESSION_MARGIN_MS;
}

/** On coming back after `idleMs` without input: 'reload', 'refresh_session' or null. */
export function inactivityAction(idleMs, online = true) {
  if (idleMs >= INACTIVITY_MS) return 'reload';
  if (idleMs >= IDLE_REFRESH_MS && online) return 'refresh_session';
  return null;
}

/**
 * How long the page was really hidden. Only hiding starts the count and only
 * showing ends it; a resume of a visible page (a focus change, the network
 * coming back) measures nothing, so an active user or one working offline
 * is never taken for an absent one. `now` is the clock (tests move it).
 */
export function createAwayClock({ now = () => Date.now(), store = null } = {}) {
  const KEY = 'orv_backgrounded_at';
  let hiddenAt = Number(store?.get(KEY)) || 0;
  let lastAway = 0;
  return {
    /** The page was hidden (or the device is going to sleep). */
    hidden() {
      if (!hiddenAt) { hiddenAt = now(); store?.set(KEY, String(hiddenAt)); }
    },
    /** The page is shown again: the hidden stretch that ends now. */
    shown() {
      if (hiddenAt) { lastAway = Math.max(0, now() - hiddenAt); hiddenAt = 0; store?.remove(KEY); }
      return lastAway;
    },
    /** The device slept `ms` without the page hearing of it. */
    slept(ms) { lastAway = Math.max(lastAway, ms); },
    /** The absence a resume acts on, counted once: the next resume starts from zero. */
    takeAway() {
      const away = hiddenAt ? Math.max(0, now() - hiddenAt) : lastAway;
      lastAway = 0;
      return away;
    },
    /** Time hidden so far (0 while shown), for the inactivity test. */
    hiddenFor() { return hiddenAt ? Math.max(0, now() - hiddenAt) : 0; },
  };
}

/**
 * What a resume does, with the work on screen counted: a page holding the
 * user's input (a form being filled, a basket with lines) is never reloaded;
 * it re-renders nothing either (a re-render would drop the input) and only
 * checks its connection.
 */
export function resumePlanFor(awayMs, { holdsInput = false } = {}) {
  const plan = resumePlan(awayMs);
  if (!holdsInput) return plan;
  return { reload: false, checkStalled: plan.checkStalled || plan.reload, rerender: false };
}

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

// The page's clock for the rules that are spans of time (the gap between
// two reconciliations, say). Tests move it forward with advanceClock rather
// than waiting the span out; it only ever runs ahead of the device's clock.
let offset = 0;

export const clock = { now: () => Date.now() + offset };

/** Moves the page's clock `ms` milliseconds forward. */
export function advanceClock(ms) {
  if (Number.isFinite(ms) && ms > 0) offset += ms;
}

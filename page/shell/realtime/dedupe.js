// A write reported twice (its announcement and its row change) is noticed once.

/**
 * One notice per change: a broadcast announcement and the row change of the
 * same write both arrive; whichever comes second within `windowMs` is quiet.
 */
export function createToastDeduper(windowMs = 5000, now = () => Date.now()) {
  const seen = new Map();
  return function firstSighting(table, id, eventType) {
    if (id === null || id === undefined || id === '') return true;
    const t0 = now();
    for (const [k, at] of seen) if (t0 - at > windowMs) seen.delete(k);
    const key = `${table}|${String(id).toLowerCase()}|${eventType}`;
    if (seen.has(key)) return false;
    seen.set(key, t0);
    return true;
  };
}

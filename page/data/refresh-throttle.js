// Collapses session refreshes: one in flight at a time, and none within
// ten seconds of the last good one. Two pages of the application share the
// stored session without a lock, so without this a burst of callers (resume,
// network return, a view's retry) would each rotate the refresh token.

const REFRESH_QUIET_MS = 10000;

/**
 * @param {object} o
 * @param {() => Promise<{data:{session:any,user?:any}, error:any}>} o.refresh  the client's own refresh
 * @param {() => Promise<any>} o.currentSession  the stored session or null
 * @param {() => number} [o.now]
 */
export function createRefreshThrottle({ refresh, currentSession, now = () => Date.now(), quietMs = REFRESH_QUIET_MS }) {
  let inFlight = null;
  let lastSuccessAt = -Infinity;

  return async function throttledRefresh(...args) {
    if (inFlight) return inFlight;
    if (now() - lastSuccessAt < quietMs) {
      const session = await currentSession().catch(() => null);
      if (session) return { data: { session, user: session.user ?? null }, error: null };
    }
    inFlight = (async () => {
      try {
        const result = await refresh(...args);
        if (result?.data?.session) lastSuccessAt = now();
        return result;
      } finally {
        inFlight = null;
      }
    })();
    return inFlight;
  };
}

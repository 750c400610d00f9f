// What the page knows about reaching the backend, shared by the data layer
// and the network monitor without either importing the other.
//
// While the backend is known to be down, reads do not wait out their time
// limits: they go to the local cache at once (a form opens from the cache
// instead of after seven seconds of time-outs). Requests are still sent, so
// the first one the backend answers tells the page it is back, and what
// waited in the queues goes out then instead of at the next probe.

let knownDown = false;
const listeners = new Set();

export function backendKnownDown() { return knownDown; }
export function setBackendKnownDown(down) { knownDown = !!down; }

/** Calls fn() each time the backend answers a request (any status below 500); returns the removal. */
export function onBackendAnswer(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** A fetch that reports every answer of the backend. */
export function answerWatchingFetch(base = (...args) => fetch(...args)) {
  return async (input, init) => {
    const response = await base(input, init);
    if (response && response.status < 500) {
      for (const fn of [...listeners]) {
        try { fn(); } catch (err) { console.warn('[Network] answer listener error:', err?.message ?? err); }
      }
    }
    return response;
  };
}

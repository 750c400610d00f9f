// Tells a definite refusal by the server from a failure to reach it. Only
// refusals count toward a queue's attempt limit: a request that timed out or
// never left the device may well succeed next time (and, carrying its client
// id, is recognised by the server if it had in fact arrived).

const TRANSIENT_TEXT = /failed to fetch|fetch failed|networkerror|network request failed|load failed|timed out|offline|aborted|ECONNREFUSED|ECONNRESET|socket hang up/i;
const SESSION_TEXT = /jwt|session/i;

/**
 * @param failure  a thrown error, or a backend result ({ data, error, status })
 * @returns 'transient' | 'refused'
 */
export function failureKind(failure) {
  if (failure instanceof Error && !('code' in failure && failure.code)) return 'transient';
  const error = failure?.error ?? failure;
  const status = Number(failure?.status ?? error?.status ?? 0);
  const message = String(error?.message ?? error ?? '');
  const code = String(error?.code ?? '');
  if (!status && !code) return 'transient';
  if (TRANSIENT_TEXT.test(message) && !code) return 'transient';
  if (status >= 500 || status === 408 || status === 429) return 'transient';
  // An expired or missing session is the device's problem, not the record's.
  if (status === 401 || code === 'PGRST301' || code === 'PGRST303' || (status === 403 && SESSION_TEXT.test(message))) return 'transient';
  return 'refused';
}

/** A refusal the point of sale treats as final at once (no further attempts). */
export function isFinalSaleRefusal(message) {
  return /stock|unauthorized|invalid/i.test(String(message ?? ''));
}

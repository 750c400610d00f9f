// When a lost tenant channel is joined again. Attempt n (counted from 1
// since the last successful join) waits about 2^(n-1) seconds, capped at
// 16 s, with ±20 % spread so that the devices of a business that lost the
// backend together do not all come back in the same instant.
const RECONNECT_FLOOR_MS = 1000;
const RECONNECT_CAP_MS = 16000;
const RECONNECT_SPREAD = 0.2;

/** Milliseconds to wait before attempt `attempt`; `random` returns [0, 1). */
export function reconnectDelay(attempt, random = Math.random) {
  const n = Math.max(1, Math.floor(Number(attempt) || 1));
  const base = Math.min(RECONNECT_CAP_MS, 2 ** (n - 1) * 1000);
  const jitter = (random() * 2 - 1) * RECONNECT_SPREAD * base;
  return Math.max(RECONNECT_FLOOR_MS, Math.round(base + jitter));
}

// The business's calendar day. "Today" for a till, a shift or an attendance
// sheet is the date in the business's own time zone (the settings'
// Timezone, Africa/Dar_es_Salaam when none is set), whatever zone the device
// is in, so two screens of one branch never count two different days. The
// backend stores instants in UTC; a day is sent as the instant it starts and
// the instant the next one starts.

export const DEFAULT_TIMEZONE = 'Africa/Dar_es_Salaam';

const formatters = new Map();
function partsFormatter(timeZone) {
  let f = formatters.get(timeZone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone, hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit',
    });
    formatters.set(timeZone, f);
  }
  return f;
}

export function isTimeZone(name) {
  if (!name || typeof name !== 'string') return false;
  try { partsFormatter(name); return true; } catch { return false; }
}

/** The business's zone from the application state (a manager's profile is the owner's). */
export function businessTimeZone(st) {
  const tz = String(st?.profile?.timezone ?? '').trim();
  return isTimeZone(tz) ? tz : DEFAULT_TIMEZONE;
}

function wall(instantMs, timeZone) {
  const v = {};
  for (const p of partsFormatter(timeZone).formatToParts(new Date(instantMs))) v[p.type] = p.value;
  return { year: +v.year, month: +v.month, day: +v.day, hour: +v.hour % 24, minute: +v.minute, second: +v.second };
}

// How far the zone's wall clock is ahead of UTC at an instant.
function offsetMs(instantMs, timeZone) {
  const w = wall(instantMs, timeZone);
  return Date.UTC(w.year, w.month - 1, w.day, w.hour, w.minute, w.second) - Math.floor(instantMs / 1000) * 1000;
}

const pad = (n) => String(n).padStart(2, '0');

/** YYYY-MM-DD of an instant in a zone. */
export function dateInZone(instant, timeZone) {
  const ms = instant instanceof Date ? instant.getTime() : new Date(instant).getTime();
  if (!Number.isFinite(ms)) return '';
  const w = wall(ms, timeZone);
  return `${w.year}-${pad(w.month)}-${pad(w.day)}`;
}

/** HH:MM of an instant on the zone's wall clock ('' for none). */
export function timeInZone(instant, timeZone) {
  if (instant === null || instant === undefined || instant === '') return '';
  const ms = new Date(instant).getTime();
  if (!Number.isFinite(ms)) return '';
  const w = wall(ms, timeZone);
  return `${pad(w.hour)}:${pad(w.minute)}`;
}

/** The instant a wall-clock time of a day (YYYY-MM-DD, HH:MM) is in a zone. */
export function wallTimeToInstant(day, hhmm, timeZone) {
  const [y, m, d] = String(day).split('-').map(Number);
  const [h, mi] = String(hhmm || '00:00').split(':').map(Number);
  if (![y, m, d, h, mi].every(Number.isFinite)) return null;
  const guess = Date.UTC(y, m - 1, d, h, mi);
  // Twice, so a day on which the zone changes its offset lands right.
  let t = guess - offsetMs(guess, timeZone);
  t = guess - offsetMs(t, timeZone);
  return new Date(t);
}

/** The day after a YYYY-MM-DD date, and n days after it. */
export function addDays(day, n) {
  const [y, m, d] = String(day).split('-').map(Number);
  const next = new Date(Date.UTC(y, m - 1, d + n));
  return `${next.getUTCFullYear()}-${pad(next.getUTCMonth() + 1)}-${pad(next.getUTCDate())}`;
}

/** Today in a zone: { date, startIso, endIso } (start inclusive, end exclusive). */
export function businessDay(now = new Date(), timeZone = DEFAULT_TIMEZONE) {
  const date = dateInZone(now, timeZone);
  return {
    date,
    startIso: wallTimeToInstant(date, '00:00', timeZone).toISOString(),
    endIso: wallTimeToInstant(addDays(date, 1), '00:00', timeZone).toISOString(),
  };
}

/** YYYY-MM of the current month in a zone. */
export function businessMonth(now = new Date(), timeZone = DEFAULT_TIMEZONE) {
  return dateInZone(now, timeZone).slice(0, 7);
}

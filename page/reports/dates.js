// Report periods. A period is a pair of calendar days as the user reads
// them on this device (YYYY-MM-DD); the backend stores UTC instants, so a
// period is sent as the instant the first local day starts and the instant
// after the last local day ends. Sending bare dates would shift every
// report by the device's distance from UTC.
import { toDate, localDateString } from '../shell/ui/format.js';

const DAY_ONLY = /^\d{4}-\d{2}-\d{2}$/;

function startOfLocalDay(text) {
  const d = toDate(text);
  return d ? new Date(d.getFullYear(), d.getMonth(), d.getDate()) : null;
}

/**
 * { startIso, endIso } for a period: start inclusive, end exclusive. Full
 * timestamps pass through as instants; a missing start is 1970-01-01 and a
 * missing end the close of 2099-12-31, both local.
 */
export function periodInstants(startDate, endDate) {
  const begin = !startDate ? new Date(1970, 0, 1)
    : DAY_ONLY.test(String(startDate).trim()) ? startOfLocalDay(startDate) : toDate(startDate);
  let end;
  if (!endDate) end = new Date(2100, 0, 1);
  else if (DAY_ONLY.test(String(endDate).trim())) {
    const d = startOfLocalDay(endDate);
    end = d ? new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1) : null;
  } else {
    const d = toDate(endDate);
    end = d ? new Date(d.getTime() + 1) : null;
  }
  return {
    startIso: (begin ?? new Date(1970, 0, 1)).toISOString(),
    endIso: (end ?? new Date(2100, 0, 1)).toISOString(),
  };
}

/** Whether an instant lies in a period made by periodInstants. */
export function inPeriod(value, { startIso, endIso }) {
  const d = toDate(value);
  if (!d) return false;
  const t = d.getTime();
  return t >= Date.parse(startIso) && t < Date.parse(endIso);
}

function addDays(d, n) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

/**
 * The hub's presets on the local calendar: { from, to } or null for
 * `custom`. A week runs Monday to Sunday, so on a Sunday "this week" began
 * six days earlier.
 */
export function presetRange(preset, now = new Date()) {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const to = localDateString(today);
  switch (preset) {
    case 'today': return { from: to, to };
    case 'this_week': return { from: localDateString(addDays(today, -((today.getDay() + 6) % 7))), to };
    case 'this_month': return { from: localDateString(new Date(today.getFullYear(), today.getMonth(), 1)), to };
    case 'this_quarter': return { from: localDateString(new Date(today.getFullYear(), today.getMonth() - (today.getMonth() % 3), 1)), to };
    case 'this_year': return { from: localDateString(new Date(today.getFullYear(), 0, 1)), to };
    default: return null;
  }
}

/** The branch download page's timeframes: { from, to } or null for `custom`. */
export function timeframeRange(timeframe, now = new Date()) {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const to = localDateString(today);
  switch (timeframe) {
    case 'daily': return { from: to, to };
    case 'weekly': return { from: localDateString(addDays(today, -7)), to };
    case 'monthly': return { from: localDateString(addDays(today, -30)), to };
    case 'all': return { from: '2020-01-01', to };
    default: return null;
  }
}

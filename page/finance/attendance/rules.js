// Attendance and the shift roster without the DOM: hours worked, the day's
// counts, the roster's dates and which shift a cell shows.
import { addDays, wallTimeToInstant, timeInZone } from '../../shell/business-day.js';

export const STATUSES = [['present', 'Present'], ['late', 'Late'], ['half_day', 'Half Day'], ['absent', 'Absent']];
export const SHIFT_TYPES = [['morning', 'Morning (6am–2pm)', '☀'], ['evening', 'Evening (2pm–10pm)', '◐'], ['night', 'Night (10pm–6am)', '☾']];

const ms = (v) => (v ? new Date(v).getTime() : NaN);

/** Hours between clock-in and clock-out, or null when either is missing. */
export function hoursWorked(row) {
  const a = ms(row?.clock_in);
  const b = ms(row?.clock_out);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  return Math.max(0, (b - a) / 3600000);
}

/** "9.5h", "In progress" (only a clock-in) or "—". */
export function hoursText(row, inProgress = 'In progress') {
  const h = hoursWorked(row);
  if (h !== null) return `${h.toFixed(1)}h`;
  return Number.isFinite(ms(row?.clock_in)) ? inProgress : '—';
}

/** Present counts late arrivals too. */
export function attendanceCounts(rows = []) {
  const of = (...s) => rows.filter((r) => s.includes(String(r?.status ?? '').toLowerCase())).length;
  return { present: of('present', 'late'), absent: of('absent'), halfDay: of('half_day', 'half-day') };
}

export const mayClockOut = (row) => !row?.clock_out && String(row?.status ?? '').toLowerCase() !== 'absent';

/** A time typed for a day, as the instant it is in the business's zone (ISO, UTC), or null. */
export function clockInstant(day, hhmm, timeZone) {
  if (!day || !hhmm) return null;
  return wallTimeToInstant(day, hhmm, timeZone)?.toISOString() ?? null;
}

/** An instant as the business's wall-clock HH:MM, "—" when missing. */
export const clockText = (iso, timeZone) => timeInZone(iso, timeZone) || '—';

/** The current time on the business's clock rounded down to the quarter hour. */
export function quarterNow(now, timeZone) {
  const [h, m] = timeInZone(now, timeZone).split(':').map(Number);
  return `${String(h).padStart(2, '0')}:${String(Math.floor(m / 15) * 15).padStart(2, '0')}`;
}

/** The roster's seven dates: today and the six following days. */
export const rosterDates = (today, n = 7) => Array.from({ length: n }, (_, i) => addDays(today, i));

/** The shift a cell shows for (date, branch, type): the earliest created of those that share all three. */
export function shiftIndex(shifts = []) {
  const index = new Map();
  const oldestFirst = [...shifts].sort((a, b) => String(a.created_at ?? '').localeCompare(String(b.created_at ?? '')));
  for (const s of oldestFirst) {
    const key = `${s.date}|${s.branch_id}|${s.shift_type}`;
    if (!index.has(key)) index.set(key, s);
  }
  return index;
}

/** The count a badge shows: at least 1. */
export const shownCount = (n) => Math.max(1, Number.parseInt(n, 10) || 0);

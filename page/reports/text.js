// Texts the reports print: the PDF text cleaner, report dates, operating
// ages and percentages with one decimal. Pure functions, no page state.
import { toDate } from '../shell/ui/format.js';

const ODD_SPACES = /[\u00A0\u1680\u180E\u2000-\u200B\u202F\u205F\u3000\uFEFF]/g;
// A run of three or more single letters or digits apart by white space,
// with no letter or digit right before or after it.
const SPACED_RUN = /(^|[^\p{L}\p{N}])((?:[\p{L}\p{N}]\s+){2,}[\p{L}\p{N}])(?=[^\p{L}\p{N}]|$)/gu;

/**
 * Cleans text for the PDF writer, whose fonts lack many of the spaces,
 * quotes and dashes that arrive from pasted or machine-written text, and
 * closes up letter-spaced words ("T O T A L  S A L E S" → "TOTAL SALES").
 */
export function normalizeReportText(text) {
  if (text === null || text === undefined || text === '') return '';
  let out = String(text).normalize('NFKC').replace(ODD_SPACES, ' ');
  out = out.replace(SPACED_RUN, (all, before, run) => before + run.split(/\s{2,}/).map((p) => p.replace(/\s+/g, '')).join(' '));
  out = out.replace(/(\d+(?:\.\d+)?)\s*\/\s*%/g, '$1%');
  out = out.replace(/(\d+)\s+(\d+)\s+(weeks?|days?|months?|years?|hours?)\b/gi, '$1-$2 $3');
  out = out.replace(/[\u2018\u2019]/g, "'").replace(/[\u201C\u201D]/g, '"').replace(/[\u2013\u2014\u2015]/g, '-');
  return out.replace(/[ \t]{2,}/g, ' ').trim();
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n) => String(n).padStart(2, '0');

/** "05 Jan 2026" in local time; unreadable text as given, nothing as "N/A". */
export function reportDate(value) {
  if (value === null || value === undefined || value === '') return 'N/A';
  const d = toDate(value);
  if (!d) return String(value);
  return `${two(d.getDate())} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

/** Local hours and minutes, "14:05". */
export function reportTime(value) {
  const d = toDate(value);
  return d ? `${two(d.getHours())}:${two(d.getMinutes())}` : '';
}

/** "20 days active", "3 months active", "1 yr 2 mo active", "2 yrs active". */
export function operatingAge(created, now = new Date()) {
  const from = toDate(created);
  if (!from) return '';
  // Whole months: a month counts once its day of the month is reached, so
  // a branch opened on the 26th is not a month old on the 1st.
  let months = 12 * (now.getFullYear() - from.getFullYear()) + (now.getMonth() - from.getMonth());
  if (now.getDate() < from.getDate()) months -= 1;
  if (months < 1) return `${Math.max(0, Math.floor((now - from) / 86400000))} days active`;
  const years = Math.floor(months / 12);
  const rest = months % 12;
  if (years > 0) return `${years} yr${years > 1 ? 's' : ''}${rest > 0 ? ` ${rest} mo` : ''} active`;
  return `${rest} month${rest > 1 ? 's' : ''} active`;
}

/** A finite number or 0: rows carry numbers as text, null or nothing. */
export function num(value) {
  const n = Number(value);
  return value === null || value === undefined || value === '' || !Number.isFinite(n) ? 0 : n;
}

/** part ÷ whole, 0 when the whole is 0. */
export function ratio(part, whole) {
  return whole ? part / whole : 0;
}

/** part ÷ whole × 100 with one decimal, "0.0" when the whole is 0. */
export function percent1(part, whole) {
  return (ratio(part, whole) * 100).toFixed(1);
}

/** The first `n` characters of a text. */
export function clip(text, n) {
  return String(text ?? '').slice(0, n);
}

// Money, number, date and phone formatting shared by every view.
// Amounts are plain numbers in the business currency and are shown as whole
// numbers grouped by commas; readers of grouped text go through parseNumber.
import { state } from '../state.js';
import { getAppLanguage } from './language.js';

const CURRENCY_PREFIX = {
  USD: '$',
  EUR: '€',
  GBP: '£',
  KES: 'KSH ',
  TZS: 'TSh ',
  NGN: '₦',
  UGX: 'USh ',
  ZAR: 'R ',
  INR: '₹',
};

// signDisplay "negative" keeps -0.4 from showing as "-0".
const wholeNumber = new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
  signDisplay: 'negative',
});

function appState() {
  return state;
}

/** The business currency code: the branch's own in a branch session, else the profile's. */
export function currencyCode() {
  const s = appState();
  const branchCode = s.role === 'branch' ? s.branchProfile?.currency : null;
  const code = branchCode || s.profile?.currency;
  return code ? String(code).trim().toUpperCase() : 'USD';
}

function getSymbol(code = currencyCode()) {
  return CURRENCY_PREFIX[code] ?? `${code} `;
}

function toFiniteNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  if (value === null || value === undefined || value === '' || typeof value === 'boolean') return NaN;
  const n = Number(value);
  return Number.isFinite(n) ? n : NaN;
}

function number(value) {
  const n = toFiniteNumber(value);
  return Number.isNaN(n) ? '0' : wholeNumber.format(n);
}

// An amount put back into an input for editing: grouped like the amount
// fields group as one types, with every decimal it has, so saving a form
// without touching the amount stores the same amount (12,500.50 stays
// 12,500.5, never 12,501).
const exactNumber = new Intl.NumberFormat('en-US', { maximumFractionDigits: 20, useGrouping: true });
function inputNumber(value) {
  const n = toFiniteNumber(value);
  return Number.isNaN(n) ? '' : exactNumber.format(n);
}

/**
 * An amount with the business currency's prefix ("TSh 5,000"). Every amount
 * on screen goes through here or currencyIn, so one currency never shows
 * two ways. One argument only: it is handed to map() and friends.
 */
function currency(value) {
  return getSymbol() + number(value);
}

/** A currency's name in a choice list: "TZS (TSh)". */
function currencyLabel(code) {
  const c = String(code ?? '').trim().toUpperCase();
  return `${c} (${getSymbol(c).trim()})`;
}

/**
 * An amount in a given currency (a branch's figures in the branch's own),
 * written the same way as every other amount in that currency.
 */
function currencyIn(value, code) {
  const c = code ? String(code).trim().toUpperCase() : currencyCode();
  return getSymbol(c) + number(value);
}

function parseNumber(text) {
  if (typeof text !== 'string') {
    const n = typeof text === 'number' ? text : parseFloat(text);
    return Number.isFinite(n) ? n : 0;
  }
  const cleaned = text.replace(/,/g, '').replace(/[^0-9.-]/g, '');
  const n = parseFloat(cleaned);
  return Number.isFinite(n) ? n : 0;
}

/**
 * Reads a date value. A bare YYYY-MM-DD is a calendar day and is read in local
 * time: JavaScript would otherwise take it as UTC midnight and show the
 * previous day west of Greenwich.
 */
export function toDate(value) {
  if (value === null || value === undefined || value === '') return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
    if (m) {
      const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
      return Number.isNaN(d.getTime()) ? null : d;
    }
  }
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** The locale dates are written in: the interface language's (Kiswahili writes the 24-hour clock). */
export function dateLocale() {
  return getAppLanguage() === 'sw' ? 'sw-TZ' : 'en-US';
}

function date(value) {
  const d = toDate(value);
  return d ? d.toLocaleDateString(dateLocale(), { month: 'short', day: 'numeric', year: 'numeric' }) : '';
}

function dateTime(value) {
  const d = toDate(value);
  return d
    ? d.toLocaleString(dateLocale(), { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' })
    : '';
}

function time(value) {
  const d = value === undefined ? new Date() : toDate(value);
  return d ? d.toLocaleTimeString(dateLocale(), { hour: '2-digit', minute: '2-digit' }) : '';
}

function percent(part, total) {
  const p = toFiniteNumber(part);
  const tot = toFiniteNumber(total);
  if (!tot || Number.isNaN(p)) return 0;
  return Math.round((p / tot) * 100);
}

export const fmt = { getSymbol, currency, currencyIn, currencyLabel, number, inputNumber, parseNumber, time, date, dateTime, percent };

const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function formatReportDisplayDate(text) {
  if (!text) return 'Select Date';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text));
  if (!m) return String(text);
  const month = Number(m[2]);
  if (month < 1 || month > 12) return String(text);
  return `${MONTHS_SHORT[month - 1]} ${Number(m[3])}, ${m[1]}`;
}

export function toTitleCase(text) {
  if (!text) return '';
  return String(text).replace(/(^|\s)(\S)/g, (all, space, ch) => space + ch.toUpperCase());
}

function groupsOfThree(digits) {
  return digits.match(/.{1,3}/g)?.join(' ') ?? '';
}

export function formatPhoneTZ(text) {
  let s = String(text ?? '').trim();
  if (!s) return '';
  if (s.startsWith('0')) s = '+255' + s.slice(1);
  const digits = s.replace(/\D/g, '');
  if (!digits) return '';
  if (digits.startsWith('255')) {
    const rest = groupsOfThree(digits.slice(3));
    return rest ? `+255 ${rest}` : '+255';
  }
  return (s.startsWith('+') ? '+' : '') + groupsOfThree(digits);
}

const EMOJI = new RegExp(
  '[\\u{1F300}-\\u{1F9FF}\\u{1FA00}-\\u{1FAFF}\\u{2600}-\\u{26FF}\\u{2700}-\\u{27BF}' +
    '\\u{1F1E0}-\\u{1F1FF}\\u{1F600}-\\u{1F64F}\\u{1F680}-\\u{1F6FF}\\u{2B50}\\u{2705}' +
    '\\u{274C}\\u{26A0}\\u{2728}\\u{2714}\\u{2716}\\u{2702}-\\u{27B0}\\u{FE00}-\\u{FE0F}]',
  'gu',
);

export function stripEmojis(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(EMOJI, '').replace(/\s{2,}/g, ' ').trim();
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

export function localDateString(d) {
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function getLocalTodayDateString() {
  return localDateString(new Date());
}

export function getLocalTodayStartIso() {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  return d.toISOString();
}

export function isCreatedToday(value) {
  let v = value;
  if (v && typeof v === 'object' && !(v instanceof Date)) v = v.created_at ?? v.date ?? v.timestamp;
  if (v === null || v === undefined || v === '') return false;
  const d = typeof v === 'number' ? new Date(v) : toDate(v);
  if (!d || Number.isNaN(d.getTime())) return false;
  return localDateString(d) === getLocalTodayDateString();
}

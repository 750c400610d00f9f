// Which profile columns the owner's settings write and how a form's values
// become them. Only these columns are ever sent: the account's lifecycle
// (status, deletion dates, the operator's legal hold) and the operator's
// columns are not the settings page's to write, so a page left open cannot
// undo a change made elsewhere. Pure, tested without a page.
import { INVOICE_DEFAULTS } from '../invoice-details.js';

export const CURRENCIES = ['USD', 'EUR', 'GBP', 'TZS', 'KES', 'NGN', 'UGX', 'ZAR', 'INR'];
export const TIMEZONES = ['Africa/Dar_es_Salaam', 'UTC', 'Africa/Nairobi', 'Africa/Lagos', 'Europe/London', 'America/New_York'];
export const INDUSTRIES = ['', 'retail', 'fnb', 'services', 'other'];
export const PROVIDERS = ['M-Pesa', 'Airtel Money', 'Tigo Pesa', 'HaloPesa', 'All Providers'];
export const PALETTE = [['Indigo', '#4f46e5'], ['Emerald', '#059669'], ['Ocean Sky', '#0284c7'], ['Crimson', '#dc2626'], ['Slate Dark', '#1e293b']];

export const PROFILE_TEXT_FIELDS = ['full_name', 'business_name', 'industry', 'tax_id', 'street_address', 'city', 'zip_code', 'logo_url', 'receipt_text', 'avatar_url'];
export const INVOICE_FIELDS = Object.keys(INVOICE_DEFAULTS);
export const LIFECYCLE_COLUMNS = ['status', 'deletion_requested_at', 'deletion_scheduled_for', 'deletion_reason', 'deletion_frozen', 'deletion_freeze_reason'];

const HEX = /^#[0-9a-f]{6}$/i;
const HHMM = /^([01]\d|2[0-3]):[0-5]\d$/;
const has = (o, k) => o && Object.prototype.hasOwnProperty.call(o, k);
const str = (v) => (v === undefined || v === null ? '' : String(v));

function hours(profile) {
  let stored = profile?.operating_hours;
  if (typeof stored === 'string') { try { stored = JSON.parse(stored); } catch { stored = null; } }
  return {
    open: HHMM.test(str(stored?.open)) ? stored.open : '08:00',
    close: HHMM.test(str(stored?.close)) ? stored.close : '18:00',
  };
}

export function operatingHoursOf(profile) {
  return hours(profile);
}

/**
 * The profile changes from the form's values (a field absent from `values`
 * keeps the profile's value). `values` holds the text of each field by column
 * name, plus `open`/`close` and the invoice members under `invoice`.
 */
export function profileChanges(values, profile = {}) {
  const v = values ?? {};
  const out = {};
  for (const key of PROFILE_TEXT_FIELDS) out[key] = has(v, key) ? str(v[key]).trim() : str(profile[key]);
  if (!INDUSTRIES.includes(out.industry)) out.industry = '';
  out.receipt_text = out.receipt_text.slice(0, 500);

  // an e-mail address typed into the mobile field is not a number: keep the previous one
  const mobile = has(v, 'mobile_number') ? str(v.mobile_number).trim() : str(profile.mobile_number);
  out.mobile_number = mobile.includes('@') ? (str(profile.mobile_number).includes('@') ? '' : str(profile.mobile_number)) : mobile;

  const currency = (has(v, 'currency') ? str(v.currency) : str(profile.currency)).toUpperCase();
  out.currency = CURRENCIES.includes(currency) ? currency : 'TZS';
  const zone = has(v, 'timezone') ? str(v.timezone) : str(profile.timezone);
  out.timezone = TIMEZONES.includes(zone) ? zone : 'Africa/Dar_es_Salaam';
  const colour = has(v, 'brand_color') ? str(v.brand_color).trim() : str(profile.brand_color);
  out.brand_color = HEX.test(colour) ? colour : (HEX.test(str(profile.brand_color)) ? profile.brand_color : '');

  const typed = Number(String(has(v, 'default_target') ? v.default_target : '').replace(/,/g, ''));
  const previous = Number(profile.default_target);
  out.default_target = has(v, 'default_target') && str(v.default_target).trim() !== '' && Number.isFinite(typed)
    ? typed : (Number.isFinite(previous) && profile.default_target !== null && profile.default_target !== undefined ? previous : 10000);

  const h = hours(profile);
  const open = has(v, 'open') && HHMM.test(str(v.open)) ? v.open : h.open;
  const close = has(v, 'close') && HHMM.test(str(v.close)) ? v.close : h.close;
  out.operating_hours = JSON.stringify({ open, close });

  out.two_factor = has(v, 'two_factor') ? v.two_factor === true : profile.two_factor === true;
  const session = Number(has(v, 'session_duration_hrs') ? v.session_duration_hrs : profile.session_duration_hrs);
  out.session_duration_hrs = Number.isFinite(session) && session >= 1 ? session : (Number(profile.session_duration_hrs) >= 1 ? Number(profile.session_duration_hrs) : 8);
  const pin = Number(has(v, 'pin_expiry_days') ? v.pin_expiry_days : profile.pin_expiry_days);
  out.pin_expiry_days = Number.isInteger(pin) && pin >= 1 ? pin : (Number(profile.pin_expiry_days) >= 1 ? Number(profile.pin_expiry_days) : 90);

  let storedInvoice = profile.invoice_settings;
  if (typeof storedInvoice === 'string') { try { storedInvoice = JSON.parse(storedInvoice); } catch { storedInvoice = null; } }
  const invoice = {};
  for (const key of INVOICE_FIELDS) {
    const given = v.invoice && has(v.invoice, key) ? str(v.invoice[key]).trim() : str(storedInvoice?.[key] ?? INVOICE_DEFAULTS[key]);
    invoice[key] = given;
  }
  if (!HEX.test(invoice.brand_color)) invoice.brand_color = INVOICE_DEFAULTS.brand_color;
  if (!PROVIDERS.includes(invoice.mobile_money_provider)) invoice.mobile_money_provider = INVOICE_DEFAULTS.mobile_money_provider;
  out.invoice_settings = invoice;
  return out;
}

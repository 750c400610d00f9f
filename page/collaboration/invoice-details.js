// What the business prints on its documents (receipts, invoices,
// quotations), read in one place from the owner's profile: the address from
// its parts, the tax number (the invoice settings' tax PIN, else the
// business tax ID) and the invoice settings with their defaults.
const text = (v) => (v === undefined || v === null ? '' : String(v).trim());

export const INVOICE_DEFAULTS = Object.freeze({
  brand_color: '#4f46e5', logo_data: '', tax_pin: '', mobile_money_provider: 'M-Pesa',
  mobile_money_till: '', mobile_money_paybill: '', mobile_money_account_no: '', mobile_money_instructions: '',
  bank_name: '', bank_account_no: '', bank_swift: '', payment_terms: 'Due upon receipt',
  notes: 'Thank you for your business!',
});

/** The invoice settings of a profile, every member present (defaults for the missing ones). */
export function invoiceSettingsOf(profile) {
  const raw = profile?.invoice_settings;
  let stored = raw;
  if (typeof raw === 'string') { try { stored = JSON.parse(raw); } catch { stored = null; } }
  const out = { ...INVOICE_DEFAULTS };
  if (stored && typeof stored === 'object') {
    for (const key of Object.keys(INVOICE_DEFAULTS)) if (text(stored[key]) !== '') out[key] = text(stored[key]);
  }
  return out;
}

/** One line of address: street, city and postal code as entered (the older `address` column when they are empty). */
export function businessAddress(profile) {
  const p = profile ?? {};
  const parts = [text(p.street_address), text(p.city), text(p.zip_code)].filter(Boolean);
  return parts.length ? parts.join(', ') : text(p.address);
}

/** The tax number printed: the invoice settings' tax PIN, else the business tax ID. */
export function businessTaxId(profile) {
  return invoiceSettingsOf(profile).tax_pin || text(profile?.tax_id);
}

// The owner's settings form to profile columns: what is kept, what is
// refused, and that the account's lifecycle is never among the columns sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { profileChanges, LIFECYCLE_COLUMNS } from '../../page/collaboration/settings/profile-fields.js';
import { businessAddress, businessTaxId } from '../../page/collaboration/invoice-details.js';

const profile = {
  id: 'p1', full_name: 'Asha', mobile_number: '0712000000', currency: 'KES', default_target: 25000,
  status: 'deletion_requested', deletion_frozen: true, deletion_scheduled_for: '2030-01-01', brand_color: '#123456',
  invoice_settings: { tax_pin: 'P-9', payment_terms: 'Net 7' },
};

test('mobile numbers, targets, currency, timezone and hours: each case', () => {
  const cases = [
    [{ mobile_number: 'asha@example.com' }, 'mobile_number', '0712000000'],
    [{ mobile_number: ' 0755 ' }, 'mobile_number', '0755'],
    [{ default_target: '' }, 'default_target', 25000],
    [{ default_target: '12,500' }, 'default_target', 12500],
    [{ default_target: 'lots' }, 'default_target', 25000],
    [{ currency: 'xyz' }, 'currency', 'TZS'],
    [{ currency: 'ugx' }, 'currency', 'UGX'],
    [{ timezone: 'Mars/Base' }, 'timezone', 'Africa/Dar_es_Salaam'],
    [{ brand_color: 'red;}' }, 'brand_color', '#123456'],
    [{ open: '07:30', close: '25:00' }, 'operating_hours', '{"open":"07:30","close":"18:00"}'],
    [{ industry: 'weapons' }, 'industry', ''],
  ];
  for (const [values, key, want] of cases) assert.deepEqual(profileChanges(values, profile)[key], want, JSON.stringify(values));
  assert.equal(profileChanges({ mobile_number: 'a@b' }, { mobile_number: 'x@y' }).mobile_number, '');
  assert.equal(profileChanges({}, {}).default_target, 10000);
});

test('the changes never carry the lifecycle columns, and invoice settings are one whole object', () => {
  const out = profileChanges({ status: 'active', deletion_frozen: false, invoice: { bank_name: 'CRDB' } }, profile);
  for (const c of LIFECYCLE_COLUMNS) assert.equal(Object.hasOwn(out, c), false, c);
  assert.equal(out.invoice_settings.bank_name, 'CRDB');
  assert.equal(out.invoice_settings.tax_pin, 'P-9');
  assert.equal(out.invoice_settings.notes, 'Thank you for your business!');
});

test('documents print the address from its parts and the tax PIN before the tax ID', () => {
  assert.equal(businessAddress({ street_address: 'Mlimani City', city: 'Dar es Salaam', zip_code: '14101', address: 'old' }), 'Mlimani City, Dar es Salaam, 14101');
  assert.equal(businessAddress({ address: 'Old Rd' }), 'Old Rd');
  assert.equal(businessTaxId({ tax_id: 'TIN-1', invoice_settings: { tax_pin: 'PIN-2' } }), 'PIN-2');
  assert.equal(businessTaxId({ tax_id: 'TIN-1', invoice_settings: '{"tax_pin":""}' }), 'TIN-1');
});

test('a 3000 x 1000 logo is stored at 280 x 93; a 1000 x 3000 avatar is cut to its middle square', async () => {
  const { fitWithin, centralSquare } = await import('../../page/collaboration/settings/images.js');
  assert.deepEqual(fitWithin(3000, 1000, 280), { width: 280, height: 93 });
  assert.deepEqual(fitWithin(200, 100, 280), { width: 200, height: 100 }, 'a small logo is not enlarged');
  assert.deepEqual(centralSquare(1000, 3000), { x: 0, y: 1000, side: 1000 });
  assert.deepEqual(centralSquare(1200, 800), { x: 200, y: 0, side: 800 });
});

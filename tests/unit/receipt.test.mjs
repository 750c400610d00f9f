// What a till receipt says for a sale row: its lines by source, the date and
// time, the names in its header, the transaction id; and the saw-tooth edge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { receiptModel, receiptLines, linePrice, transactionId, receiptWhen, businessOf, branchNameOf } from '../../page/sales/receipt/model.js';
import { sawToothPoints } from '../../page/sales/receipt/layout.js';
import { pdfPageSize } from '../../page/sales/receipt/output.js';
// The texts, as the application loads them before any of its screens.
import '../../page/shell/i18n/index.js';

const money = (n) => `TSh ${Math.round(n).toLocaleString('en-US')}`;
const shown = (sale) => receiptModel(sale, { money, profile: {} }).lines.map((l) => [l.name, l.qty, l.price]);

test('item lines: basket lines with prices, else the items text, else one line priced with the amount', () => {
  const cases = [
    ['a custom item', { items: 'Custom Item', quantity: 3, amount: 300 }, [['Custom Item', '3x', 'TSh 300']]],
    ['a basket read from the server has no prices', { items: '2x Soap, 1x Rice', quantity: 3, amount: 450 }, [['Soap', '2x', '—'], ['Rice', '1x', '—']]],
    ['the same basket on the device that recorded it', {
      items: '2x Soap, 1x Rice', amount: 450,
      cart_items: [{ name: 'Soap', qty: 2, unit_price: 100, subtotal: 200 }, { name: 'Rice', qty: 1, unit_price: 0, subtotal: 250 }],
    }, [['Soap', '2x', 'TSh 200'], ['Rice', '1x', 'TSh 250']]],
    ['one line with its quantity in the text', { items: '12x Pencil', quantity: 12, amount: 1200 }, [['Pencil', '12x', 'TSh 1,200']]],
    ['a fraction', { items: '1.5x Sugar', amount: 300 }, [['Sugar', '1.5x', 'TSh 300']]],
    ['no items text, no amount', { items: '', amount: 0 }, [['Walk-in Sale', '1x', '—']]],
    ['an empty basket list falls back to the text', { items: '3x Tea', cart_items: [], amount: 90 }, [['Tea', '3x', 'TSh 90']]],
  ];
  for (const [name, sale, expected] of cases) assert.deepEqual(shown(sale), expected, name);
  assert.equal(linePrice({ unitPrice: 0, subtotal: 0, qty: 2 }), null);
  assert.deepEqual(receiptLines({ items: 'Soap, 2x Oil' }).map((l) => l.qty), [1, 2]);
});

test('header, customer and payment', () => {
  const m = receiptModel({ id: 'b3f1c2d4-0000-4000-8000-1234567890ab', amount: 450, created_at: '2026-03-01T10:00:00Z' },
    { money, profile: { full_name: 'Asha Shop', phone: '0712', tax_id: 'T-9' }, role: 'branch', branchName: 'Downtown', currentUser: 'Downtown (Manager)' });
  assert.deepEqual([m.business.name, m.business.phone, m.business.taxId, m.branch], ['Asha Shop', '0712', 'T-9', 'Downtown']);
  assert.deepEqual([m.customer, m.payment, m.total, m.transactionId], ['WALK IN', 'Cash', 'TSh 450', 'S--1234567890ab']);
  assert.equal(receiptModel({ customer: 'Walk-in Customer', payment: 'mobile' }, { money }).customer, 'WALK-IN CUSTOMER');
  assert.equal(receiptModel({ customer: 'x', payment: 'mobile' }, { money }).payment, 'Mobile Money');
  assert.deepEqual(businessOf(null), { name: 'Business', phone: '', address: '', email: '', taxId: '' });
  assert.equal(businessOf({ business_name: 'B', full_name: 'F', mobile_number: '1', phone: '2' }).phone, '1');
  const branches = [{ id: 'b1', name: 'Uptown' }];
  const cases = [
    [{ branches: { name: 'Embedded' }, branch_id: 'b1' }, { role: 'owner', branches }, 'Embedded'],
    [{ branch_id: 'b1' }, { role: 'owner', branches }, 'Uptown'],
    [{ branch_id: 'zz' }, { role: 'owner', branches, currentUser: 'Owner Name' }, 'Owner Name'],
    [{ branch_id: 'b1' }, { role: 'branch', currentUser: 'Uptown (Manager)' }, 'Uptown (Manager)'],
    [{}, {}, 'Branch'],
  ];
  for (const [sale, ctx, expected] of cases) assert.equal(branchNameOf(sale, ctx), expected, JSON.stringify(ctx));
  assert.equal(transactionId({}, 1700000000123), 'S-1700000000123');
});

test('the date is the UTC calendar day, the time the local time of the same instant', () => {
  // 00:30 in a zone three hours ahead of UTC is still the previous day in UTC.
  const when = receiptWhen('2026-05-03T21:30:00Z', { locale: 'en-GB', timeZone: 'Africa/Nairobi' });
  assert.equal(when.date, '2026-05-03');
  assert.match(when.time, /^00:30/);
  assert.match(receiptWhen(null).date, /^\d{4}-\d{2}-\d{2}$/);
});

test('saw-tooth edges: 32 teeth across 320 px, up at the top and down at the bottom; the PDF page is the block at 96 px per inch', () => {
  const up = sawToothPoints(true).split(' ');
  const down = sawToothPoints(false).split(' ');
  assert.equal(up.length, 65);
  assert.deepEqual([up[0], up[1], up[2], up.at(-1)], ['0,14', '5,0', '10,14', '320,14']);
  assert.deepEqual([down[0], down[1], down[2], down.at(-1)], ['0,0', '5,14', '10,0', '320,0']);
  const page = pdfPageSize({ width: 640, height: 1264 });
  assert.ok(Math.abs(page.width - 84.67) < 0.01);
  assert.ok(Math.abs(page.height - 632 * 0.264583) < 1e-9, 'a longer receipt gives a longer page');
});

test('in Kiswahili the receipt\'s own words are Kiswahili; names and amounts are as in English', async () => {
  const { state } = await import('../../page/shell/state.js');
  const before = state.lang;
  state.lang = 'sw';
  try {
    const m = receiptModel({ amount: 450 }, { money });
    assert.deepEqual([m.customer, m.payment, m.total, m.lines[0].name], ['MTEJA WA PAPO HAPO', 'Taslimu', 'TSh 450', 'Mauzo ya Papo Hapo']);
    assert.equal(receiptModel({ customer: 'Zawadi', payment: 'mobile' }, { money }).payment, 'Pesa kwa Simu');
  } finally {
    state.lang = before;
  }
});

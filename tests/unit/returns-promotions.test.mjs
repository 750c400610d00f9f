// Returns and promotions, the logic apart from the screen: a campaign's
// state on a given UTC day, the order of the cards, the texts a card shows,
// the records the two forms send, and the figures of the returns view.
import test from 'node:test';
import assert from 'node:assert/strict';
import { utcToday, promotionState, orderPromotions, dealText, expiryText, promotionFromForm } from '../../page/sales/promotions/rules.js';
import { returnFigures, returnFromForm, catalogMap, statusStyle } from '../../page/sales/returns/rules.js';

const TODAY = '2027-01-03';
const parse = (s) => { const n = parseFloat(String(s).replace(/,/g, '')); return Number.isFinite(n) ? n : 0; };
const currency = (n) => `TSh ${Number(n).toLocaleString('en-US')}`;
const t = (_k, d) => d;

test('a campaign\'s state on a UTC day', () => {
  const cases = [
    ['expires today, active', { is_active: true, expires_at: TODAY }, 'active'],
    ['expired yesterday though active', { is_active: true, expires_at: '2027-01-02' }, 'expired'],
    ['expired yesterday and paused', { is_active: false, expires_at: '2027-01-02' }, 'expired'],
    ['no expiry, paused', { is_active: false, expires_at: null }, 'paused'],
    ['a timestamp expiring tomorrow', { is_active: true, expires_at: '2027-01-04T00:00:00+00:00' }, 'active'],
  ];
  for (const [what, p, want] of cases) assert.equal(promotionState(p, TODAY), want, what);
  assert.equal(utcToday(new Date('2027-01-03T23:30:00-05:00')), '2027-01-04', 'the UTC date, not the local one');
});

test('live campaigns first, then paused and expired ones, each group as read', () => {
  const rows = [
    { id: 'a', is_active: false },
    { id: 'b', is_active: true, expires_at: '2027-01-01' },
    { id: 'c', is_active: true },
    { id: 'd', is_active: false },
    { id: 'e', is_active: true, expires_at: TODAY },
  ];
  assert.deepEqual(orderPromotions(rows, TODAY).map((p) => p.id), ['c', 'e', 'a', 'b', 'd']);
});

test('the card texts: the deal and the expiry', () => {
  assert.equal(dealText({ discount_type: 'percentage', discount_value: 15 }, currency), '15% OFF');
  assert.equal(dealText({ discount_type: 'fixed', discount_value: 5000 }, currency), 'TSh 5,000 OFF');
  assert.equal(expiryText({ expires_at: '2027-02-01' }, t), 'Exp: 2027-02-01');
  assert.equal(expiryText({ expires_at: null }, t), 'No Expiry');
});

test('the record a new campaign sends, and what the form refuses', () => {
  const ok = promotionFromForm({ name: ' Weekend ', type: 'percentage', value: '15', min: '', expires: '', description: '', branchId: '' }, 'own-1', parse);
  assert.deepEqual(ok, { owner_id: 'own-1', branch_id: null, name: 'Weekend', discount_type: 'percentage', discount_value: 15,
    min_amount: null, expires_at: null, description: null, is_active: true });
  const fixed = promotionFromForm({ name: 'Cash off', type: 'fixed', value: '5,000', min: '20,000', expires: '2027-02-01', branchId: 'br-1' }, 'own-1', parse);
  assert.equal(fixed.discount_value, 5000);
  assert.equal(fixed.min_amount, 20000);
  assert.equal(fixed.branch_id, 'br-1');
  const refused = [
    [{ name: '', value: '10' }, /required/],
    [{ name: 'x', value: '0' }, /required/],
    [{ name: 'x', value: '' }, /required/],
    [{ name: 'x', type: 'percentage', value: '101' }, /at most 100/],
    [{ name: 'x', type: 'fixed', value: '-5' }, /above 0/],
  ];
  for (const [fields, why] of refused) assert.throws(() => promotionFromForm(fields, 'own-1', parse), why, JSON.stringify(fields));
});

test('the figures of the returns view: only approved refunds count as refunded', () => {
  const rows = [
    { status: 'approved', return_amount: 1500 }, { status: 'approved', return_amount: '2500.5' },
    { status: 'pending', return_amount: 9000 }, { status: 'rejected', return_amount: 7000 }, { status: 'odd', return_amount: 1 },
  ];
  assert.deepEqual(returnFigures(rows), { total: 5, pending: 1, refunded: 4000.5 });
  assert.equal(statusStyle('odd'), 'pending');
});

test('the record a filing sends', () => {
  const map = catalogMap([{ name: 'Kettle', item_type: 'product' }, { name: 'Repair', item_type: 'service' }]);
  const base = { item: 'Kettle', quantity: '2', refund: '4,500.50', reason: 'wrong_item', restock: true, saleId: 's-1', branchId: 'b-1' };
  assert.deepEqual(returnFromForm(base, map, parse), {
    branch_id: 'b-1', sale_id: 's-1', item_name: 'Kettle', quantity: 2, return_amount: 4500.5, reason: 'wrong_item',
    restock: true, item_type: 'product', status: 'pending',
  });
  const cases = [
    ['a service is never restocked, even with the box ticked', { item: 'Repair' }, { restock: false, item_type: 'service' }],
    ['a typed name with no items is a product', { item: ' Mystery box ' }, { item_name: 'Mystery box', item_type: 'product' }],
    ['an empty quantity is 1', { quantity: '' }, { quantity: 1 }],
    ['a 0 typed by hand is kept', { quantity: '0' }, { quantity: 0 }],
    ['no linked sale', { saleId: '' }, { sale_id: null }],
    ['an unknown reason is the default', { reason: 'bogus' }, { reason: 'defective' }],
  ];
  for (const [what, change, want] of cases) {
    const got = returnFromForm({ ...base, ...change }, map, parse);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${what}: ${k}`);
  }
  for (const change of [{ refund: '0' }, { refund: '' }, { refund: '-5' }, { item: '   ' }]) {
    assert.throws(() => returnFromForm({ ...base, ...change }, map, parse), /Item name and refund amount are required/, JSON.stringify(change));
  }
});

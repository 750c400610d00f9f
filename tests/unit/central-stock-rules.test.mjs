// The main store's arithmetic: which branch items stand for a central item,
// the list filters, the ledger's reconciliation, the dispatch hub's staging
// and the registration arguments a replay sends again.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  enrichCentralItems, passesFilter, reconcileItem, clampStage, autoFillQuantity, centralItemArgs,
} from '../../page/data/central-stock-rules.js';

const central = { id: 'c1', name: 'Rice 50kg', sku: 'RC-1', min_threshold: 0, main_store_stock: 0, retail_price: 1000, cost_price: 600 };

describe('linked branch items', () => {
  test('by link, else the same SKU, else the same name (any case, trimmed); empty SKU or name never matches', () => {
    const [item] = enrichCentralItems([central], [
      { id: 'a', branch_id: 'b1', central_item_id: 'c1', quantity: 2 },
      { id: 'b', branch_id: 'b2', sku: ' rc-1 ', quantity: 3 },
      { id: 'c', branch_id: 'b3', name: 'RICE 50KG ', quantity: 4 },
      { id: 'd', branch_id: 'b3', sku: '', name: '', quantity: 100 },
      { id: 'e', branch_id: 'b1', central_item_id: 'other', sku: 'X', name: 'Beans', quantity: 50 },
    ]);
    assert.deepEqual(item.inventory.map((i) => i.id), ['a', 'b', 'c']);
    assert.equal(item.globalQty, 9);
    assert.equal(item.branchCount, 3);
  });
});

describe('list filters', () => {
  // threshold 0 counts as 5
  const cases = [
    [{ main_store_stock: 0, globalQty: 0 }, { low_stock: false, out_of_stock: true, in_stock: false }],
    [{ main_store_stock: 5, globalQty: 0 }, { low_stock: true, out_of_stock: false, in_stock: false }],
    [{ main_store_stock: 0, globalQty: 3 }, { low_stock: true, out_of_stock: false, in_stock: false }],
    [{ main_store_stock: 6, globalQty: 2 }, { low_stock: true, out_of_stock: false, in_stock: true }],
  ];
  for (const [figures, want] of cases) {
    test(`main ${figures.main_store_stock}, branches ${figures.globalQty}`, () => {
      for (const [filter, expected] of Object.entries(want)) assert.equal(passesFilter({ ...central, ...figures }, filter), expected, filter);
    });
  }
});

describe('reconciliation', () => {
  const moves = (list) => list.map(([movement_type, quantity]) => ({ central_item_id: 'c1', movement_type, quantity }));
  const cases = [
    ['dispatched 10, returned 2, sold 5, held 3', [['dispatch', 10], ['return_to_main', 2], ['sale', 5]], 3, true],
    ['the same with 2 held', [['dispatch', 10], ['return_to_main', 2], ['sale', 5]], 2, false],
    ['returns above dispatches count as 0 net, not negative', [['dispatch', 2], ['return', 5]], 0, true],
    ['other items\' movements and restocks do not count', [['dispatch', 4], ['restock', 40], ['transfer', 3]], 4, true],
  ];
  for (const [name, list, held, balanced] of cases) {
    test(name, () => {
      const r = reconcileItem({ ...central, globalQty: held }, [...moves(list), { central_item_id: 'c2', movement_type: 'sale', quantity: 9 }]);
      assert.equal(r.balanced, balanced);
    });
  }
  test('sales value and profit use the retail price and cost', () => {
    const r = reconcileItem({ ...central, globalQty: 3 }, moves([['dispatch', 8], ['sale', 5]]));
    assert.deepEqual([r.net, r.salesValue, r.remainingValue, r.grossProfit], [8, 5000, 3000, 2000]);
  });
});

describe('dispatch hub staging', () => {
  test('typed quantities stay within 0 … main-store stock', () => {
    for (const [typed, stock, want] of [[1500, 40, 40], [-3, 40, 0], ['', 40, 0], [NaN, 40, 0], [7.9, 40, 7], [5, 0, 0]]) {
      assert.equal(clampStage(typed, stock), want, `${typed} of ${stock}`);
    }
  });
  test('auto-fill stages max(10, 3f − w), at most the main-store stock, for low branches only', () => {
    for (const [main, held, level, want] of [[100, 2, 4, 10], [100, 1, 6, 17], [12, 1, 6, 12], [100, 7, 6, 0], [0, 0, 5, 0], [100, undefined, 0, 15]]) {
      assert.equal(autoFillQuantity(main, held, level), want, `main ${main}, held ${held}, level ${level}`);
    }
  });
});

describe('registration arguments', () => {
  test('a service carries no stock, threshold, supplier or capital; prices fall back to retail', () => {
    const id = '6b0f1f2e-8f43-4a43-9d3c-0d6c1d7a0c11';
    const supplier = '0b8d9c1e-2f43-4a43-9d3c-0d6c1d7a0c22';
    const product = centralItemArgs({ name: ' Sugar ', price: '1,200', main_store_stock: '30.7', supplier_id: supplier, capital_account_id: supplier }, id);
    assert.deepEqual([product.p_id, product.p_name, product.p_retail_price, product.p_wholesale_price, product.p_main_store_stock, product.p_min_threshold, product.p_supplier_id],
      [id, 'Sugar', 1200, 1200, 30, 5, supplier]);
    const service = centralItemArgs({ name: 'Repair', item_type: 'service', retail_price: 500, main_store_stock: 9, min_threshold: 3, supplier_id: supplier, capital_account_id: supplier }, id);
    assert.deepEqual([service.p_main_store_stock, service.p_min_threshold, service.p_supplier_id, service.p_capital_account_id, service.p_item_type], [0, 0, null, null, 'service']);
    assert.equal(centralItemArgs({ name: 'x', supplier_id: 'not-a-uuid' }, id).p_supplier_id, null);
  });
});

// Global operations of features whose code loads on first use. Consoles,
// scripts and page markup may call them from the first screen on: each name
// here loads its module at the first call and hands the call on; the module
// then publishes its own functions under the same names, which replace
// these. The first screen's cost stays as it is, since nothing loads before
// it is called.
import { VIEWS } from './nav/views.js';
import { loadViewModule } from './nav/loader.js';

const FACES = [
  [() => import('../sales/pos.js'), [
    'openSaleForm', 'openAddSaleModal', 'handleBarcodeScan',
    // Each acts on the open sale form.
    'setSaleMode', 'addSaleCartItem', 'addSaleCartItemFromQuickBar', 'updateSaleCartItemQty', 'updateSaleCartItemPriceType',
    'updateSaleCartItemCustomPrice', 'removeSaleCartItem', 'clearSaleCart', 'renderSaleCartTable', 'onSaleProductChange',
    'setSalePriceType', 'updateSaleTotal', 'toggleSaleCustomerDropdown', 'filterSaleCustomers', 'selectSaleCustomer',
    'refreshSaleProducts', 'handleAddSale',
  ]],
  // Each takes the central item form to save; they come with the main-store view.
  [() => loadViewModule(VIEWS.find((v) => v.id === 'central_inventory')), ['saveCentralItem', 'updateCentralItem']],
];

/** Puts a face on `target` for every name its module has not published yet. */
export function installLazyFaces(target = globalThis, faces = FACES) {
  for (const [load, names] of faces) {
    for (const name of names) {
      if (typeof target[name] === 'function') continue;
      const face = async (...args) => {
        await load();
        const fn = target[name];
        if (typeof fn !== 'function' || fn === face) throw new Error(`${name} is not available`);
        return fn(...args);
      };
      target[name] = face;
    }
  }
}

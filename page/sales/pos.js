// The point of sale: the full-screen sale form a branch records its sales
// with, in two modes (one item quickly, or a basket of many), with the
// customer picker and the barcode lookup. The form itself lives in
// pos/form.js; this module loads what it needs, opens it as a modal page and
// sends a submitted sale down its road:
//   recorded   one `create_sale` call with every basket line (recordSale);
//   queued     the device is offline or the server out of reach: the
//              offline sale queue replays it later under the same client id;
//   request    the branch may not record sales itself (`sales_add`): the
//              owner gets an approval request carrying the sale and its id.
// After a sale the shell event 'sale-recorded' ({ road, draft, sale |
// record | request }) is emitted, so open lists and dashboards refresh, and
// the sales view is shown.
import { state } from '../shell/state.js';
import { emitShellEvent } from '../shell/events.js';
import { registerModalPage, openModal, closeModal } from '../shell/ui/modal.js';
import { showView } from '../shell/ui/navigate.js';
import { showToast } from '../shell/ui/toast.js';
import { fmt } from '../shell/ui/format.js';
import { t } from '../shell/ui/language.js';
import { addActivity, branchCanDo } from '../shell/ui/helpers.js';
import { recordSale, generateClientUUID } from '../data/index.js';
import { dbInventory } from '../data/db-inventory.js';
import { dbRequests } from '../data/db-requests.js';
import { dbCustomers } from '../data/db-customers.js';
import { saleFormMarkup, mountSaleForm, SALE_FORM_TYPE } from './pos/form.js';
import { submitSale } from './pos/submit.js';
import { findByCode } from './pos/barcode-index.js';
import { retailPriceOf } from './pos/price-map.js';

// The form holds up to this many of the branch's items (the first by name);
// a code beyond them is looked up on the server.
const FORM_ITEMS = 10000;

let session = null; // { branchId, items, count, customers, allowed }
let controller = null;

/** Owners (and the operator) record directly; a branch manager only with `sales_add`. */
function mayRecord() {
  return state.role !== 'branch' || branchCanDo('sales_add');
}

async function loadItems(branchId) {
  const { items, count } = await dbInventory.fetchAll(branchId, { page: 1, pageSize: FORM_ITEMS });
  return { items: Array.isArray(items) ? items : [], count: Number(count) || 0 };
}

async function loadSession(branchId) {
  const [{ items, count }, customers] = await Promise.all([loadItems(branchId), dbCustomers.fetchAllList(branchId)]);
  return { branchId, items, count, customers: Array.isArray(customers) ? customers : [], allowed: mayRecord() };
}

function branchName() {
  return state.branchProfile?.name || (state.branches ?? []).find((b) => String(b?.id) === String(session?.branchId))?.name || t('branch', 'Branch');
}

/** What the seller sees after each road; the form closes on all three. */
function afterSubmit(result, draft) {
  emitShellEvent('sale-recorded', { ...result, draft });
  if (result.road === 'request') {
    showToast(t('pos_sent_for_approval', 'Sale submitted for owner approval!'), 'success');
    showView('requests');
    return;
  }
  if (result.road === 'queued') {
    // The queue shows its own notice.
    addActivity('sale', t('pos_activity_offline', 'New sale (Offline) to {customer}', { customer: draft.customer }), branchName(), draft.amount);
  } else {
    addActivity('sale', t('pos_activity_sale', 'New sale to {customer}', { customer: draft.customer }), branchName(), draft.amount);
    showToast(t('pos_sale_recorded', 'Sale of {amount} recorded!', { amount: fmt.currency(draft.amount) }), 'success');
  }
  showView('sales');
}

async function submit(draft) {
  const { allowed, branchId } = session;
  try {
    const result = await submitSale(draft, {
      allowed, branchId, ownerId: state.ownerId ?? state.profile?.id ?? null, newId: generateClientUUID,
      recordSale: (d, b) => recordSale(d, b),
      addRequest: (row) => dbRequests.add(row),
    });
    afterSubmit(result, draft);
    return { done: true };
  } catch (err) {
    const message = err?.message ?? String(err);
    showToast(allowed
      ? t('pos_record_failed', 'Failed to record sale: {error}', { error: message })
      : t('pos_request_failed', 'Failed to submit sale for approval: {error}', { error: message }), 'error');
    return { done: false };
  }
}

/** A code that is not among the form's items: asked of the server when the branch has more items than the form holds. */
async function lookupMissing(code) {
  if (!session || session.count <= session.items.length) return null;
  const { items } = await dbInventory.fetchAll(session.branchId, { page: 1, pageSize: 50, search: code });
  return findByCode(items ?? [], code);
}

function mount(page) {
  if (!page || page.dataset.saleMounted) return;
  page.dataset.saleMounted = 'yes';
  controller = mountSaleForm(page, session, {
    submit,
    toast: showToast,
    lookupMissing,
    // The camera reader loads with the scanner, on the first press of the camera button.
    openCamera: (onCode) => import('../stock/scanner.js').then((m) => m.openCameraScannerModal({ onCode })),
    refreshItems: async () => {
      const { items, count } = await loadItems(session.branchId);
      Object.assign(session, { items, count });
      return items;
    },
  });
}

const drawnForm = () => document.querySelector(`#mainContent > .orv-modal-page[data-modal-type="${SALE_FORM_TYPE}"]`);

registerModalPage(SALE_FORM_TYPE, () => saleFormMarkup({ allowed: session?.allowed ?? mayRecord() }), {
  // After a reload the page comes back from the modal history without its
  // items: load them, or leave when they cannot be had.
  afterOpen: async (data, page) => {
    if (page.dataset.saleMounted) return;
    try {
      session = await loadSession(data?.branchId ?? state.branchId);
      mount(page);
    } catch (err) {
      showToast(t('pos_load_failed', 'Failed to load product list: {error}', { error: err?.message ?? err }), 'error');
      closeModal();
    }
  },
});

/**
 * Opens the sale form for the signed-in branch (or `options.branchId`).
 * Resolves to the form's controller, or null when the items could not be
 * loaded (the form stays closed).
 */
export async function openSaleForm(options = {}) {
  const branchId = options.branchId ?? state.branchId;
  try {
    session = await loadSession(branchId);
  } catch (err) {
    showToast(t('pos_load_failed', 'Failed to load product list: {error}', { error: err?.message ?? err }), 'error');
    return null;
  }
  if (!session.items.length) showToast(t('pos_no_items_yet', 'No products or services found! Please add items to Inventory first.'), 'warning');
  controller = null;
  if (!openModal(SALE_FORM_TYPE, { branchId })) return null;
  mount(drawnForm());
  if (options.mode === 'cart') controller?.setSaleMode('cart');
  return controller;
}

const liveController = () => (drawnForm()?.dataset.saleMounted ? controller : null);

/**
 * A scanned or typed code (also from the camera scanner): into the open
 * sale form, or, without one, the branch's item it names is shown.
 */
export async function handleBarcodeScan(code) {
  const text = String(code ?? '').trim();
  if (!text) return null;
  const form = liveController();
  if (form) return form.handleBarcodeScan(text);
  try {
    const { items } = await dbInventory.fetchAll(state.branchId, { page: 1, pageSize: 50, search: text });
    const item = findByCode(items ?? [], text);
    if (!item) showToast(t('pos_code_not_found', 'No catalog product found for SKU / Barcode: "{code}"', { code: text }), 'warning');
    else showToast(t('pos_scan_found', '✓ Product: {name} ({price})', { name: item.name, price: fmt.currency(retailPriceOf(item)) }), 'success');
    return item;
  } catch (err) {
    showToast(t('pos_scan_error', 'Error matching barcode: {error}', { error: err?.message ?? err }), 'error');
    return null;
  }
}

// The form's operations for consoles and scripts; each acts on the open form.
const onForm = (name) => (...args) => liveController()?.[name](...args);
const FORM_OPERATIONS = [
  'setSaleMode', 'addSaleCartItem', 'addSaleCartItemFromQuickBar', 'updateSaleCartItemQty', 'updateSaleCartItemPriceType',
  'updateSaleCartItemCustomPrice', 'removeSaleCartItem', 'clearSaleCart', 'renderSaleCartTable', 'onSaleProductChange',
  'setSalePriceType', 'updateSaleTotal', 'toggleSaleCustomerDropdown', 'filterSaleCustomers', 'selectSaleCustomer',
  'refreshSaleProducts', 'handleAddSale',
];

if (typeof window !== 'undefined') {
  Object.assign(window, {
    openSaleForm, openAddSaleModal: openSaleForm, handleBarcodeScan,
    ...Object.fromEntries(FORM_OPERATIONS.map((n) => [n, onForm(n)])),
  });
}

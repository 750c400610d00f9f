// Modal pages: full-height pages (forms, details, editors) drawn in the main
// content area over the current view, with a back history. The history and
// the page on screen are kept in the per-run store so that a reload brings
// the same stack back.
import { runStore, html, raw, escapeHtml } from './dom.js';
import { t } from './language.js';
import { showToast } from './toast.js';
import { refreshIcons, iconHtml } from './icons.js';
import { initNumberFormatting } from './amount-fields.js';
import { hideDialogOverlay } from './dialogs.js';
import { labelKitControls } from './control-labels.js';

const DETAILS_KEY = 'orv_active_details_modal';
const STOCK_OPS_KEY = 'orv_active_stock_ops';
const STACK_KEY = 'orv_modal_stack';

const builders = new Map();
const followUps = new Map();

/** A module registers the page it owns: build(data) returns markup (escape data with html``). */
export function registerModalPage(type, build, { afterOpen } = {}) {
  builders.set(type, build);
  if (afterOpen) followUps.set(type, afterOpen);
}

const fallbackState = {};
function st() {
  const s = globalThis.state || fallbackState;
  if (!Array.isArray(s._modalHistory)) s._modalHistory = [];
  if (s._currentModalType === undefined) s._currentModalType = '';
  return s;
}

export function getModalHTML(type, data) {
  const build = builders.get(type);
  if (!build) return '';
  const out = build(data);
  return out ? String(out) : '';
}

function mainArea() {
  return document.getElementById('mainContent');
}

// ---- persistence of the stack ------------------------------------------------

function isDetailsType(type) {
  return typeof type === 'string' && type.endsWith('Details') && type !== 'auditDetails';
}

function portableData(type, data) {
  if (data && isDetailsType(type) && data.id !== undefined) return { __detailsId: String(data.id) };
  return data ?? null;
}

function portableContext(ctx) {
  if (!ctx || typeof ctx !== 'object') return ctx ?? null;
  if (typeof Element !== 'undefined' && ctx instanceof Element) return null;
  return ctx;
}

function portableEntry(e) {
  return {
    type: e.type,
    viewId: e.viewId ?? null,
    context: portableContext(e.context),
    modalType: e.modalType || '',
    modalData: portableData(e.modalType, e.modalData),
    modalMarkup: e.modalType === 'custom_raw' ? e.modalMarkup || '' : undefined,
  };
}

function persistStack() {
  const s = st();
  if (!s._currentModalType) {
    runStore.remove(STACK_KEY);
    return;
  }
  const snapshot = {
    history: s._modalHistory.map(portableEntry),
    current: portableEntry({ type: 'modal', viewId: s.activeView, modalType: s._currentModalType, modalData: s._currentModalData, modalMarkup: s._currentModalMarkup }),
  };
  try {
    runStore.set(STACK_KEY, JSON.stringify(snapshot));
  } catch {
    // A record that cannot be written out (cycles) only loses the reload restore.
    runStore.remove(STACK_KEY);
  }
}

/** Called by navigation when it switches to a view: forgets the modal stack. */
export function clearModalHistory() {
  const s = st();
  s._modalHistory = [];
  s._currentModalType = '';
  s._currentModalData = null;
  s._currentModalMarkup = '';
  runStore.remove(STACK_KEY);
  document.getElementById('mainContent')?.classList.remove('orv-modal-host');
}

// ---- focus -------------------------------------------------------------------

function focusDescriptor(node) {
  if (!node || node === document.body || !node.isConnected) return null;
  return { node, id: node.id || null };
}

function restoreFocus(desc) {
  if (!desc) return;
  const target = desc.node?.isConnected ? desc.node : desc.id ? document.getElementById(desc.id) : null;
  if (target && typeof target.focus === 'function') {
    try { target.focus({ preventScroll: false }); } catch { /* element no longer focusable */ }
  }
}

// ---- drawing -----------------------------------------------------------------

const CLOSE_SELECTOR = '[onclick*="closeModal"], [data-modal-close]';

function normaliseBackButton(page) {
  const top = page.querySelector('[data-modal-top]') || page.querySelector('header') || page.firstElementChild;
  if (!top) return null;
  const bottom = page.querySelectorAll('[data-modal-bottom], footer');
  const inBottom = (b) => [...bottom].some((f) => f.contains(b));
  let closers = [...top.querySelectorAll(CLOSE_SELECTOR)].filter((b) => b.tagName === 'BUTTON' || b.tagName === 'A');
  if (!closers.length) {
    const any = [...page.querySelectorAll(CLOSE_SELECTOR)].find((b) => (b.tagName === 'BUTTON' || b.tagName === 'A') && !inBottom(b));
    if (any) closers = [any];
  }
  if (!closers.length) return null;
  const back = closers[0];
  for (const extra of closers.slice(1)) if (top.contains(extra)) extra.remove();

  const label = back.getAttribute('data-close-text') || t('back', 'Back');
  back.textContent = '';
  back.insertAdjacentHTML('afterbegin', iconHtml('chevron-left', 'w-4 h-4'));
  const span = document.createElement('span');
  span.textContent = label;
  back.appendChild(span);
  back.classList.add('orv-back-btn');
  back.setAttribute('type', 'button');
  back.setAttribute('data-modal-close', '');
  back.setAttribute('aria-label', label);

  const wrapper = back.parentElement;
  if (wrapper && wrapper !== top) {
    top.insertBefore(back, top.firstChild);
    if (!wrapper.textContent.trim() && !wrapper.querySelector('h1,h2,h3,h4,input,select,button,img,svg,i')) wrapper.remove();
  } else if (top.firstChild !== back) {
    top.insertBefore(back, top.firstChild);
  }
  return back;
}

function drawPage(type, markup) {
  const main = mainArea();
  if (!main) return null;
  const page = document.createElement('div');
  page.className = 'orv-modal-page';
  page.setAttribute('data-modal-type', type);
  page.innerHTML = markup;
  main.replaceChildren(page);
  main.classList.add('orv-modal-host');
  main.scrollTop = 0;

  const back = normaliseBackButton(page);
  page.querySelectorAll('[data-modal-bottom], footer').forEach((bar) => bar.classList.add('orv-modal-bottom-centered'));
  hideDialogOverlay();
  refreshIcons(page);
  initNumberFormatting(page);
  labelKitControls(page);

  const first = page.querySelector('[autofocus]') || page.querySelector('[data-modal-body] input:not([type=hidden]), [data-modal-body] textarea, [data-modal-body] select');
  const focusTarget = first || back;
  if (focusTarget) setTimeout(() => { if (focusTarget.isConnected) focusTarget.focus({ preventScroll: true }); }, 30);
  return page;
}

/**
 * Shows a modal page. The first argument is a registered page type or page
 * markup (beginning with "<"); returns true when a page was shown.
 */
export function openModal(typeOrMarkup, data = null, fromHistory = false) {
  let type;
  let markup;
  if (typeof typeOrMarkup === 'string' && typeOrMarkup.trimStart().startsWith('<')) {
    type = 'custom_raw';
    markup = typeOrMarkup;
  } else {
    type = typeOrMarkup;
    markup = getModalHTML(type, data);
  }
  if (!markup) return false;

  const s = st();
  if (!fromHistory) {
    s._modalHistory.push({
      type: s._currentModalType ? 'modal' : 'view',
      viewId: s.activeView ?? null,
      context: s.activeViewContext ?? null,
      modalType: s._currentModalType || '',
      modalData: s._currentModalData ?? null,
      modalMarkup: s._currentModalMarkup || '',
      focus: focusDescriptor(document.activeElement),
    });
  }
  s._currentModalType = type;
  s._currentModalData = data;
  s._currentModalMarkup = type === 'custom_raw' ? markup : '';
  if (isDetailsType(type) && data && data.id !== undefined && data.id !== null) {
    runStore.set(DETAILS_KEY, JSON.stringify({ type: type.slice(0, -'Details'.length), id: String(data.id) }));
  }

  const page = drawPage(type, markup);
  persistStack();

  const after = followUps.get(type);
  if (after && page) setTimeout(() => { try { after(data, page); } catch (err) { console.warn('[Modal] follow-up failed', type, err); } }, 50);
  return true;
}

function homeViewForRole(role) {
  return role === 'branch' ? 'dashboard' : 'overview';
}

async function reopenEntry(entry) {
  const data = entry.modalData;
  if (entry.modalType === 'custom_raw') return openModal(entry.modalMarkup || '', data, true);
  if (data && data.__detailsId !== undefined) {
    const kind = entry.modalType.slice(0, -'Details'.length);
    const record = await fetchDetailsRecord(kind, data.__detailsId);
    return openModal(entry.modalType, record, true);
  }
  return openModal(entry.modalType, data, true);
}

function leaveToView(viewId, context) {
  const s = st();
  runStore.remove(DETAILS_KEY);
  s._currentModalType = '';
  s._currentModalData = null;
  s._currentModalMarkup = '';
  runStore.remove(STACK_KEY);
  const main = mainArea();
  main?.classList.remove('orv-modal-host');
  if (typeof globalThis.switchView === 'function') {
    globalThis.switchView(viewId, context ?? null, true);
  } else if (main) {
    main.replaceChildren();
  }
}

/** One step back in the modal history. */
export async function closeModal() {
  runStore.remove(STOCK_OPS_KEY);
  hideDialogOverlay(true);
  const s = st();
  const entry = s._modalHistory.pop();
  if (!entry) {
    leaveToView(homeViewForRole(s.role), null);
    return;
  }
  if (entry.type === 'modal' && entry.modalType) {
    try {
      await reopenEntry(entry);
    } catch (err) {
      showToast(`Failed to load details: ${err?.message || err}`, 'error');
      leaveToView(entry.viewId || homeViewForRole(s.role), entry.context);
    }
  } else {
    leaveToView(entry.viewId || homeViewForRole(s.role), entry.context);
  }
  persistStack();
  restoreFocus(entry.focus);
}

// ---- details and edit openers -------------------------------------------------

function repo(name) {
  const r = globalThis[name];
  if (!r) throw new Error(`${name} is not available`);
  return r;
}

function rowsOf(result) {
  if (Array.isArray(result)) return result;
  if (result && Array.isArray(result.data)) return result.data;
  return [];
}

async function fetchSaleWithProfit(id) {
  const sale = await repo('dbSales').fetchOne(id);
  if (sale && sale.product_id && globalThis.dbInventory?.fetchOne) {
    try {
      const product = await globalThis.dbInventory.fetchOne(sale.product_id);
      if (product) {
        const quantity = Number(sale.quantity) || Number(/^\s*(\d+(?:\.\d+)?)\s*x/i.exec(sale.items || '')?.[1]) || 1;
        sale.cost_price = Number(product.cost_price) || 0;
        sale.profit = (Number(sale.amount) || 0) - sale.cost_price * quantity;
      }
    } catch { /* the sale shows without a profit line */ }
  }
  return sale;
}

async function fetchBranchBundle(id) {
  const s = st();
  let branch = (s.branches || []).find((b) => String(b.id) === String(id));
  if (!branch) branch = await repo('dbBranches').fetchOne(id);
  if (!branch) return branch;
  const page = { page: 1, pageSize: 1000 };
  const quiet = (p) => Promise.resolve(p).then(rowsOf, () => []);
  const [inventory, sales, expenses] = await Promise.all([
    quiet(globalThis.dbInventory?.fetchAll?.(id, page)),
    quiet(globalThis.dbSales?.fetchAll?.(id, page)),
    quiet(globalThis.dbExpenses?.fetchAll?.(id, page)),
  ]);
  return { ...branch, _inventory: inventory, _sales: sales, _expenses: expenses };
}

const DETAIL_FETCHERS = {
  sale: fetchSaleWithProfit,
  expense: (id) => repo('dbExpenses').fetchOne(id),
  inventory: (id) => repo('dbInventory').fetchOne(id),
  note: (id) => repo('dbNotes').fetchOne(id),
  customer: (id) => repo('dbCustomers').fetchOne(id),
  loan: (id) => repo('dbLoans').fetchOne(id),
  task: async (id) => {
    const task = await repo('dbTasks').fetchOne(id);
    if (task) {
      try { task._comments = rowsOf(await globalThis.dbTaskComments?.fetchAll?.(id)); } catch { task._comments = []; }
    }
    return task;
  },
  branch: fetchBranchBundle,
};

async function fetchDetailsRecord(kind, id) {
  const fetcher = DETAIL_FETCHERS[kind];
  if (!fetcher) throw new Error(`Unknown details kind: ${kind}`);
  const record = await fetcher(id);
  if (!record) throw new Error('Record not found');
  return record;
}

function isMissingId(id) {
  return id === null || id === undefined || id === '' || id === 'null' || id === 'undefined';
}

export async function openDetailsModal(kind, id) {
  if (isMissingId(id)) return false;
  const s = st();
  const type = `${kind}Details`;
  if (s._currentModalType === type && String(s._currentModalData?.id) === String(id)) return false;
  if (s._loadingDetailsId !== undefined && s._loadingDetailsId !== null && String(s._loadingDetailsId) === String(id)) return false;
  if (kind === 'inventory' && s.role === 'branch' && typeof globalThis.openBranchProductDetails === 'function') {
    return globalThis.openBranchProductDetails(id);
  }
  s._loadingDetailsId = id;
  try {
    const record = await fetchDetailsRecord(kind, id);
    runStore.set(DETAILS_KEY, JSON.stringify({ type: kind, id: String(id) }));
    return openModal(type, record);
  } catch (err) {
    showToast(`Failed to load details: ${err?.message || err}`, 'error');
    return false;
  } finally {
    s._loadingDetailsId = null;
  }
}

const EDIT_REPOS = {
  editSale: 'dbSales',
  editExpense: 'dbExpenses',
  editInventoryItem: 'dbInventory',
  editNote: 'dbNotes',
  editCustomer: 'dbCustomers',
  editLoan: 'dbLoans',
  editSupplier: 'dbSuppliers',
  editStaff: 'dbStaff',
  viewPO: 'dbPurchaseOrders',
  viewQuotation: 'dbQuotations',
};

export async function openEditModal(type, id) {
  if (isMissingId(id)) return false;
  try {
    const name = EDIT_REPOS[type];
    if (!name) throw new Error(`Unknown page: ${type}`);
    const record = await repo(name).fetchOne(id);
    if (!record) throw new Error('Record not found');
    return openModal(type, record);
  } catch (err) {
    showToast(`Failed to load data for editing: ${err?.message || err}`, 'error');
    return false;
  }
}

// ---- restore after a reload -------------------------------------------------------

function readJson(key) {
  const text = runStore.get(key);
  if (!text) return null;
  try { return JSON.parse(text); } catch { return null; }
}

async function restoreStack(snapshot) {
  const s = st();
  const cur = snapshot?.current;
  if (!cur?.modalType) return false;
  // Start-up and the first navigation may both ask; the page already back on screen stays.
  if (s._currentModalType === cur.modalType && document.querySelector('#mainContent > .orv-modal-page')) {
    const wantedId = cur.modalData?.__detailsId ?? cur.modalData?.id;
    if (wantedId === undefined || String(s._currentModalData?.id) === String(wantedId)) return true;
  }
  s._modalHistory = Array.isArray(snapshot.history) ? snapshot.history : [];
  await reopenEntry(cur);
  return s._currentModalType === cur.modalType;
}

export async function restoreActiveDetailsModal() {
  const s = st();
  if (s._isRestoringModal) return false;
  s._isRestoringModal = true;
  try {
    const ops = readJson(STOCK_OPS_KEY);
    if (ops?.centralItemId) {
      if (ops.preselectBranchId) await openDetailsModal('branch', ops.preselectBranchId);
      if (typeof globalThis.openDispatchModal !== 'function' && typeof globalThis.ensureOrvViewModule === 'function') {
        await globalThis.ensureOrvViewModule(s.role || 'owner', 'central_inventory');
      }
      if (typeof globalThis.openDispatchModal === 'function') {
        await globalThis.openDispatchModal(ops.centralItemId, ops.itemName, ops.currentStock, ops.initialTab || 'dispatch', ops.preselectBranchId || null);
        return true;
      }
    }
    const snapshot = readJson(STACK_KEY);
    if (snapshot) {
      try {
        if (await restoreStack(snapshot)) return true;
      } catch (err) {
        console.warn('[Modal] stack restore failed', err);
      }
    }
    const details = readJson(DETAILS_KEY);
    if (details?.type && !isMissingId(details.id)) {
      if (s._currentModalType === `${details.type}Details` && String(s._currentModalData?.id) === String(details.id)) return true;
      return openDetailsModal(details.type, details.id);
    }
    return false;
  } finally {
    s._isRestoringModal = false;
  }
}

// ---- delete confirmation ---------------------------------------------------------

const DELETE_KINDS = {
  sale: { repo: 'dbSales', done: 'Sale deleted', view: 'sales' },
  expense: { repo: 'dbExpenses', done: 'Expense deleted', view: 'expenses' },
  inventory: { repo: 'dbInventory', done: 'Item deleted', view: 'inventory' },
  note: { repo: 'dbNotes', done: 'Note deleted', view: 'notes' },
  customer: { repo: 'dbCustomers', done: 'Customer deleted', view: 'customers' },
  loan: { repo: 'dbLoans', done: 'Record deleted', view: 'loans' },
};

export async function confirmDelete(kind, id, label = 'this item') {
  const spec = DELETE_KINDS[kind];
  if (!spec || isMissingId(id)) return false;
  const yes = await globalThis.confirmModal(
    t('confirm_delete', 'Confirm Delete'),
    `Are you sure you want to delete ${label}? This action cannot be undone.`,
    t('delete', 'Delete'),
    t('cancel', 'Cancel'),
  );
  if (!yes) return false;
  try {
    await repo(spec.repo).delete(id);
    showToast(spec.done, 'success');
    clearModalHistory();
    runStore.remove(DETAILS_KEY);
    if (typeof globalThis.switchView === 'function') globalThis.switchView(spec.view);
    return true;
  } catch (err) {
    showToast(`Delete failed: ${err?.message || err}`, 'error');
    return false;
  }
}

// ---- page frame ---------------------------------------------------------------------

/**
 * The standard modal page frame: top bar with the back button and title,
 * scrolling body, optional bottom bar. title/subtitle are text; body and
 * footer are markup made with html`` (data inside them is escaped there).
 */
export function modalPageFrame({ title, subtitle = '', icon = '', body = '', footer = '', closeText } = {}) {
  return String(html`
  <div class="orv-modal-frame">
    <div class="orv-modal-top" data-modal-top>
      <button type="button" class="orv-back-btn" data-modal-close ${raw(closeText ? `data-close-text="${escapeHtml(closeText)}"` : '')}>${t('back', 'Back')}</button>
      <div class="orv-modal-heading">
        ${icon ? raw(`<span class="orv-modal-icon">${iconHtml(icon, 'w-5 h-5')}</span>`) : ''}
        <div class="min-w-0">
          <h2 class="orv-modal-title">${title || ''}</h2>
          ${subtitle ? html`<p class="orv-modal-subtitle">${subtitle}</p>` : ''}
        </div>
      </div>
    </div>
    <div class="orv-modal-body" data-modal-body>${raw(body)}</div>
    ${footer ? html`<div class="orv-modal-bottom" data-modal-bottom>${raw(footer)}</div>` : ''}
  </div>`);
}

// ---- keyboard and delegated closing ------------------------------------------------------

let wired = false;
export function initModalPages() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  document.addEventListener('click', (event) => {
    const closer = event.target.closest?.('[data-modal-close]');
    if (!closer || closer.hasAttribute('onclick')) return;
    if (!closer.closest('.orv-modal-page')) return;
    event.preventDefault();
    closeModal();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    if (document.querySelector('.orv-dropdown-list.orv-open')) return;
    const overlay = document.getElementById('modalOverlay');
    if (overlay && !overlay.classList.contains('hidden')) return;
    if (!st()._currentModalType) return;
    if (!document.querySelector('#mainContent > .orv-modal-page')) return;
    event.preventDefault();
    closeModal();
  });
}


// Modal pages: full-height pages (forms, details, editors) drawn in the main
// content area over the current view, with a back history. The history and
// the page on screen are kept in the per-run store so that a reload brings
// the same stack back.
import { runStore, html, raw, escapeHtml } from './dom.js';
import { t } from './language.js';
import { showToast } from './toast.js';
import { refreshIcons, iconHtml } from './icons.js';
import { initNumberFormatting } from './amount-fields.js';
import { hideDialogOverlay, confirmModal } from './dialogs.js';
import { state } from '../state.js';
import { showView, viewShown } from './navigate.js';
import { labelKitControls } from './control-labels.js';
import { focusDescriptor, findAgain, headingOf, keepFocusOn } from './focus-keeper.js';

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

function st() {
  const s = state;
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
    current: portableEntry({ type: 'modal', viewId: s.activeView, modalType: s._currentModalType, modalData: s._currentModalData }),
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
  runStore.remove(STACK_KEY);
  document.getElementById('mainContent')?.classList.remove('orv-modal-host');
}

// ---- focus -------------------------------------------------------------------
// Closing a page redraws what lay under it (the view, or the page before),
// so the control that opened the page is usually a new node by the time
// focus goes back. The opener is remembered by its id or data attributes
// (focus-keeper.js) and found again in the redrawn area; when it is gone
// (deleted, filtered out) the heading takes focus, so the next Tab goes on
// from where the user was.

let focusRun = 0;
const tick = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Gives focus back to the control a page was opened from once the area
 * under it has drawn. A caller that shows another view right after closing
 * (save, then go to the list) starts a newer draw: the loop waits for the
 * last one. The opener may arrive a moment after the draw (rows read from
 * the server): it is looked for a little while before the heading is taken.
 */
async function restoreFocus(desc) {
  const run = ++focusRun;
  // A view that draws at once has its control back already: focus goes there now.
  const now = findAgain(desc);
  if (now) { try { now.focus({ preventScroll: false }); } catch { /* not focusable */ } }
  for (;;) {
    const shown = viewShown();
    await shown;
    await tick(0);
    if (viewShown() === shown) break;
  }
  if (run !== focusRun) return;
  const main = mainArea();
  const until = Date.now() + 1500;
  let target = findAgain(desc);
  while (desc && !target && Date.now() < until) {
    await tick(50);
    if (run !== focusRun) return;
    target = findAgain(desc);
  }
  // Focus the user already moved elsewhere (a dialog, the sidebar) stays there.
  const active = document.activeElement;
  if (active && active !== document.body && active !== main && active.isConnected && !main?.contains(active)) return;
  const chosen = target || headingOf(main);
  try { chosen?.focus({ preventScroll: false }); } catch { /* element no longer focusable */ }
  // A later redraw of the same rows (fresh data) keeps it.
  keepFocusOn(focusDescriptor(chosen) ?? desc);
}

// ---- drawing -----------------------------------------------------------------

const CLOSE_SELECTOR = '[data-modal-close]';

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

function drawPage(type, markup, { autofocus = true } = {}) {
  const main = mainArea();
  if (!main) return null;
  const page = document.createElement('div');
  page.className = 'orv-modal-page';
  page.setAttribute('data-modal-type', type);
  page.innerHTML = markup;
  // The page gives focus itself (its first field, or the way back): the keeper lets go of the old control.
  keepFocusOn(null);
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
  // The first field takes the focus once the page has settled, unless the
  // user has already gone to a field of the page: moving them back would
  // send what they type next into the wrong field.
  if (autofocus && focusTarget) {
    setTimeout(() => {
      if (!focusTarget.isConnected || page.contains(document.activeElement)) return;
      focusTarget.focus({ preventScroll: true });
    }, 30);
  }
  return page;
}

/**
 * Shows a registered modal page with its record; returns true when a page
 * was shown. Pages are registered by their modules (registerModalPage);
 * markup is never passed in here.
 */
export function openModal(type, data = null, fromHistory = false, { autofocus = true } = {}) {
  const markup = getModalHTML(type, data);
  if (!markup) return false;

  const s = st();
  if (!fromHistory) {
    s._modalHistory.push({
      type: s._currentModalType ? 'modal' : 'view',
      viewId: s.activeView ?? null,
      context: s.activeViewContext ?? null,
      modalType: s._currentModalType || '',
      modalData: s._currentModalData ?? null,
      focus: focusDescriptor(document.activeElement),
    });
  }
  s._currentModalType = type;
  s._currentModalData = data;
  if (isDetailsType(type) && data && data.id !== undefined && data.id !== null) {
    runStore.set(DETAILS_KEY, JSON.stringify({ type: type.slice(0, -'Details'.length), id: String(data.id) }));
  }

  // A page drawn again on the way back gets focus where the user left it (closeModal), not on its first field.
  const page = drawPage(type, markup, { autofocus });
  persistStack();

  const after = followUps.get(type);
  // The follow-up wires the page's controls, so it runs before anyone can
  // click them: a page that showed its buttons before their listeners were
  // attached swallowed the first click made quickly after it opened.
  if (after && page) {
    const failed = (err) => console.warn('[Modal] follow-up failed', type, err);
    try { Promise.resolve(after(data, page)).catch(failed); } catch (err) { failed(err); }
  }
  return true;
}

function homeViewForRole(role) {
  return role === 'branch' ? 'dashboard' : 'overview';
}

async function reopenEntry(entry, { autofocus = true } = {}) {
  const data = entry.modalData;
  if (data && data.__detailsId !== undefined) {
    const kind = entry.modalType.slice(0, -'Details'.length);
    const record = await fetchDetailsRecord(kind, data.__detailsId);
    return openModal(entry.modalType, record, true, { autofocus });
  }
  // A details page gone back to is read again: the page on top of it (an
  // edit form) may have changed the record it shows. The copy it was opened
  // with stays when the record cannot be read now.
  if (data && isDetailsType(entry.modalType) && data.id !== undefined && data.id !== null
      && detailKinds.has(entry.modalType.slice(0, -'Details'.length))) {
    const kind = entry.modalType.slice(0, -'Details'.length);
    const record = await fetchDetailsRecord(kind, data.id).catch(() => null);
    return openModal(entry.modalType, record ?? data, true, { autofocus });
  }
  return openModal(entry.modalType, data, true, { autofocus });
}

function leaveToView(viewId, context) {
  const s = st();
  runStore.remove(DETAILS_KEY);
  s._currentModalType = '';
  s._currentModalData = null;
  runStore.remove(STACK_KEY);
  const main = mainArea();
  main?.classList.remove('orv-modal-host');
  if (!showView(viewId, context ?? null, true)) main?.replaceChildren();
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
      await reopenEntry(entry, { autofocus: !entry.focus });
    } catch (err) {
      showToast(`Failed to load details: ${err?.message || err}`, 'error');
      leaveToView(entry.viewId || homeViewForRole(s.role), entry.context);
    }
  } else {
    leaveToView(entry.viewId || homeViewForRole(s.role), entry.context);
  }
  persistStack();
  void restoreFocus(entry.focus);
  // Settles once the view under the page has drawn: a caller that shows
  // another view next (save, then the list) starts its draw after this one,
  // so the slower first draw cannot land over the second.
  await viewShown();
}

// ---- details and edit openers -------------------------------------------------
// The kit knows no record kind of its own: each view module registers the
// details pages, edit pages and delete confirmations of its records when it
// loads.

const detailKinds = new Map(); // kind -> { fetch(id), open(id)? }
const editPages = new Map(); // page type -> fetch(id)
const deleteKinds = new Map(); // kind -> { remove(id), done, view }
const restorers = [];

/**
 * A details page "<kind>Details": fetch(id) reads the record (the page itself
 * is registered with registerModalPage). open(id), when given, may show the
 * record its own way and answer true.
 */
export function registerDetailsKind(kind, { fetch, open } = {}) {
  detailKinds.set(kind, { fetch, open });
}

/** An edit page opened by record id: fetch(id) reads the record it starts from. */
export function registerEditPage(type, fetch) {
  editPages.set(type, fetch);
}

/** A delete confirmation: remove(id) deletes, done is the toast, view is shown after. */
export function registerDeleteKind(kind, { remove, done = 'Deleted', view = null } = {}) {
  deleteKinds.set(kind, { remove, done, view });
}

/** A page a module restores after a reload before the generic stack (such as a stock operation); answers true when it did. */
export function registerRestorer(restore) {
  restorers.push(restore);
}

async function fetchDetailsRecord(kind, id) {
  const fetcher = detailKinds.get(kind)?.fetch;
  if (typeof fetcher !== 'function') throw new Error(`Unknown details kind: ${kind}`);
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
  const own = detailKinds.get(kind)?.open;
  if (typeof own === 'function') {
    const handled = await own(id);
    if (handled) return handled;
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

export async function openEditModal(type, id) {
  if (isMissingId(id)) return false;
  try {
    const fetch = editPages.get(type);
    if (typeof fetch !== 'function') throw new Error(`Unknown page: ${type}`);
    const record = await fetch(id);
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
    for (const restore of restorers) {
      try {
        if (await restore()) return true;
      } catch (err) {
        console.warn('[Modal] page restore failed', err);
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

export async function confirmDelete(kind, id, label = 'this item') {
  const deletion = deleteKinds.get(kind);
  if (!deletion || isMissingId(id)) return false;
  const yes = await confirmModal(
    t('confirm_delete', 'Confirm Delete'),
    `Are you sure you want to delete ${label}? This action cannot be undone.`,
    t('delete', 'Delete'),
    t('cancel', 'Cancel'),
  );
  if (!yes) return false;
  try {
    await deletion.remove(id);
    showToast(deletion.done, 'success');
    clearModalHistory();
    runStore.remove(DETAILS_KEY);
    if (deletion.view) showView(deletion.view);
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
    if (!closer) return;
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


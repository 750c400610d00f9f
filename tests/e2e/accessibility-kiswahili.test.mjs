// The second language across the working screens, in Chromium against the
// host's page and a real backend. Signed in as the owner and as a branch
// manager, with the page in Kiswahili, every working view and the pages its
// buttons open are walked; every text on screen (text, placeholders,
// accessible names, titles, the options of selects) is looked up in the two
// dictionaries. A text that is an English interface text and no Kiswahili
// one is a text left untranslated: the walk lists them all and fails. The
// English side is the English dictionary and the English defaults the page's
// modules pass to t(), so a key missing from the tables is caught as well.
// Records carry names chosen to be no interface text, so what the walk finds
// is interface text. Each screen is also scanned with axe in both languages,
// the sidebar's Kiswahili labels must be whole (not cut with an ellipsis),
// and no date or time is written the English way (AM/PM, "Mon,").
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync, appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { axeFindings } from '../support/page-session.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { signInAs, signOut } from '../support/stock-setup.mjs';
import { en, sw } from '../../page/shell/i18n/index.js';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const ROOT = fileURLToPath(new URL('../../page/', import.meta.url));

// ---- the two sides -------------------------------------------------------------

/** English defaults given to t('key', 'English') in the page's modules. */
function englishDefaults() {
  const out = new Set();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.js') && !path.includes('/i18n/')) {
        const source = readFileSync(path, 'utf8');
        for (const m of source.matchAll(/\bt\(\s*[`'"][a-z0-9_${}.-]+[`'"]\s*,\s*(['"])((?:\\.|(?!\1).)*)\1/g)) out.add(m[2].replace(/\\(.)/g, '$1'));
      }
    }
  };
  walk(ROOT);
  return out;
}

const tidy = (s) => String(s).replace(/\s+/g, ' ').trim();
// Marks around a text that are not words: a required star, a colon, arrows, an ellipsis, emoji.
const bare = (s) => tidy(s).toLowerCase().replace(/^[\s*:•·\-–—+→←✓✔️📦🛠️]+|[\s*:•·\-–—+→←…\.]+$/gu, '').trim();
const holes = /\\\{\w+\\\}/g;
const patternOf = (text) => new RegExp(`^${bare(text).replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(holes, '.+?')}$`, 'u');

const englishTexts = new Set([...Object.values(en), ...englishDefaults()].map(bare).filter((s) => /[A-Za-z]{2}/.test(s)));
const swahiliTexts = new Set(Object.values(sw).map(bare));
const withHoles = (list) => list.filter((s) => /\{\w+\}/.test(s) && bare(s).replace(/\{\w+\}/g, '').replace(/[^A-Za-z]/g, '').length >= 4).map(patternOf);
const englishPatterns = withHoles([...Object.values(en), ...englishDefaults()]);
const swahiliPatterns = withHoles(Object.values(sw));

/** Whether a text on screen is English interface text that has no Kiswahili form. */
function untranslated(text) {
  const s = bare(text);
  if (!/[A-Za-z]{2}/.test(s) || swahiliTexts.has(s) || swahiliPatterns.some((p) => p.test(s))) return false;
  return englishTexts.has(s) || englishPatterns.some((p) => p.test(s));
}

// ---- the page side -------------------------------------------------------------

/** Every text a user meets in the application area: shown text, placeholders, names, titles, options. */
function screenTexts(page) {
  return page.evaluate(() => {
    const root = document.getElementById('appArea');
    const out = new Set();
    const shown = (el) => !!el && el.getClientRects().length > 0 && !el.closest('[hidden], .hidden, [aria-hidden="true"]');
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement?.closest('script, style, [data-user-text]')) continue;
      if (n.parentElement?.closest('option') ? !shown(n.parentElement.closest('select')) : !shown(n.parentElement)) continue;
      out.add(n.nodeValue);
    }
    // A text split by markup (a strong inside a sentence) is also checked whole.
    for (const el of root.querySelectorAll('p, label, h2, h3, h4, button, th, li, span, option, a')) {
      if (el.children.length && el.children.length < 4 && (el.tagName === 'OPTION' ? shown(el.closest('select')) : shown(el))) out.add(el.textContent);
    }
    for (const el of root.querySelectorAll('[placeholder], [aria-label], [title]')) {
      if (!shown(el) && !(el.tagName === 'INPUT' && shown(el.parentElement))) continue;
      for (const a of ['placeholder', 'aria-label', 'title']) if (el.getAttribute(a)) out.add(el.getAttribute(a));
    }
    return [...out].map((s) => s.replace(/\s+/g, ' ').trim()).filter(Boolean);
  });
}

let browser;
let page;
const log = [];
const who = {};
const left = new Map(); // text -> screens it was seen on
const axeProblems = [];

async function waitForView(view) {
  await page.waitForFunction((v) => window.state?.activeView === v
    && !document.querySelector('#mainContent [data-orv-loading]') && !document.querySelector('.orv-loader-overlay:not(.hidden)'), view, { timeout: 20000 });
}

/** Sidebar labels cut short (an ellipsis, or text wider than its box). */
const cutLabels = () => page.evaluate(() => [...document.querySelectorAll('#sidebarNavs [data-switch-view] span[data-i18n]')]
  .filter((n) => n.getClientRects().length && (n.scrollWidth > n.clientWidth + 1 || getComputedStyle(n).textOverflow === 'ellipsis'))
  .map((n) => n.textContent));

async function look(screen, lang) {
  // ORV_SW_DEBUG=<file>: every text of each screen, to read what the dictionaries cannot judge (texts with names in them).
  if (process.env.ORV_SW_DEBUG && lang === 'sw') appendFileSync(process.env.ORV_SW_DEBUG, `${screen} ${JSON.stringify(await screenTexts(page))}\n`);
  if (lang === 'sw') {
    for (const label of await cutLabels()) axeProblems.push(`${screen}: the sidebar label "${label}" is cut`);
    // Dates and times follow the language: no English clock or day names in Kiswahili.
    for (const text of await screenTexts(page)) {
      if (/\b\d{1,2}:\d{2}\s?(AM|PM)\b|\b(Mon|Tue|Wed|Thu|Fri|Sat|Sun)(day)?,/i.test(text)) axeProblems.push(`${screen}: an English date "${text}"`);
    }
    for (const text of await screenTexts(page)) {
      if (!untranslated(text)) continue;
      if (!left.has(text)) left.set(text, new Set());
      left.get(text).add(screen);
    }
  }
  for (const f of await axeFindings(page)) axeProblems.push(`${screen} (${lang}): ${f}`);
}

/** Shows a view in `lang` and looks at it; `pages` are [name, open(), ready selector] drawn over it in turn. */
async function walk(lang, view, ready, pages = []) {
  const showIt = async () => {
    await page.evaluate((v) => window.switchView(v), view);
    await waitForView(view);
    await page.waitForSelector(ready, { state: 'visible', timeout: 20000 }).catch(async (err) => {
      if (process.env.ORV_SW_DEBUG) await page.screenshot({ path: `${process.env.ORV_SW_DEBUG}-${view}.png` });
      throw err;
    });
  };
  await showIt();
  await look(view, lang);
  for (const [name, open, pageReady] of pages) {
    await showIt();
    await open();
    await page.waitForSelector(pageReady, { state: 'visible', timeout: 20000 });
    await page.waitForFunction(() => !document.querySelector('.orv-loader-overlay:not(.hidden)'));
    await look(`${view} › ${name}`, lang);
  }
}

const setLanguage = (lang) => page.evaluate((l) => window.setAppLanguage(l, { rerender: false }), lang);

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  await page.waitForFunction(() => window.orvAppInitialized, null, { timeout: 30000 });
  who.owner = `sw-${stamp}@e2e.orvanta.test`;
  who.manager = `sw-mgr-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Zuberi Traders', email: who.owner });
  await signInAs(page, 'owner', who.owner);
  Object.assign(who, await page.evaluate(async ({ manager, pw }) => {
    const b = await window.dbBranches.add(window.state.ownerId, { name: 'MWEMBE', location: 'Mwanza', manager: 'Neema', target: 5000, managerEmail: manager, branchPassword: pw, currency: 'TZS' });
    await window.dbBranches.add(window.state.ownerId, { name: 'KILIMA', location: 'Moshi', manager: 'Baraka', target: 5000, managerEmail: `k-${manager}`, branchPassword: pw, currency: 'TZS' });
    const item = await window.dbCentralInventory.add({ name: 'Zuberi Unga', category: 'Nafaka', sku: 'ZU-1', main_store_stock: 40, cost_price: 300, retail_price: 450, min_threshold: 5 });
    await window.dbCentralInventory.dispatchStock(item.id, b.id, 10, '');
    // The branches view draws the branches the session knows; these were made behind its back.
    window.state.branches = await window.dbBranches.fetchAll(window.state.ownerId);
    return { branchId: b.id, centralId: item.id };
  }, { manager: who.manager, pw: PASSWORD }));
});

after(async () => {
  await browser?.close();
});

test('owner views in Kiswahili: no English interface text; axe clean in both languages', { skip, timeout: 300000 }, async () => {
  for (const lang of ['sw', 'en']) await walkOwner(lang);
});

async function walkOwner(lang) {
  await setLanguage(lang);
  const walkView = (...args) => walk(lang, ...args);
  await walkView('branches', '[data-branch-id]', [
    ['add branch', () => page.click('#addBranchBtn'), '#addBranchForm'],
    ['branch details', () => page.locator('#branchCards [data-branch-id]').first().click(), '[data-branch-details] [data-card]'],
    ['edit branch', () => page.evaluate((id) => window.openModal('editBranch', window.state.branches.find((b) => b.id === id)), who.branchId), '#editBranchForm'],
    ['allowlist', () => page.evaluate((id) => window.openModal('branchPreferences', window.state.branches.find((b) => b.id === id)), who.branchId), '#branchPrefsForm'],
  ]);
  await walkView('central_inventory', '#csAddItem', [
    ['purchase and add stock', () => page.click('#csAddItem'), '#centralItemForm'],
    ['stock operations', () => page.evaluate((id) => window.openStockOpsModal({ id }), who.centralId), '#stockOpsDialog'],
    ['edit item', () => page.evaluate((id) => window.openEditCentralItemModal(id), who.centralId), '#centralItemForm'],
  ]);
  await walkView('central_dispatch', '#mainContent h2');
  await walkView('central_restock', '#rsLines');
  // The restock page is remembered as the inventory's open sub-page until it is left.
  await page.click('[data-view="central_restock"] .flex.justify-end .orv-btn-ghost');
  await page.waitForSelector('#csAddItem', { state: 'visible', timeout: 20000 });
  await walkView('financial_reports', '#repBackBtn', [
    ['select reports', () => page.evaluate(() => window.openDownloadReportsModal()), '.orv-modal-page'],
  ]);
  await walkView('requests', '#mainContent h2');
  await walkView('staff', '#staffAddBtn', [
    ['add staff', () => page.click('#staffAddBtn'), '.orv-modal-page form'],
    ['create custom role', () => page.evaluate(() => window.openCreateRoleModal()), '#customRoleForm'],
  ]);
  await walkView('payroll', '#mainContent h2');
  await walkView('shifts', '#mainContent h2');
  await walkView('stock_movements', '#mainContent h2', [
    ['reconciliation', () => page.evaluate(() => window.showStockReconciliationModal()), '.orv-modal-page'],
  ]);
}

test('branch views in Kiswahili: no English interface text; axe clean in both languages', { skip, timeout: 300000 }, async () => {
  await setLanguage('en');
  await signOut(page);
  await signInAs(page, 'branch', who.manager);
  Object.assign(who, await page.evaluate(async () => {
    const items = (await window.dbInventory.fetchAll(window.state.branchId, { page: 1, pageSize: 50 })).items;
    const r = await window.dbSales.add(window.state.branchId, { customer: 'Zawadi Mrema', items: '1x Zuberi Unga', amount: 450, payment: 'mobile', productId: items[0].id, qty: 1, price_type: 'retail', item_type: 'product' });
    if (r.queued) throw new Error('sale was queued');
    await window.dbRequests.add({ branch_id: window.state.branchId, type: 'general', subject: 'Zuberi rangi', message: 'Zuberi ombi', priority: 'medium', status: 'pending' });
    return { saleId: r.sale.id, itemId: items[0].id };
  }));
  for (const lang of ['sw', 'en']) await walkBranch(lang);
});

async function walkBranch(lang) {
  await setLanguage(lang);
  const walkView = (...args) => walk(lang, ...args);
  await walkView('sales', '#regNewSaleBtn', [
    ['new sale', () => page.click('#regNewSaleBtn'), '#saleForm'],
    ['sale details', () => page.click('#regRows [data-sale-id] button, #regRows [data-sale-id]'), '.orv-modal-page'],
    ['edit sale', () => page.evaluate((id) => window.openEditModal('editSale', id), who.saleId), '#editSaleForm'],
  ]);
  await walkView('expenses', '#expAddBtn', [['add expense', () => page.click('#expAddBtn'), '.orv-modal-page form']]);
  await walkView('inventory', '#invAddItemBtn', [
    ['add item', () => page.click('#invAddItemBtn'), '.orv-modal-page form'],
    ['item details', () => page.evaluate((id) => window.openBranchProductDetailsView(id), who.itemId), '[data-product-id] [data-sales-history]'],
    ['edit item', () => page.evaluate((id) => window.openEditModal('editInventoryItem', id), who.itemId), '#editInvForm'],
    ['restock request', () => page.evaluate((id) => window.openRestockRequestView(id), who.itemId), '.orv-modal-page form'],
  ]);
  await walkView('reports', '#mainContent h2', [['select reports', () => page.evaluate(() => window.openDownloadReportsModal()), '.orv-modal-page']]);
  await walkView('requests', '#branchReqNew', [['new request', () => page.click('#branchReqNew'), '#requestAttentionForm']]);
  await walkView('staff', '#mainContent h2');
  await walkView('cash_drawer', '#mainContent h2');
  await walkView('shift_summary', '#mainContent h2');
  await walkView('attendance', '#mainContent h2');
  await walkView('shifts', '#mainContent h2');
  await walkView('stock_transfers', '#stRequest', [['request transfer', () => page.click('#stRequest'), '#stockTransferForm']]);
}

test('nothing English is left in Kiswahili and axe finds nothing serious', { skip }, () => {
  const report = [...left].map(([text, screens]) => `${JSON.stringify(text)}  on ${[...screens].join(', ')}`).sort();
  console.log(`English interface texts left in Kiswahili: ${report.length}\n${report.join('\n')}`);
  assert.deepEqual(report, []);
  assert.deepEqual(axeProblems, []);
  assert.deepEqual(log.filter((l) => l.startsWith('pageerror')), []);
});

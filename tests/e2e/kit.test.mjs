// The interface kit in real Chromium, on its own test page: modal page
// history across a reload, dialogs, keyboard use of the searchable select,
// the date picker, and data shown as text everywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from '../support/browser.mjs';
import { startKitPage } from './kit-page/serve.mjs';

let site;
let browser;

before(async () => {
  site = await startKitPage();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

async function freshPage({ width = 1280, height = 800 } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width, height });
  const alerts = [];
  page.on('dialog', async (d) => { alerts.push(d.message()); await d.dismiss(); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url);
  await page.waitForSelector('#homeView');
  return { page, alerts, errors };
}

const modalType = (page) => page.$eval('#mainContent > .orv-modal-page', (n) => n.getAttribute('data-modal-type')).catch(() => null);

test('a stack of three modal pages survives a reload and the back button walks it', async () => {
  const { page, errors } = await freshPage();
  await page.click('#openA');
  await page.click('#next-pageA');
  await page.click('#next-pageB');
  assert.equal(await modalType(page), 'pageC');
  assert.equal(await page.textContent('.orv-modal-title'), 'pageC title');

  await page.reload();
  await page.waitForSelector('#mainContent > .orv-modal-page[data-modal-type="pageC"]');
  assert.equal(await page.textContent('.orv-modal-title'), 'pageC title');

  // One back button in the top bar, labelled and first.
  assert.equal(await page.locator('.orv-modal-top .orv-back-btn').count(), 1);
  assert.equal((await page.textContent('.orv-modal-top .orv-back-btn')).trim(), 'Back');

  await page.click('.orv-modal-top .orv-back-btn');
  assert.equal(await modalType(page), 'pageB');
  assert.equal(await page.textContent('.orv-modal-title'), 'pageB title');
  await page.click('.orv-modal-top .orv-back-btn');
  assert.equal(await modalType(page), 'pageA');
  assert.equal(await page.textContent('.orv-modal-title'), 'Sale A');
  await page.click('.orv-modal-top .orv-back-btn');
  await page.waitForSelector('#homeView');
  assert.equal(await modalType(page), null);
  // Back at the view: the stored stack is gone, so a reload stays on the view.
  await page.reload();
  await page.waitForSelector('#homeView');
  assert.equal(await modalType(page), null);
  assert.deepEqual(errors, []);
  await page.close();
});

test('Escape closes a modal page and focus returns to the button that opened it', async () => {
  const { page } = await freshPage();
  await page.focus('#openA');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#mainContent > .orv-modal-page[data-modal-type="pageA"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#homeView');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'openA');
  await page.close();
});

test('a details page is fetched once, reopened after a reload, and its opener shows it is busy', async () => {
  const { page } = await freshPage();
  await page.evaluate(() => Promise.all([openDetailsModal('sale', 's1'), openDetailsModal('sale', 's1')]));
  assert.equal(await page.evaluate(() => window.fetchCount), 1);
  assert.equal(await modalType(page), 'saleDetails');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('orv_active_details_modal')), '{"type":"sale","id":"s1"}');
  // Opening it again while it is on screen reads nothing.
  await page.evaluate(() => openDetailsModal('sale', 's1'));
  assert.equal(await page.evaluate(() => window.fetchCount), 1);

  await page.reload();
  await page.waitForSelector('#mainContent > .orv-modal-page[data-modal-type="saleDetails"]');
  assert.equal(await page.evaluate(() => window.fetchCount), 1, 'the reload fetched the record again, once');
  assert.equal(await page.evaluate(() => restoreActiveDetailsModal()), true, 'a second restore keeps the page');
  assert.equal(await page.evaluate(() => window.fetchCount), 1);
  assert.equal(await page.textContent('.orv-modal-subtitle'), '<img src=x onerror=alert(1)>');
  await page.click('.orv-modal-top .orv-back-btn');
  await page.waitForSelector('#homeView');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('orv_active_details_modal')), null);

  // Openers present at load are wrapped: the button says so until the work is done.
  await page.click('#slowBtn');
  assert.equal(await page.isDisabled('#slowBtn'), true);
  assert.match(await page.textContent('#slowBtn'), /Opening\.\.\./);
  await page.waitForFunction(() => !document.getElementById('slowBtn').disabled);
  assert.equal((await page.textContent('#slowBtn')).trim(), 'Slow opener');
  await page.close();
});

test('titles become the kit tooltips, and wide tables scroll by the dock', async () => {
  const { page } = await freshPage();
  await page.evaluate(() => document.getElementById('money').setAttribute('title', 'Money **now**\nsecond line'));
  await page.waitForFunction(() => !document.getElementById('money').hasAttribute('title'));
  assert.equal(await page.getAttribute('#money', 'data-orv-tooltip'), 'Money **now**\nsecond line');
  await page.hover('#money');
  await page.waitForSelector('.orv-tooltip.orv-tooltip-visible');
  assert.equal(await page.textContent('.orv-tooltip-text strong'), 'now');
  assert.equal(await page.locator('.orv-tooltip-text br').count(), 1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.orv-tooltip:not(.orv-tooltip-visible)', { state: 'attached' });

  await page.locator('#wideTable').scrollIntoViewIfNeeded();
  await page.waitForSelector('#globalTableScrollDock:not(.hidden)');
  await page.evaluate(() => scrollActiveTable('right'));
  await page.waitForFunction(() => document.getElementById('wideTable').scrollLeft > 100);
  await page.click('#globalTableScrollDock [data-dock-dir="left"]');
  await page.waitForFunction(() => document.getElementById('wideTable').scrollLeft === 0);
  await page.close();
});

test('language and theme switches, and amount fields grouping digits as they are typed', async () => {
  const { page } = await freshPage();
  await page.click('#langBtn');
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('app_lang'), localStorage.getItem('ai_lang'), state.lang]), ['sw', 'sw', 'sw']);
  assert.equal(await page.textContent('#langToggleLabel'), 'SW');
  assert.equal(await page.textContent('[data-i18n="nav_overview"]'), 'Muhtasari wa Biashara');
  assert.equal(await page.textContent('#openA'), 'Mauzo Mapya', 'the view was drawn again in Kiswahili');
  await page.click('#langBtn');
  assert.equal(await page.textContent('[data-i18n="nav_overview"]'), 'Overview');

  await page.click('#themeBtn');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('orv-theme')), 'dark');
  assert.match(await page.textContent('#toast-container'), /Dark theme enabled/);
  await page.reload();
  await page.waitForSelector('#homeView');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);

  assert.equal(await page.getAttribute('#saleAmount', 'type'), 'text');
  assert.equal(await page.getAttribute('#saleAmount', 'inputmode'), 'decimal');
  await page.click('#saleAmount');
  await page.keyboard.type('1234.5.6');
  assert.equal(await page.inputValue('#saleAmount'), '1,234.56');
  await page.fill('#saleAmount', '');
  await page.keyboard.type('-0012');
  assert.equal(await page.inputValue('#saleAmount'), '-0,012');
  await page.fill('#saleAmount', '');
  await page.keyboard.type('12500.');
  await page.click('#phone_amount');
  assert.equal(await page.inputValue('#saleAmount'), '12,500');
  await page.keyboard.type('0754123456');
  assert.equal(await page.inputValue('#phone_amount'), '0754123456');
  await page.close();
});

test('delete confirmation, closing to the home view, and the offline panel retry', async () => {
  const { page } = await freshPage();
  const log = () => page.evaluate(() => window.kitLog.map((e) => e.join(':')));
  await page.evaluate(() => { window.__answer = confirmDelete('note', 'n1', 'this note'); });
  assert.equal(await page.textContent('#modalContent .orv-dialog-title'), 'Confirm Delete');
  assert.equal(await page.textContent('#modalContent .orv-dialog-message'), 'Are you sure you want to delete this note? This action cannot be undone.');
  await page.click('#modalContent [data-dialog-action="ok"]');
  assert.equal(await page.evaluate(() => window.__answer), true);
  assert.deepEqual(await page.evaluate(() => window.deletedNotes), ['n1']);
  assert.match(await page.textContent('#toast-container'), /Note deleted/);
  assert.ok((await log()).includes('switchView:notes'));

  await page.evaluate(() => { window.__answer = confirmDelete('note', 'locked'); });
  await page.click('#modalContent [data-dialog-action="ok"]');
  assert.equal(await page.evaluate(() => window.__answer), false);
  assert.match(await page.textContent('#toast-container'), /Delete failed: Note is locked/);

  // With nothing beneath, closing a modal page goes to the role's home view.
  await page.evaluate(() => { state.role = 'branch'; openModal('pageA', { title: 'x' }); state._modalHistory = []; });
  await page.evaluate(() => closeModal());
  assert.equal((await log()).at(-1), 'switchView:dashboard');

  await page.click('#offlineBox [data-offline-retry]');
  assert.equal((await log()).at(-1), 'retry');
  assert.match(await page.textContent('#offlineBox'), /Couldn't Load Sales & POS/);
  assert.match(await page.textContent('#offlineBox'), /Offline Mode/);
  await page.close();
});

test('confirm and prompt dialogs resolve by button, Enter and Escape', async () => {
  const { page } = await freshPage();
  const ask = (expr) => page.evaluate((e) => { window.__answer = (0, eval)(e); }, expr);
  const answer = () => page.evaluate(() => window.__answer);

  await page.focus('#openA');
  await ask("confirmModal('Remove item', 'It goes for good.')");
  await page.click('#modalContent [data-dialog-action="ok"]');
  assert.equal(await answer(), true);
  assert.equal(await page.isHidden('#modalOverlay'), true);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'openA', 'focus goes back');

  await ask("confirmModal('Remove item', 'It goes for good.')");
  await page.click('#modalContent [data-dialog-action="cancel"]');
  assert.equal(await answer(), false);

  await ask("confirmModal('Remove item', 'It goes for good.')");
  await page.waitForTimeout(150);
  await page.keyboard.press('Escape');
  assert.equal(await answer(), false);

  // A confirmation word must be typed exactly; pasting is refused.
  await ask("confirmModal('Delete business', 'All data goes.', 'Delete', 'Cancel', 'red', 'DELETE')");
  const ok = page.locator('#modalContent [data-dialog-action="ok"]');
  await page.waitForTimeout(150);
  await page.keyboard.type('delete');
  assert.equal(await ok.isDisabled(), true);
  await page.fill('#modalContent input', 'DELETE');
  assert.equal(await ok.isDisabled(), false);
  await ok.click();
  assert.equal(await answer(), true);

  await ask("promptModal('Rename', 'New name', 'Name', 'Old')");
  await page.waitForTimeout(150);
  assert.equal(await page.inputValue('#modalContent input'), 'Old');
  await page.fill('#modalContent input', '  Duka la Mama  ');
  await page.keyboard.press('Enter');
  assert.equal(await answer(), 'Duka la Mama');

  await ask("promptModal('Rename', 'New name')");
  await page.click('#modalContent .orv-dialog-x');
  assert.equal(await answer(), undefined);
  await page.close();
});

test('the searchable select filters as you type and picks by keyboard', async () => {
  const { page } = await freshPage();
  await page.focus('#trigger-fruit');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#list-fruit.orv-open');
  await page.waitForFunction(() => document.activeElement?.matches('[data-dropdown-search="fruit"]'));
  await page.keyboard.type('an');
  const shown = await page.$$eval('#list-fruit [role=option]:not(.hidden)', (ns) => ns.map((n) => n.dataset.value));
  assert.deepEqual(shown, ['banana', 'mango']);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#fruit'), 'mango');
  assert.equal(await page.textContent('#label-fruit'), 'Mango');
  assert.equal(await page.isVisible('#list-fruit'), false);
  assert.deepEqual(await page.evaluate(() => window.kitLog.filter((e) => e[0] === 'fruit')), [['fruit', 'mango']]);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'trigger-fruit');
  // Reopened, the search is empty again and Escape closes without a change.
  await page.keyboard.press('ArrowDown');
  await page.waitForSelector('#list-fruit.orv-open');
  assert.equal(await page.inputValue('[data-dropdown-search="fruit"]'), '');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#list-fruit'), false);
  assert.equal(await page.inputValue('#fruit'), 'mango');

  // The multi-select searches subtitles too and keeps its list open while toggling.
  await page.click('#trigger-staff');
  await page.waitForFunction(() => document.activeElement?.matches('[data-dropdown-search="staff"]'));
  await page.keyboard.type('cashier');
  assert.deepEqual(await page.$$eval('#list-staff [role=option]:not(.hidden)', (ns) => ns.map((n) => n.dataset.value)), ['s1']);
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#staff'), 's1');
  assert.equal(await page.isVisible('#list-staff'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#label-staff'), 'Asha');
  await page.close();
});

test('the date picker honours its minimum and picks a date through the year and month views', async () => {
  const { page } = await freshPage();
  await page.click('#trigger-dueDate');
  await page.waitForSelector('#list-dueDate.orv-open [data-cal-day]');
  await page.click('#list-dueDate [data-cal-action="years"]');
  await page.click('#list-dueDate [data-cal-year="2026"]');
  assert.match(await page.textContent('#list-dueDate .orv-cal-title-static'), /Select Month \(2026\)/);
  await page.click('#list-dueDate [data-cal-month="0"]');
  assert.equal((await page.textContent('#list-dueDate .orv-cal-title')).trim(), 'January 2026');
  assert.equal(await page.isDisabled('#list-dueDate [data-cal-day="2026-01-09"]'), true);
  assert.equal(await page.isDisabled('#list-dueDate [data-cal-day="2026-01-10"]'), false);
  // January 2026 starts on a Thursday: four greyed days of December lead the grid.
  assert.equal(await page.locator('#list-dueDate .orv-cal-outside').count(), 4);
  await page.click('#list-dueDate [data-cal-day="2026-01-15"]');
  assert.equal(await page.inputValue('#dueDate'), '2026-01-15');
  assert.equal(await page.textContent('#label-dueDate'), 'Jan 15, 2026');
  assert.equal(await page.isVisible('#list-dueDate'), false);
  assert.deepEqual(await page.evaluate(() => window.kitLog.filter((e) => e[0] === 'dueDate')), [['dueDate', '2026-01-15']]);

  // Keyboard: reopen, arrow to the next day and take it with Enter.
  await page.focus('#trigger-dueDate');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.dataset.calDay === '2026-01-15');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#dueDate'), '2026-01-16');
  await page.close();
});

test('hidden wins over the display classes: a list search hides flex rows and hidden buttons stay hidden', async () => {
  const { page } = await freshPage();
  const shown = await page.evaluate(() => {
    const ul = document.createElement('ul');
    ul.innerHTML = '<li class="flex items-center" data-search="rent may">Rent</li><li class="flex" data-search="fuel">Fuel</li>';
    const button = document.createElement('button');
    button.className = 'orv-btn orv-btn-primary';
    button.textContent = 'Add All Low/Out Items (0)';
    document.getElementById('mainContent').append(ul, button);
    window.filterRows(ul, 'fuel');
    button.hidden = true;
    const visible = (n) => getComputedStyle(n).display !== 'none' && n.getClientRects().length > 0;
    return { rows: [...ul.children].map((li) => `${li.textContent}:${visible(li)}`), button: visible(button) };
  });
  assert.deepEqual(shown.rows, ['Rent:false', 'Fuel:true']);
  assert.equal(shown.button, false);
});

test('text from data containing markup is shown as text everywhere', async () => {
  const { page, alerts } = await freshPage();
  const XSS = '<img src=x onerror=alert(1)>';
  await page.evaluate(() => showToast(KIT_XSS, 'error'));
  await page.evaluate(() => { window.__answer = confirmModal(KIT_XSS, KIT_XSS, KIT_XSS, KIT_XSS); });
  assert.equal(await page.textContent('#modalContent .orv-dialog-title'), XSS);
  assert.equal(await page.textContent('#modalContent .orv-dialog-message'), XSS);
  await page.keyboard.press('Escape');
  await page.evaluate(() => { window.__answer = promptModal(KIT_XSS, KIT_XSS, KIT_XSS, KIT_XSS); });
  assert.equal(await page.inputValue('#modalContent input'), XSS);
  await page.keyboard.press('Escape');

  await page.click('#trigger-fruit');
  await page.waitForSelector('#list-fruit.orv-open');
  await page.click('#list-fruit [data-value="xss"]');
  assert.equal(await page.textContent('#label-fruit'), XSS);
  await page.click('#trigger-staff');
  await page.click('#list-staff [data-value="s2"]');
  assert.match(await page.textContent('#list-staff'), /<img src=x onerror=alert\(1\)>/);
  await page.keyboard.press('Escape');

  // A change handler given as text is never run as code.
  await page.evaluate(() => {
    document.getElementById('offlineBox').insertAdjacentHTML('beforeend', renderPremiumSelect({ id: 'codeSel', options: [{ value: 'a', label: 'A' }], onChange: 'window.pwned = 1' }));
    selectPremiumOption('codeSel', 'a', 'A');
  });
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.inputValue('#codeSel'), 'a');

  await page.evaluate(() => updatePremiumSelectOptions('fruit', [{ value: KIT_XSS, label: KIT_XSS }], KIT_XSS));
  assert.equal(await page.inputValue('#fruit'), XSS);
  await page.evaluate(() => { document.getElementById('offlineBox').innerHTML = renderModuleOfflineState({ title: KIT_XSS, entityName: KIT_XSS }); });
  assert.match(await page.textContent('#offlineBox'), /Couldn't Load <img src=x onerror=alert\(1\)>/);
  await page.evaluate(() => showTooltip(document.getElementById('tipTarget'), KIT_XSS));
  assert.equal(await page.textContent('.orv-tooltip-text'), XSS);

  await page.click('#openXss');
  assert.equal(await page.textContent('.orv-modal-title'), XSS);
  assert.match(await page.textContent('#toast-container'), /<img src=x onerror=alert\(1\)>/);

  await page.waitForTimeout(200);
  assert.equal(await page.locator('img').count(), 0, 'no element was made from the text');
  assert.deepEqual(alerts, []);
  await page.close();
});

// Screenshots for a human look: both themes, both languages, at 800x600.
test('screenshots of a modal page, the date picker and a toast', { skip: !process.env.KIT_SCREENSHOTS }, async () => {
  const out = process.env.KIT_SCREENSHOTS;
  mkdirSync(out, { recursive: true });
  for (const theme of ['light', 'dark']) {
    for (const lang of ['en', 'sw']) {
      const { page } = await freshPage({ width: 800, height: 600 });
      await page.evaluate(([th, lg]) => {
        localStorage.setItem('orv-theme', th);
        localStorage.setItem('app_lang', lg);
      }, [theme, lang]);
      await page.reload();
      await page.waitForSelector('#homeView');
      await page.click('#trigger-dueDate');
      await page.waitForSelector('#list-dueDate.orv-open');
      await page.evaluate(() => showToast(t('sync_complete', 'Sync complete'), 'success', 60000));
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(out, `datepicker-${theme}-${lang}.png`) });
      await page.keyboard.press('Escape');
      await page.click('#openA');
      await page.evaluate(() => showToast(t('payment_recorded', 'Payment recorded'), 'info', 60000));
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(out, `modal-${theme}-${lang}.png`) });
      await page.evaluate(() => { window.__answer = confirmModal(t('confirm_delete', 'Confirm Delete'), t('delete', 'Delete') + '?'); });
      await page.waitForTimeout(400);
      await page.screenshot({ path: join(out, `dialog-${theme}-${lang}.png`) });
      await page.close();
    }
  }
});

test('toasts let clicks through, keep to the top, merge repeats and stack at most three high', async () => {
  const { page, errors } = await freshPage({ width: 1024, height: 768 });
  await page.evaluate(() => showToast('Sale recorded successfully', 'success'));
  const box = await page.locator('.orv-toast').first().boundingBox();
  assert.ok(box.y + box.height < 768 / 3, `the toast stays in the top third (${JSON.stringify(box)})`);
  // a button right under the toast takes the click (Playwright's own check that nothing intercepts it)
  await page.evaluate(({ x, y, width, height }) => {
    const b = document.createElement('button');
    b.id = 'underToast';
    b.textContent = 'Record Sale';
    Object.assign(b.style, { position: 'fixed', left: `${x}px`, top: `${y}px`, width: `${width}px`, height: `${height}px`, zIndex: 50 });
    b.addEventListener('click', () => { b.dataset.clicked = 'yes'; });
    document.body.appendChild(b);
  }, box);
  await page.click('#underToast', { timeout: 2000 });
  assert.equal(await page.getAttribute('#underToast', 'data-clicked'), 'yes');
  // the close button still works
  await page.click('.orv-toast-dismiss', { timeout: 2000 });
  await page.waitForFunction(() => !document.querySelector('.orv-toast:not([data-leaving])'));

  await page.evaluate(() => { for (let i = 0; i < 5; i += 1) showToast('Added Soap to basket', 'success'); });
  assert.equal(await page.locator('.orv-toast:not([data-leaving])').count(), 1, 'one toast for five scans');
  assert.match(await page.textContent('.orv-toast-count'), /×5/);
  await page.evaluate(() => { for (let i = 0; i < 6; i += 1) showToast(`A long notice number ${i} ${'that explains a lot '.repeat(8)}`, 'info'); });
  await page.waitForFunction(() => document.querySelectorAll('.orv-toast').length <= 3);
  assert.deepEqual(errors, []);
  await page.close();
});

test('emoji the texts use are drawn in colour, not as empty boxes', async () => {
  const { page } = await freshPage();
  const coloured = await page.evaluate(async () => {
    const out = {};
    for (const glyph of ['📦', '🛠️', '🟢']) {
      const c = document.createElement('canvas');
      c.width = 64; c.height = 64;
      const g = c.getContext('2d');
      g.font = '48px sans-serif';
      g.textBaseline = 'top';
      g.fillStyle = '#000';
      g.fillText(glyph, 4, 4);
      const { data } = g.getImageData(0, 0, 64, 64);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] > 0 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 60) n += 1;
      }
      out[glyph] = n;
    }
    return out;
  });
  for (const [glyph, n] of Object.entries(coloured)) assert.ok(n > 100, `${glyph} has colour (${n} coloured pixels)`);
  await page.close();
});

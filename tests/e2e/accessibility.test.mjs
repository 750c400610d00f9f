// Accessibility of the shell and the interface kit, in Chromium against the
// host's page and a real backend: axe-core on every screen a new user meets
// (both themes, both languages, the desktop window and a phone width), a
// keyboard-only walk through sign-in, views, dialogs, the navigator and
// sign-out at 800 x 600, and form errors shown beside the field at fault.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser } from '../support/browser.mjs';
import { registerThroughPage, submitSignIn, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/stack.sh)' : false;
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const BLOCKING = new Set(['serious', 'critical']);

// Every scan's findings, by screen; printed at the end as a table (and
// written to ORVANTA_A11Y_REPORT when set) so a run shows where things stand.
const findings = [];
after(() => {
  if (!findings.length) return;
  const rows = findings.map((f) => `${f.screen.padEnd(44)} ${['critical', 'serious', 'moderate', 'minor'].map((k) => String(f.counts[k] || 0).padStart(3)).join(' ')}  ${f.rules.join(' ')}`);
  const text = `${'screen'.padEnd(44)} cri ser mod min  rules\n${rows.join('\n')}\n`;
  console.log(text);
  if (process.env.ORVANTA_A11Y_REPORT) writeFileSync(process.env.ORVANTA_A11Y_REPORT, text);
});

async function openPage(t, { width = 800, height = 600 } = {}) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.setViewportSize({ width, height });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(APP());
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  // The form is drawn before the application has loaded; the language and
  // theme switches the scans use come with the application.
  await page.waitForFunction(() => window.orvAppInitialized, null, { timeout: 30000 });
  return page;
}

/** Runs axe on what is on screen; returns the blocking violations. */
async function scan(page, screen) {
  if (!(await page.evaluate(() => !!globalThis.axe))) await page.addScriptTag({ content: AXE_SOURCE });
  // A toast raised by an earlier step (the welcome after sign-in arrives
  // late on a busy machine) is not part of this screen, and one fading out
  // during the scan would be measured half transparent.
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
  // Transitions (drawer) settle before colours are measured.
  await page.waitForTimeout(350);
  const violations = await page.evaluate(async () => {
    const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')} ${n.failureSummary.split('\n').slice(1, 2).join('')}`) }));
  });
  const counts = {};
  for (const v of violations) counts[v.impact] = (counts[v.impact] || 0) + 1;
  findings.push({ screen, counts, rules: violations.map((v) => `${v.id}(${v.impact[0]})`) });
  if (process.env.ORVANTA_A11Y_DEBUG) for (const v of violations) console.log(screen, v.id, v.nodes.join(' | '));
  return violations.filter((v) => BLOCKING.has(v.impact)).map((v) => `${screen}: ${v.id} ${v.nodes.slice(0, 3).join(' | ')}`);
}

async function setLook(page, { theme, lang }) {
  await page.evaluate(({ theme, lang }) => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
    if (globalThis.getAppLanguage() !== lang) globalThis.setAppLanguage(lang);
  }, { theme, lang });
  // Toasts of earlier steps are not part of the screen being measured.
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
}

/** Text (or `@attribute`) of each selector, as shown. */
const texts = (page, selectors) => page.evaluate((list) => list.map((sel) => {
  const [css, attr] = sel.split('@');
  const node = document.querySelector(css);
  return attr ? node?.getAttribute(attr) ?? null : node?.textContent.replace(/\s+/g, ' ').trim() ?? null;
}), selectors);

const LOOKS = [{ theme: 'light', lang: 'en' }, { theme: 'dark', lang: 'en' }, { theme: 'light', lang: 'sw' }, { theme: 'dark', lang: 'sw' }];

const register = registerThroughPage;

async function waitForView(page, view) {
  await page.waitForFunction((v) => window.state?.activeView === v
    && !document.getElementById('appArea')?.classList.contains('hidden')
    && !document.querySelector('#mainContent [data-orv-loading]'), view, { timeout: 20000 });
}

async function signIn(page, tab, email) {
  await submitSignIn(page, tab, email);
  await waitForView(page, tab === 'branch' ? 'dashboard' : 'overview');
}

// One business with one branch manager, made through the page as a new user would.
let ownerEmail;
let managerEmail;
before(async () => {
  if (skip) return;
  const t = { after: (fn) => cleanups.push(fn) };
  const cleanups = [];
  try {
    const page = await openPage(t);
    ownerEmail = `a11y-${stamp}@e2e.orvanta.test`;
    managerEmail = `a11y-mgr-${stamp}@e2e.orvanta.test`;
    await register(page, { business: 'Access Traders', email: ownerEmail });
    await signIn(page, 'owner', ownerEmail);
    await page.evaluate(({ managerEmail, pw }) => window.dbBranches.add(window.state.ownerId, {
      name: 'EASTSIDE', location: 'Town', manager: 'Neema', target: 5000, managerEmail, branchPassword: pw, currency: 'TZS',
    }), { managerEmail, pw: PASSWORD });
  } finally {
    for (const fn of cleanups) await fn();
  }
});

test('axe: sign-in, registration and operator portal have no serious or critical findings', { skip }, async (t) => {
  const page = await openPage(t);
  const problems = [];
  for (const look of LOOKS) {
    const tag = `${look.theme}/${look.lang}`;
    await setLook(page, look);
    problems.push(...await scan(page, `sign-in owner tab ${tag}`));
    await page.click('#btn-branch');
    problems.push(...await scan(page, `sign-in branch tab ${tag}`));
    await page.click('#btn-owner');
    await page.click('#regToggle');
    problems.push(...await scan(page, `registration ${tag}`));
    await page.click('#registerForm [data-action="toggleRegistration"]');
    if (look.lang === 'sw') {
      assert.deepEqual(await texts(page, ['html@lang', '#btn-branch', '#loginSubtitle', '#mainLoginBtn', '#regToggle', '#regCountryCode@aria-label', '[data-toggle-password]@aria-label']),
        ['sw', 'Meneja wa Tawi', 'Usimamizi wa Biashara na Matawi', 'Fungua Dashibodi', 'Fungua akaunti mpya', 'Msimbo wa nchi', 'Onyesha nenosiri']);
    }
  }
  await page.evaluate(() => window.unlockAdminPortalUI());
  for (const look of LOOKS) problems.push(...await (setLook(page, look).then(() => scan(page, `operator portal ${look.theme}/${look.lang}`))));
  assert.deepEqual(problems, []);
});

test('axe: the owner and branch shells, a modal page, dialogs, the navigator and the menu', { skip }, async (t) => {
  const problems = [];
  for (const [role, email] of [['owner', ownerEmail], ['branch', managerEmail]]) {
    const page = await openPage(t);
    await signIn(page, role, email);
    for (const look of LOOKS) {
      const tag = `${role} ${look.theme}/${look.lang}`;
      await setLook(page, look);
      await waitForView(page, role === 'branch' ? 'dashboard' : 'overview');
      problems.push(...await scan(page, `shell ${tag}`));

      await page.click('#headerMoreButton');
      problems.push(...await scan(page, `more menu ${tag}`));
      if (look.lang === 'sw' && role === 'owner') {
        assert.deepEqual(await texts(page, ['html@lang', '#ownerNav [data-switch-view="capital"]', '#ownerNav [data-switch-view="audit"]', '#sidebar [data-signout-button]', '#headerMoreMenu [data-action="toggleTheme"]', '#headerMoreMenu [data-signout-button]', '#navigatorButton [data-i18n]', '#headerGreeting', '#sidebarToggle@aria-label']),
          ['sw', 'Mtaji na Mizania', 'Kumbukumbu za Ukaguzi', 'Toka', 'Mwanga / Giza', 'Toka', 'Tafuta', 'Karibu tena, Access Traders', 'Menyu']);
      }
      await page.keyboard.press('Escape');

      await page.evaluate(() => window.openGlobalNavigator());
      await page.waitForSelector('#globalNavigator');
      problems.push(...await scan(page, `navigator ${tag}`));
      await page.keyboard.press('Escape');

      await page.evaluate(() => window.confirmSignOut());
      await page.waitForSelector('#signOutConfirm');
      problems.push(...await scan(page, `sign-out dialog ${tag}`));
      if (look.lang === 'sw') assert.deepEqual(await texts(page, ['#signOutTitle', '#signOutConfirm [data-stay]']), ['Utoke kwenye ORV?', 'Baki Kwenye Programu']);
      await page.keyboard.press('Escape');

      void page.evaluate(() => window.promptModal('Reset Branch PIN', 'Enter new 6-digit PIN for this branch:', 'e.g. 482913'));
      await page.waitForSelector('#modalContent input');
      problems.push(...await scan(page, `prompt dialog ${tag}`));
      await page.keyboard.press('Escape');

      await page.evaluate(() => {
        const { modalPageFrame, registerModalPage, renderPremiumSelect, renderPremiumDatePicker, escapeHtml } = window;
        const body = `<form class="space-y-3">
          <div><label for="a11yName" class="orv-label">${escapeHtml('Name')}</label><input id="a11yName" class="orv-input"></div>
          <div><label for="a11yKind" class="orv-label">${escapeHtml('Kind')}</label>${renderPremiumSelect({ id: 'a11yKind', options: [{ value: 'a', label: 'First' }, { value: 'b', label: 'Second' }] })}</div>
          <div><label for="a11yDate" class="orv-label">${escapeHtml('Date')}</label>${renderPremiumDatePicker({ id: 'a11yDate' })}</div>
        </form>`;
        // Modal pages are registered by type and opened by it, as views do.
        registerModalPage('a11yRecord', () => modalPageFrame({ title: 'New record', subtitle: 'A page made from the kit', icon: 'pencil', body, footer: '<button type="button" class="orv-btn orv-btn-primary">Save</button>' }));
        window.openModal('a11yRecord');
      });
      await page.waitForSelector('#mainContent .orv-modal-page');
      problems.push(...await scan(page, `modal page ${tag}`));
      await page.evaluate(() => window.closeModal());
    }
    // The language choice is kept in the owner's profile: the next tests start in English again.
    await page.evaluate(async () => {
      window.setAppLanguage('en', { rerender: false });
      await window.dbProfile.updateLanguage(window.state.profile?.id || window.state.ownerId, 'en');
    });
    // The kit's offline panel, as a view shows it when its data could not be read.
    await page.evaluate(() => { document.getElementById('mainContent').innerHTML = window.renderModuleOfflineState({ viewId: 'payroll' }); });
    problems.push(...await scan(page, `offline panel ${role}`));
    assert.deepEqual(page.errors, []);
  }
  assert.deepEqual(problems, []);
});

test('axe and touch targets at a phone width: sign-in and the open drawer', { skip }, async (t) => {
  const page = await openPage(t, { width: 390, height: 800 });
  const problems = [...await scan(page, 'sign-in phone')];
  const small = () => page.evaluate(() => [...document.querySelectorAll('button, a[href], input:not([type=hidden]), select, [role=tab]')]
    .filter((n) => n.getClientRects().length && getComputedStyle(n).visibility !== 'hidden' && !n.closest('.hidden'))
    .map((n) => ({ n, r: n.getBoundingClientRect() }))
    .filter(({ r }) => r.width > 1 && (r.height < 40 || r.width < 40)) // 1 px: the skip link out of sight
    .map(({ n, r }) => `${n.id || n.dataset.action || n.dataset.switchView || n.textContent.trim().slice(0, 24)} ${Math.round(r.width)}x${Math.round(r.height)}`));
  const smallOnSignIn = await small();
  await signIn(page, 'owner', ownerEmail);
  await page.click('#sidebarToggle');
  await page.waitForFunction(() => !document.getElementById('sidebar').classList.contains('-translate-x-full'));
  problems.push(...await scan(page, 'owner shell drawer open phone'));
  const smallInShell = await small();
  assert.deepEqual(problems, []);
  assert.deepEqual(smallOnSignIn, [], 'sign-in controls are at least 40 px');
  assert.deepEqual(smallInShell, [], 'shell controls are at least 40 px');
});

/** Presses Tab (or Shift+Tab) until `want(arg)` holds, checking every stop: visible focus, on screen. */
async function tabTo(page, want, { arg = null, back = false, max = 60 } = {}) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const stop = await focusStop(page);
    assert.ok(stop.ok, `focus stop ${i}: ${stop.what} ${stop.why}`);
    if (await page.evaluate(want, arg)) return stop.what;
  }
  throw new Error(`focus never reached the wanted control (last: ${(await focusStop(page)).what})`);
}

/** Where focus is, and whether a sighted keyboard user can see it there. */
function focusStop(page) {
  return page.evaluate(() => {
    const n = document.activeElement;
    const what = n ? `${n.tagName.toLowerCase()}#${n.id || ''}[${(n.getAttribute('aria-label') || n.textContent || '').trim().slice(0, 30)}]` : 'none';
    if (!n || n === document.body) return { ok: false, what, why: 'focus is on the page body' };
    const r = n.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return { ok: false, what, why: 'has no size' };
    if (r.right <= 0 || r.bottom <= 0 || r.left >= innerWidth || r.top >= innerHeight) return { ok: false, what, why: `is off-screen ${Math.round(r.left)},${Math.round(r.top)}` };
    const s = getComputedStyle(n);
    const ring = (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0) || (s.boxShadow && s.boxShadow !== 'none');
    if (!ring) return { ok: false, what, why: 'shows no focus indicator' };
    return { ok: true, what };
  });
}

async function assertFocus(page, selector, message) {
  const stop = await focusStop(page);
  assert.ok(await page.evaluate((sel) => document.activeElement?.matches(sel) ?? false, selector), `${message} (focus is on ${stop.what})`);
  assert.ok(stop.ok, `${message}: ${stop.what} ${stop.why}`);
}

/** The drawer slides in over 200 ms; focus stops are judged where it comes to rest. */
const drawerSettled = (page) => page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().left === 0);

const byId = (id) => document.activeElement?.id === id;
const onView = (v) => document.activeElement?.dataset?.switchView === v;

test('keyboard only at 800x600: sign in, three views, a dialog, the navigator, sign out', { skip }, async (t) => {
  const page = await openPage(t);
  await tabTo(page, byId, { arg: 'btn-owner' });
  // The role toggle is one tab stop; the arrow keys move between the two roles.
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => [document.activeElement.id, document.activeElement.getAttribute('aria-selected'), document.getElementById('roleSelect').value].join()), 'btn-branch,true,branch');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.inputValue('#roleSelect'), 'owner');
  await tabTo(page, byId, { arg: 'ownerEmail' });
  await page.keyboard.type(ownerEmail);
  await tabTo(page, byId, { arg: 'ownerPassword' });
  await page.keyboard.type(PASSWORD);
  await page.keyboard.press('Enter');
  await waitForView(page, 'overview');
  await assertFocus(page, '#mainContent', 'after signing in focus is on the content');

  // The closed drawer's items are out of the Tab order (tabTo fails on any stop off-screen).
  assert.equal(await page.getAttribute('#sidebarToggle', 'aria-expanded'), 'false');
  await tabTo(page, byId, { arg: 'sidebarToggle', back: true });
  await page.keyboard.press('Enter');
  await drawerSettled(page);
  assert.equal(await page.getAttribute('#sidebarToggle', 'aria-expanded'), 'true');
  await assertFocus(page, '#sidebar *', 'opening the drawer moves focus into it');
  await page.keyboard.press('Escape');
  await assertFocus(page, '#sidebarToggle', 'Escape closes the drawer and focus returns to its button');
  assert.equal(await page.getAttribute('#sidebarToggle', 'aria-expanded'), 'false');

  for (const view of ['branches', 'capital', 'staff']) {
    await page.keyboard.press('Enter'); // the menu button
    await drawerSettled(page);
    await tabTo(page, onView, { arg: view, max: 40 });
    await page.keyboard.press('Enter');
    await waitForView(page, view);
    await assertFocus(page, '#mainContent', `after choosing ${view} focus moves to the content`);
    assert.equal(await page.getAttribute(`#ownerNav [data-switch-view="${view}"]`, 'aria-current'), 'page');
    await tabTo(page, byId, { arg: 'sidebarToggle', back: true });
  }

  // The menu: arrow keys, its open state; the sign-out dialog keeps focus and gives it back.
  await tabTo(page, byId, { arg: 'headerMoreButton' });
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#headerMoreButton', 'aria-expanded'), 'true');
  await assertFocus(page, '#headerMoreMenu [role=menuitem]', 'the open menu has focus on its first item');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp'); // wraps to the last item
  await assertFocus(page, '#headerMoreMenu [data-action=confirmSignOut]', 'ArrowUp from the first item wraps to Sign Out');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#signOutConfirm');
  await assertFocus(page, '#signOutConfirm *', 'the dialog takes focus');
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    await assertFocus(page, '#signOutConfirm *', 'Tab stays inside the dialog');
  }
  await page.keyboard.press('Escape');
  await page.waitForSelector('#signOutConfirm', { state: 'detached' });
  await assertFocus(page, '#headerMoreButton', 'closing the dialog returns focus to what opened it');
  assert.equal(await page.getAttribute('#headerMoreButton', 'aria-expanded'), 'false');

  // The navigator: "/" opens it, Escape gives focus back; Enter on a result goes there.
  await page.keyboard.press('/');
  await page.waitForSelector('#globalNavigator');
  await assertFocus(page, '#globalNavigatorInput', 'the navigator opens with focus in its search field');
  await page.keyboard.press('Tab');
  await assertFocus(page, '#globalNavigator *', 'Tab stays inside the navigator');
  await page.keyboard.press('Escape');
  await assertFocus(page, '#headerMoreButton', 'closing the navigator returns focus');
  await page.keyboard.press('/');
  await page.keyboard.type('payroll');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  assert.match(await page.evaluate(() => document.getElementById(document.getElementById('globalNavigatorInput').getAttribute('aria-activedescendant'))?.textContent ?? ''), /Payroll/);
  await page.keyboard.press('Enter');
  await waitForView(page, 'payroll');

  await assertFocus(page, '#mainContent', 'after the navigator took us there focus is on the content');

  // Sign out, still without the mouse.
  await tabTo(page, byId, { arg: 'headerMoreButton', back: true });
  await page.keyboard.press('Enter');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#signOutConfirm');
  await tabTo(page, () => document.activeElement?.hasAttribute('data-signout'), { max: 4 });
  await page.keyboard.press('Enter');
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
  assert.deepEqual(page.errors, []);
});

test('form errors stay beside the field at fault: marked invalid, announced, focused, kept until corrected', { skip }, async (t) => {
  const page = await openPage(t);
  const fieldState = (id) => page.evaluate((id) => {
    const input = document.getElementById(id);
    const ids = (input.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
    const note = ids.map((x) => document.getElementById(x)).find((n) => n?.dataset.fieldError !== undefined);
    return { invalid: input.getAttribute('aria-invalid'), error: note?.textContent ?? null, live: note?.getAttribute('role') ?? null, focused: document.activeElement === input };
  }, id);

  await page.focus('#mainLoginBtn');
  await page.keyboard.press('Enter');
  assert.deepEqual(await fieldState('ownerEmail'), { invalid: 'true', error: 'Please enter your email and password', live: 'alert', focused: true });
  // The toast goes after a few seconds; the note beside the field stays.
  await page.waitForSelector('.orv-toast', { state: 'detached', timeout: 15000 });
  assert.equal((await fieldState('ownerEmail')).error, 'Please enter your email and password');
  await page.keyboard.type(`nobody-${stamp}@e2e.orvanta.test`);
  assert.deepEqual(await fieldState('ownerEmail'), { invalid: null, error: null, live: null, focused: true });

  await page.fill('#ownerPassword', 'wrong-password');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('ownerPassword').getAttribute('aria-invalid') === 'true', null, { timeout: 15000 });
  const failed = await fieldState('ownerPassword');
  assert.match(failed.error, /^Login failed: /);
  assert.equal(failed.focused, true, 'after a failed sign-in focus is on the password, not the page body');

  await page.click('#regToggle');
  await page.fill('#regBusinessName', 'Errors Traders');
  await page.click('#regBtn');
  const marked = (id) => page.waitForFunction((id) => document.getElementById(id).getAttribute('aria-invalid') === 'true', id, { timeout: 15000 });
  await marked('regPhone');
  const missing = await fieldState('regPhone');
  assert.deepEqual(missing, { invalid: 'true', error: 'Please fill in all fields', live: 'alert', focused: true });
  await page.fill('#regPhone', '712345678');
  await page.fill('#regEmail', `short-${stamp}@e2e.orvanta.test`);
  await page.fill('#regPassword', '123');
  await page.click('#regBtn');
  await marked('regPassword');
  assert.deepEqual(await fieldState('regPassword'), { invalid: 'true', error: 'Password must be at least 6 characters', live: 'alert', focused: true });
  assert.equal((await fieldState('regPhone')).invalid, null, 'a corrected field is no longer marked');
});

test('the shell shows when the backend cannot be reached after a reload', { skip }, async (t) => {
  const page = await openPage(t);
  await signIn(page, 'owner', ownerEmail);
  const backend = await page.evaluate(() => window.ORVANTA_CONFIG.backendUrl);
  await page.context().route(`${backend}/**`, (route) => route.abort('connectionrefused'));
  await page.reload();
  await waitForView(page, 'overview');
  await page.waitForTimeout(4000); // the probe's limit
  const offlineFindings = await scan(page, 'owner shell offline');
  await page.waitForSelector('#networkStatus:not(.hidden)', { timeout: 20000 });
  const shown = await page.evaluate(() => ({
    status: document.getElementById('networkStatus').textContent.trim(),
    // the overview drew from the cache and keeps working: no offline panel is laid over it
    panels: [...document.querySelectorAll('[data-offline-panel]')].filter((n) => n.getClientRects().length > 0).length,
  }));
  assert.deepEqual(shown, { status: 'Offline', panels: 0 });
  assert.deepEqual(offlineFindings, []);
  // Back online, the next probe takes the pill away.
  await page.context().unroute(`${backend}/**`);
  await page.evaluate(() => window.probeConnection());
  await page.waitForSelector('#networkStatus', { state: 'hidden', timeout: 20000 });
});

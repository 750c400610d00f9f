// The keyboard alone at 800 x 600 through sign-in, views, dialogs, the
// navigator and sign-out; form errors shown beside the field at fault; and
// the shell when the backend cannot be reached, in Chromium against the
// host's page and a real backend.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { skip, openPage, scan, waitForView, signIn, makeAccessBusiness, PASSWORD } from '../support/a11y-session.mjs';

const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

// One business with one branch manager, made through the page as a new user would.
let ownerEmail;
let managerEmail;
before(async () => {
  if (skip) return;
  ({ ownerEmail, managerEmail } = await makeAccessBusiness('keys'));
});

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

// Accessibility of the first screens, in Chromium against the host's page
// and a real backend: axe-core on sign-in, registration and the operator
// portal in both themes and both languages, and at a phone width.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { skip, openPage, scan, setLook, texts, LOOKS, signIn, makeAccessBusiness } from '../support/a11y-session.mjs';

// One business with one branch manager, made through the page as a new user would.
let ownerEmail;
let managerEmail;
before(async () => {
  if (skip) return;
  ({ ownerEmail, managerEmail } = await makeAccessBusiness('first'));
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

// The first screen end to end, in Chromium against the host's page and a real
// backend. The application's code (app-*.js) is held back by the test, so
// what the page does before it arrives is seen exactly: the sign-in form is
// usable without it, and a start with a signed-in user keeps the start-up
// loader until the application has shown itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.mjs';
import { registerThroughPage, submitSignIn } from '../support/shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (scripts/stack.sh)' : false;
const APP = () => `${PAGE}/app/index.html`;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

const APP_CODE = /\/assets\/app-[A-Z0-9]+\.js$/;

/** Holds the requests for the application's code until release(); `requested` settles on the first. */
async function holdApplication(context) {
  let release;
  let onRequest;
  const released = new Promise((resolve) => { release = resolve; });
  const requested = new Promise((resolve) => { onRequest = resolve; });
  await context.route(APP_CODE, async (route) => {
    onRequest();
    await released;
    await route.continue();
  });
  return { release, requested, stop: () => context.unroute(APP_CODE) };
}

async function openBrowser(t) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = browser.context.pages()[0] || await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  return { context: browser.context, page };
}

const formUsable = (page) => page.waitForFunction(() => !document.getElementById('initial-loader')
  && document.getElementById('mainLoginBtn')?.checkVisibility(), null, { timeout: 30000 });

const appShown = (page) => page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
  && document.getElementById('loginScreen')?.classList.contains('hidden') && window.state?.role, null, { timeout: 30000 });

test('the sign-in form works before the application arrives, and keeps what the user did meanwhile', { skip }, async (t) => {
  const { context, page } = await openBrowser(t);
  const email = `first-${stamp}@e2e.orvanta.test`;
  await page.goto(APP());
  await formUsable(page);
  await registerThroughPage(page, { business: 'First Screen Traders', email });
  await page.evaluate(() => { localStorage.clear(); localStorage.setItem('app_lang', 'sw'); });

  // In Kiswahili, with the application held back: the form draws in the chosen language and its tabs switch.
  let hold = await holdApplication(context);
  await page.goto(APP(), { waitUntil: 'domcontentloaded' });
  await formUsable(page);
  assert.deepEqual(await page.evaluate(() => ({
    branchTab: document.getElementById('btn-branch').textContent.trim(),
    button: document.querySelector('#mainLoginBtn .btn-label').textContent.trim(),
    appLoaded: !!window.orvAppInitialized,
  })), { branchTab: 'Meneja wa Tawi', button: 'Fungua Dashibodi', appLoaded: false });
  await page.click('#btn-branch');
  await page.fill('#branchEmailInput', 'typed-before@e2e.orvanta.test');
  assert.equal(await page.isVisible('#ownerFields'), false);
  // The application's start-up check settles on the form without resetting it.
  const settled = page.waitForResponse((r) => r.url().includes('allow_registrations'), { timeout: 30000 });
  hold.release();
  await settled;
  assert.deepEqual(await page.evaluate(() => ({
    branchSelected: document.getElementById('btn-branch').getAttribute('aria-selected'),
    typed: document.getElementById('branchEmailInput').value,
    appLoaded: !!window.orvAppInitialized,
  })), { branchSelected: 'true', typed: 'typed-before@e2e.orvanta.test', appLoaded: true });
  await hold.stop();

  // In English: a sign-in pressed before the application arrived is carried out once it has.
  await page.evaluate(() => localStorage.clear());
  hold = await holdApplication(context);
  await page.goto(APP(), { waitUntil: 'domcontentloaded' });
  await formUsable(page);
  await submitSignIn(page, 'owner', email);
  assert.equal(await page.evaluate(() => !!window.orvAppInitialized), false, 'the application was still held back');
  hold.release();
  await appShown(page);
  assert.equal(await page.evaluate(() => window.state.role), 'owner');
  await hold.stop();
  assert.deepEqual(page.errors, []);
});

test('a signed-in start keeps the loader until the application shows, and never shows the form', { skip }, async (t) => {
  const { context, page } = await openBrowser(t);
  const email = `first-in-${stamp}@e2e.orvanta.test`;
  await page.goto(APP());
  await formUsable(page);
  await registerThroughPage(page, { business: 'First Screen Signed In', email });
  await submitSignIn(page, 'owner', email);
  await appShown(page);

  // Every frame of the next start is watched for the form showing without the loader over it.
  await context.addInitScript(() => {
    const frame = () => {
      const loader = document.getElementById('initial-loader');
      const form = document.getElementById('loginScreen');
      if (!loader && form && !form.classList.contains('hidden') && form.checkVisibility()) window.formFlashed = true;
      if (!window.state?.role) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const hold = await holdApplication(context);
  await page.reload({ waitUntil: 'commit' });
  // The first screen has run to its end once it asks for the application.
  await hold.requested;
  assert.deepEqual(await page.evaluate(() => ({
    loader: !!document.getElementById('initial-loader'), form: !!document.getElementById('loginScreen'),
  })), { loader: true, form: true }, 'the form is built under the loader, which stays while the application loads');
  hold.release();
  await appShown(page);
  assert.equal(await page.evaluate(() => window.state.role), 'owner');
  assert.equal(await page.evaluate(() => !!window.formFlashed), false, 'the sign-in form never showed');
  await hold.stop();
  assert.deepEqual(page.errors, []);
});

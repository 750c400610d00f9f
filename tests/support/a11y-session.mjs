// What the accessibility suites share: a Chromium page at a chosen size,
// axe on what is on screen (findings of every scan printed as a table at the
// end of the file), the theme and language switches, sign-in, and a
// business with one branch manager made through the page as a new user
// would. Each suite file makes its own business.
import { after } from 'node:test';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser } from './browser.mjs';
import { registerThroughPage, submitSignIn, TEST_PASSWORD as PASSWORD } from './shell-flows.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
export const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (a stack of scripts/run-tests.mjs)' : false;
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
  if (process.env.ORVANTA_A11Y_REPORT) writeFileSync(process.env.ORVANTA_A11Y_REPORT, text, { flag: 'a' });
});

export async function openPage(t, { width = 800, height = 600 } = {}) {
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
export async function scan(page, screen) {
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

export async function setLook(page, { theme, lang }) {
  await page.evaluate(({ theme, lang }) => {
    document.documentElement.classList.toggle('dark', theme === 'dark');
    if (globalThis.getAppLanguage() !== lang) globalThis.setAppLanguage(lang);
  }, { theme, lang });
  // Toasts of earlier steps are not part of the screen being measured.
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
}

/** Text (or `@attribute`) of each selector, as shown. */
export const texts = (page, selectors) => page.evaluate((list) => list.map((sel) => {
  const [css, attr] = sel.split('@');
  const node = document.querySelector(css);
  return attr ? node?.getAttribute(attr) ?? null : node?.textContent.replace(/\s+/g, ' ').trim() ?? null;
}), selectors);

export const LOOKS = [{ theme: 'light', lang: 'en' }, { theme: 'dark', lang: 'en' }, { theme: 'light', lang: 'sw' }, { theme: 'dark', lang: 'sw' }];

export const register = registerThroughPage;

export async function waitForView(page, view) {
  await page.waitForFunction((v) => window.state?.activeView === v
    && !document.getElementById('appArea')?.classList.contains('hidden')
    && !document.querySelector('#mainContent [data-orv-loading]'), view, { timeout: 20000 });
}

export async function signIn(page, tab, email) {
  await submitSignIn(page, tab, email);
  await waitForView(page, tab === 'branch' ? 'dashboard' : 'overview');
}

/** One business with one branch manager; resolves to their e-mails. */
export async function makeAccessBusiness(label) {
  const t = { after: (fn) => cleanups.push(fn) };
  const cleanups = [];
  try {
    const page = await openPage(t);
    const ownerEmail = `a11y-${label}-${stamp}@e2e.orvanta.test`;
    const managerEmail = `a11y-${label}-mgr-${stamp}@e2e.orvanta.test`;
    await register(page, { business: 'Access Traders', email: ownerEmail });
    await signIn(page, 'owner', ownerEmail);
    await page.evaluate(({ managerEmail, pw }) => window.dbBranches.add(window.state.ownerId, {
      name: 'EASTSIDE', location: 'Town', manager: 'Neema', target: 5000, managerEmail, branchPassword: pw, currency: 'TZS',
    }), { managerEmail, pw: PASSWORD });
    return { ownerEmail, managerEmail };
  } finally {
    for (const fn of cleanups) await fn();
  }
}

export { PASSWORD, APP };


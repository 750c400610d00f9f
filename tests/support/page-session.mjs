// What the end-to-end suites do on a signed-in page, over and over: sign in
// and out through the form, wait for a toast, open a view, read the
// server's rows as the signed-in user, take a screenshot, run axe.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { submitSignIn } from './shell-flows.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.ORVANTA_TEST_SHOTS || tmpdir();

export function pageSession(page) {
  const appShown = () => page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && window.state?.role, null, { timeout: 30000 });
  return {
    async signIn(tab, email) {
      await submitSignIn(page, tab, email);
      await appShown();
    },
    async signOut() {
      await page.evaluate(() => window.confirmSignOut());
      await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
      await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
    },
    toast: (text) => page.locator('.orv-toast', { hasText: text }).first().waitFor({ state: 'visible', timeout: 15000 }),
    shot: (name) => page.screenshot({ path: `${SHOTS}/orvanta-${name}.png`, fullPage: true }),
    async showView(view, ready) {
      await page.evaluate((v) => window.switchView(v), view);
      await page.waitForSelector(ready, { state: 'visible', timeout: 20000 });
    },
    /** Rows of a table as the signed-in user may read them. */
    serverRows(table, filter = {}) {
      return page.evaluate(async ({ table, filter }) => {
        let q = window.supabase.from(table).select('*');
        for (const [k, v] of Object.entries(filter)) q = q.eq(k, v);
        const { data, error } = await q;
        if (error) throw new Error(error.message);
        return data;
      }, { table, filter });
    },
    /** axe on what is on screen: no serious or critical finding. */
    async assertAccessible(screen) {
      assert.deepEqual(await axeFindings(page), [], screen);
    },
  };
}

/**
 * Serious and critical axe findings on the page, or inside `selector`. A
 * toast raised by an earlier step (the welcome after sign-in arrives late on
 * a busy machine) is not part of the screen, and one fading out during the
 * scan would be measured half transparent: the toasts are cleared first.
 */
export async function axeFindings(page, selector = null) {
  if (!(await page.evaluate(() => !!globalThis.axe))) await page.addScriptTag({ content: AXE_SOURCE });
  await page.evaluate(() => document.getElementById('toast-container')?.replaceChildren());
  // Transitions (drawer, dialogs) settle before colours are measured.
  await page.waitForTimeout(350);
  return page.evaluate(async (sel) => {
    const result = await globalThis.axe.run(sel ? document.querySelector(sel) : document, { resultTypes: ['violations'] });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
  }, selector);
}

// What the end-to-end suites do on a signed-in page, over and over: sign in
// and out through the form, wait for a toast, open a view, read the
// server's rows as the signed-in user, take a screenshot, run axe.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { submitSignIn } from './shell-flows.mjs';

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.ORVANTA_TEST_SHOTS || '/tmp';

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
      if (!(await page.evaluate(() => !!globalThis.axe))) await page.addScriptTag({ content: AXE_SOURCE });
      await page.waitForTimeout(350);
      const blocking = await page.evaluate(async () => {
        const result = await globalThis.axe.run(document, { resultTypes: ['violations'] });
        return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(' | ')}`);
      });
      assert.deepEqual(blocking, [], screen);
    },
  };
}

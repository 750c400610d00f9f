// A business with branches whose managers may add stock, set up through the
// page as its owner; and the sign-out and sign-in steps between accounts.
import { submitSignIn, registerThroughPage, TEST_PASSWORD } from './shell-flows.mjs';

export function appShown(page) {
  return page.waitForFunction(() => !document.getElementById('appArea')?.classList.contains('hidden')
    && window.state?.role, null, { timeout: 30000 });
}

export async function signOut(page) {
  await page.evaluate(() => window.confirmSignOut());
  await page.getByRole('button', { name: 'Sign Out', exact: true }).last().click();
  await page.waitForSelector('#mainLoginBtn', { state: 'visible', timeout: 20000 });
}

export async function signInAs(page, tab, email) {
  await submitSignIn(page, tab, email);
  await appShown(page);
}

/**
 * Registers an owner, creates `branches` ([{ key, name, preferences }]),
 * each with its own manager, and leaves the owner signed in. Resolves to
 * { owner, managers: { key: email }, branchIds: { key: id } }.
 */
export async function ownerWithBranches(page, { stamp, business, branches }) {
  const owner = `stock-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business, email: owner });
  await signInAs(page, 'owner', owner);
  const managers = Object.fromEntries(branches.map((b) => [b.key, `stock-${b.key}-${stamp}@e2e.orvanta.test`]));
  const branchIds = await page.evaluate(async ({ branches, managers, pw }) => {
    const ids = {};
    for (const b of branches) {
      const made = await window.dbBranches.add(window.state.ownerId, {
        name: b.name, location: 'Town', manager: 'Asha', target: 5000, managerEmail: managers[b.key], branchPassword: pw, currency: 'KES',
      });
      const { data } = await window.supabase.from('branches').select('preferences').eq('id', made.id).single();
      const up = await window.supabase.from('branches').update({ preferences: { ...(data?.preferences ?? {}), ...b.preferences } }).eq('id', made.id);
      if (up.error) throw new Error(up.error.message);
      ids[b.key] = made.id;
    }
    return ids;
  }, { branches, managers, pw: TEST_PASSWORD });
  return { owner, managers, branchIds };
}

// Accessibility of the signed-in shells, in Chromium against the host's page
// and a real backend: axe-core on the owner's and the branch's shell, the
// menu, the navigator, dialogs, a modal page and the offline panel, in both
// themes and both languages.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { skip, openPage, scan, setLook, texts, LOOKS, waitForView, signIn, makeAccessBusiness } from '../support/a11y-session.mjs';

// One business with one branch manager, made through the page as a new user would.
let ownerEmail;
let managerEmail;
before(async () => {
  if (skip) return;
  ({ ownerEmail, managerEmail } = await makeAccessBusiness('shell'));
});

test('axe: the owner and branch shells, a modal page, dialogs, the navigator and the menu', { skip }, async (t) => {
  const problems = [];
  for (const [role, email] of [['owner', ownerEmail], ['branch', managerEmail]]) {
    const page = await openPage(t);
    await signIn(page, role, email);
    if (role === 'branch') {
      // no till is open today: the dashboard offers once to open it
      await page.waitForSelector('#quickTillModal', { state: 'visible', timeout: 30000 });
      problems.push(...await scan(page, 'quick open-till offer'));
      await page.click('#quickTillSkip');
    }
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

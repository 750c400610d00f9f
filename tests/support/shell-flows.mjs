// The sign-in screen's own flows, as a user goes through them; shared by the
// end-to-end suites so a change to the form is mended in one place.

export const TEST_PASSWORD = 'Passw0rd!ok';

/** Registers a business through the form and waits until the sign-in form is back. */
export async function registerThroughPage(page, { business, email, password = TEST_PASSWORD }) {
  await page.click('#regToggle');
  await page.fill('#regBusinessName', business);
  await page.selectOption('#regCountryCode', '+254');
  await page.fill('#regPhone', '712345678');
  await page.fill('#regEmail', email);
  await page.fill('#regPassword', password);
  await page.click('#regBtn');
  await page.getByText('Registration successful!', { exact: false }).first().waitFor({ state: 'visible', timeout: 20000 });
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
}

/** Chooses the tab, fills the credentials and presses sign in; callers wait for what they expect. */
export async function submitSignIn(page, tab, email, password = TEST_PASSWORD) {
  await page.click(tab === 'branch' ? '#btn-branch' : '#btn-owner');
  await page.fill(tab === 'branch' ? '#branchEmailInput' : '#ownerEmail', email);
  await page.fill(tab === 'branch' ? '#branchPasswordInput' : '#ownerPassword', password);
  await page.click('#mainLoginBtn');
}

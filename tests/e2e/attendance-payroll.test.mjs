// Attendance, the shift roster and payroll in Chromium against the host's
// page and a real backend: a branch manager marks two employees present and
// clocks one out (the hours shown are those between the stored instants),
// then the owner schedules a shift and records and pays a payroll entry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { pageSession } from '../support/page-session.mjs';
import { ownerWithBranches } from '../support/stock-setup.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const skip = !PAGE || !BACKEND ? 'needs ORVANTA_TEST_PAGE and ORVANTA_TEST_BACKEND (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

let browser; let page; let s; let setup; let branchId; let staff;
const log = [];

before(async () => {
  if (skip) return;
  browser = await launchBrowser();
  page = await loggedPage(browser, log);
  await page.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(page);
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  setup = await ownerWithBranches(page, { stamp, business: 'People Shop', branches: [{ key: 'n', name: 'NORTH', preferences: {} }] });
  branchId = setup.branchIds.n;
  staff = await page.evaluate(async (b) => {
    const out = {};
    for (const [name, salary] of [['Neema', 300000], ['Baraka', 250000]]) {
      const { data, error } = await window.supabase.from('staff').insert({ id: crypto.randomUUID(), branch_id: b, name, role: 'Cashier', salary }).select().single();
      if (error) throw new Error(error.message);
      out[name] = data.id;
    }
    return out;
  }, branchId);
  await s.signOut();
  await s.signIn('branch', setup.managers.n);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log(log.join('\n'));
  await browser?.close();
});

async function mark(staffId, { clockIn, clockOut } = {}) {
  await page.click('#attMarkBtn');
  await page.waitForSelector('#attendanceFormEl');
  await page.selectOption('#attStaff', staffId);
  if (clockIn) await page.fill('#attClockIn', clockIn);
  if (clockOut) await page.fill('#attClockOut', clockOut);
  await page.click('#attSubmit');
  await s.toast('Attendance recorded!');
  await page.waitForSelector(`#attRows [data-attendance-id]`);
}

const hoursOf = (row) => `${((Date.parse(row.clock_out) - Date.parse(row.clock_in)) / 3600000).toFixed(1)}h`;

test('a manager marks two employees present and clocks one out', { skip, timeout: 120000 }, async () => {
  await s.showView('attendance', '#attMarkBtn');
  assert.match(await page.textContent('#attRows'), /No attendance records for this date/);
  await mark(staff.Neema, { clockIn: '08:00', clockOut: '17:00' });
  await mark(staff.Baraka);
  await page.waitForFunction(() => document.querySelectorAll('#attRows [data-attendance-id]').length === 2);
  const rows = await s.serverRows('attendance', { branch_id: branchId });
  const neema = rows.find((r) => r.staff_id === staff.Neema);
  const baraka = rows.find((r) => r.staff_id === staff.Baraka);
  // Typed on the business's clock (Dar es Salaam, three hours ahead of UTC), stored as instants.
  assert.deepEqual([neema.staff_name, neema.clock_in.slice(11, 16), hoursOf(neema)], ['Neema', '05:00', '9.0h']);
  assert.match(await page.textContent(`[data-attendance-id="${neema.id}"] [data-hours]`), /^9\.0h$/);
  assert.equal(await page.textContent(`[data-attendance-id="${neema.id}"] [data-clock-in]`), '08:00');
  assert.equal(await page.textContent(`[data-attendance-id="${baraka.id}"] [data-hours]`), 'In progress');
  assert.equal(await page.locator(`[data-clock-out="${neema.id}"]`).count(), 0);
  assert.equal(await page.textContent('#attPresent [data-stat-value]'), '2');

  await page.click(`[data-clock-out="${baraka.id}"]`);
  await s.toast('Clocked out!');
  await page.waitForSelector(`[data-clock-out="${baraka.id}"]`, { state: 'detached' });
  const [out] = await s.serverRows('attendance', { id: baraka.id });
  assert.ok(out.clock_out);
  assert.equal(await page.textContent(`[data-attendance-id="${baraka.id}"] [data-hours]`), hoursOf(out));
  await s.shot('attendance');
  await s.assertAccessible('attendance sheet');
});

test('the owner schedules a shift for today on the seven-day roster', { skip, timeout: 120000 }, async () => {
  await s.signOut();
  await s.signIn('owner', setup.owner);
  await s.showView('shifts', '#shiftAddBtn');
  const today = await page.getAttribute('#shiftRoster thead th[data-date]', 'data-date');
  await page.click('#shiftAddBtn');
  await page.waitForSelector('#shiftFormEl');
  await page.selectOption('#shiftBranch', branchId);
  await page.selectOption('#shiftType', 'evening');
  await page.check('#shiftFormEl input[name="staff"][value="Neema"]');
  assert.equal(await page.inputValue('#shiftStaffCount'), '1');
  await page.click('#shiftSubmit');
  await s.toast('Shift rotation successfully scheduled!');
  await page.waitForSelector(`[data-cell="${today}|${branchId}"] [data-shift-type="evening"]`);
  const [shift] = await s.serverRows('shifts', { branch_id: branchId });
  assert.deepEqual([shift.date, shift.shift_type, shift.staff_members, shift.staff_count], [today, 'evening', 'Neema', 1]);
  await s.shot('shifts');
  await s.assertAccessible('shift roster');
});

test('the owner records a payroll entry from the register and pays it once', { skip, timeout: 120000 }, async () => {
  await s.showView('payroll', '#payAddBtn');
  await page.click('#payAddBtn');
  await page.waitForSelector('#payrollFormEl');
  await page.selectOption('#payPick', staff.Neema);
  assert.equal(await page.inputValue('#payName'), 'Neema');
  assert.equal(await page.inputValue('#payAmount'), '300,000');
  await page.fill('#payAmount', '1,500,000');
  await page.click('#paySubmit');
  await s.toast('Payroll entry successfully created!');
  const [entry] = await s.serverRows('payroll', { staff_id: staff.Neema });
  assert.deepEqual([Number(entry.amount), entry.status, entry.paid_at, entry.branch_id], [1500000, 'pending', null, branchId]);
  await page.waitForSelector(`[data-payroll-id="${entry.id}"][data-status="pending"]`);
  await page.click(`[data-mark-paid="${entry.id}"]`);
  await page.click('#modalContent [data-dialog-action="ok"]');
  await s.toast('Payroll marked as paid!');
  await page.waitForSelector(`[data-payroll-id="${entry.id}"][data-status="paid"]`);
  assert.equal(await page.locator(`[data-mark-paid="${entry.id}"]`).count(), 0);
  const [paid] = await s.serverRows('payroll', { id: entry.id });
  assert.equal(paid.status, 'paid');
  assert.ok(paid.paid_at);
  assert.match(await page.textContent('#payPaid [data-stat-value]'), /1,500,000/);
  await s.shot('payroll');
  await s.assertAccessible('payroll register');
});

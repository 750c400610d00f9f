// Tasks, announcements and goals in Chromium against the host's page and a
// real backend, with the owner and two branch managers of one business and
// the manager of another business each in a browser of their own. The owner
// assigns a task; its branch sees it arrive, replies and completes it, and
// the owner's open task follows both without a reload. A company-wide
// announcement reaches both branches of the business and not the other
// business. A revenue goal shows this month's sales of its branch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { launchBrowser, loggedPage } from '../support/browser.mjs';
import { registerThroughPage, TEST_PASSWORD as PASSWORD } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';
import { signedInPage } from '../support/live-stack.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const BACKEND = process.env.ORVANTA_TEST_BACKEND;
const DATA_DIR = process.env.ORVANTA_TEST_DATA_DIR;
const skip = !PAGE || !BACKEND || !DATA_DIR ? 'needs ORVANTA_TEST_PAGE, ORVANTA_TEST_BACKEND and ORVANTA_TEST_DATA_DIR (scripts/stack.sh)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;
const APP = () => `${PAGE}/app/index.html`;

let ownerBrowser; let owner; let s;
const log = [];
const pages = [];
const who = {};
let other;

/** Every toast text a page shows from now on, kept even after the toast fades. */
const recordToasts = (page) => page.evaluate(() => {
  window.__toastsSeen = [];
  const box = document.getElementById('toast-container');
  new MutationObserver(() => {
    for (const n of box.querySelectorAll('.orv-toast')) if (!window.__toastsSeen.includes(n.textContent.trim())) window.__toastsSeen.push(n.textContent.trim());
  }).observe(box, { childList: true, subtree: true });
});
const shotOf = (page, name) => page.screenshot({ path: `${process.env.ORVANTA_TEST_SHOTS || process.env.TMPDIR || '/tmp'}/orvanta-${name}.png`, fullPage: true });
const toastsSeen = (page) => page.evaluate(() => window.__toastsSeen.slice());
const waitToast = (page, text) => page.waitForFunction((t) => window.__toastsSeen.some((x) => x.includes(t)), text, { timeout: 20000, polling: 100 });

before(async () => {
  if (skip) return;
  ownerBrowser = await launchBrowser();
  owner = await loggedPage(ownerBrowser, log);
  await owner.setViewportSize({ width: 1280, height: 900 });
  s = pageSession(owner);
  await owner.goto(APP());
  await owner.waitForSelector('#mainLoginBtn', { state: 'visible' });
  who.owner = `tasks-${stamp}@e2e.orvanta.test`;
  who.north = `tasks-n-${stamp}@e2e.orvanta.test`;
  who.south = `tasks-s-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(owner, { business: 'Task Traders', email: who.owner });
  await s.signIn('owner', who.owner);
  Object.assign(who, await owner.evaluate(async ({ n, so, pw }) => {
    const make = (name, email) => window.dbBranches.add(window.state.ownerId, { name, location: 'Town', manager: name, target: 20000, managerEmail: email, branchPassword: pw, currency: 'TZS' });
    const north = await make('NORTH', n);
    const south = await make('SOUTH', so);
    return { northId: north.id, southId: south.id, ownerId: window.state.ownerId };
  }, { n: who.north, so: who.south, pw: PASSWORD }));
  // Another business, made through the real client: its owner and one branch manager.
  const anon = JSON.parse(readFileSync(join(DATA_DIR, 'keys.json'), 'utf8')).anon_key;
  other = createClient(BACKEND, anon, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const signUp = await other.auth.signUp({ email: `tasks-o-${stamp}@e2e.orvanta.test`, password: PASSWORD });
  assert.equal(signUp.error, null);
  who.otherOwner = signUp.data.user.id;
  who.elsewhere = `tasks-e-${stamp}@e2e.orvanta.test`;
  const made = await other.rpc('create_branch', {
    p_id: randomUUID(), p_name: 'ELSEWHERE', p_location: 'Far', p_manager: 'Zuri', p_target: 0, p_currency: 'TZS',
    p_manager_email: who.elsewhere, p_manager_password: PASSWORD,
  });
  assert.equal(made.error, null, made.error?.message);
  for (const [key, email] of [['north', who.north], ['south', who.south], ['elsewhere', who.elsewhere]]) {
    const p = await signedInPage(APP(), 'branch', email, PASSWORD);
    pages.push(p);
    // The branch's home offers to open today's till once; these journeys skip it.
    await p.page.waitForSelector('#quickTillModal', { state: 'visible', timeout: 30000 });
    await p.page.click('#quickTillSkip');
    who[`${key}Page`] = p.page;
    await recordToasts(p.page);
  }
  await recordToasts(owner);
});

after(async () => {
  if (process.env.ORVANTA_TEST_VERBOSE) console.log([...log, ...pages.flatMap((p) => p.log)].join('\n'));
  for (const p of pages) await p.browser.close();
  await ownerBrowser?.close();
});

/** Polls `check` on the server until it holds, for up to 20 s. */
async function until(check, what) {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await owner.waitForTimeout(200);
  }
  assert.fail(`still waiting for ${what}`);
}

test('the owner assigns a task; the branch sees it live, replies and completes it; the owner\'s open task follows', { skip, timeout: 180000 }, async () => {
  const north = who.northPage;
  await north.evaluate(() => window.switchView('tasks'));
  await north.waitForSelector('#tskRows', { state: 'visible' });

  await s.showView('tasks', '#tskNewBtn');
  await owner.click('#tskNewBtn');
  await owner.waitForSelector('#assignTaskForm', { state: 'visible' });
  await owner.selectOption('#assignTaskBranch', who.northId);
  await owner.fill('#assignTaskTitle', 'Count the rice <b>before</b> Friday');
  await owner.fill('#assignTaskDescription', 'Every bag in the back store');
  await owner.selectOption('#assignTaskPriority', 'high');
  await owner.fill('#assignTaskDeadline', '2027-01-08');
  await owner.click('button[form="assignTaskForm"]');
  await s.toast('Task assigned successfully!');
  let task;
  await until(async () => ([task] = await s.serverRows('tasks', { branch_id: who.northId }), !!task), 'the task on the server');
  assert.deepEqual([task.title, task.priority, task.status, task.deadline, task.owner_id], ['Count the rice <b>before</b> Friday', 'high', 'pending', '2027-01-08', who.ownerId]);
  // The page asked the backend for the branch's alert, which it keeps once.
  await until(async () => (await s.serverRows('task_alerts', { task_id: task.id })).length === 1, 'the task alert');

  // The branch's list shows the task without a reload, its title as text.
  await north.waitForSelector(`#tskRows [data-task-id="${task.id}"]`, { timeout: 20000 });
  await waitToast(north, 'New Task Assigned: Count the rice');
  assert.equal(await north.locator(`#tskRows [data-task-id="${task.id}"] [data-open-task]`).textContent(), 'Count the rice <b>before</b> Friday');
  assert.equal(await north.locator('#tskRows b').count(), 0, 'no markup from the title');
  await shotOf(north, 'tasks-branch-list');

  // The owner opens the task and keeps it open.
  await owner.click(`#tskOwnerRows [data-open-task="${task.id}"]`);
  await owner.waitForSelector(`[data-task-details="${task.id}"]`);
  assert.match(await owner.textContent('[data-thread-empty]'), /No reminders or replies yet/);

  // The branch replies (Enter sends) and completes the task.
  await north.click(`#tskRows [data-open-task="${task.id}"]`);
  await north.waitForSelector(`[data-task-details="${task.id}"]`);
  await north.fill('#taskCommentInput', 'Counted 40 bags so far');
  await north.press('#taskCommentInput', 'Enter');
  await waitToast(north, 'Reply sent');
  await shotOf(north, 'tasks-branch-details');
  const [comment] = await s.serverRows('task_comments', { task_id: task.id });
  assert.deepEqual([comment.sender_role, comment.sender_name, comment.message], ['branch', 'NORTH', 'Counted 40 bags so far']);
  await owner.waitForSelector(`[data-task-details="${task.id}"] [data-comment-id="${comment.id}"]`, { timeout: 20000 });
  assert.match(await owner.textContent(`[data-comment-id="${comment.id}"]`), /NORTH.*Counted 40 bags so far/s);

  await north.click('[data-task-action="complete"]');
  await north.getByRole('button', { name: 'Yes, Complete' }).click();
  await waitToast(north, 'Task completed!');
  await until(async () => (await s.serverRows('tasks', { id: task.id }))[0].status === 'completed', 'the task completed on the server');
  // The owner's open page shows the completion, still without a reload.
  await owner.waitForSelector(`[data-task-details="${task.id}"][data-task-status="completed"]`, { timeout: 20000 });
  await waitToast(owner, 'Branch commented on task: "Counted 40 bags so far"');
  await s.shot('tasks-owner-details');
  await s.assertAccessible('task details');

  // The owner's reminder arrives on the branch, under "Admin".
  await owner.fill('#taskCommentInput', 'Thanks, send the sheet');
  await owner.click('[data-task-action="comment"]');
  await waitToast(owner, 'Reminder sent');
  await waitToast(north, 'Owner commented on task: "Thanks, send the sheet"');
  const reminder = (await s.serverRows('task_comments', { task_id: task.id, sender_role: 'owner' }))[0];
  assert.equal(reminder.sender_name, 'Task Traders', 'the name on the owner\'s profile');
});

test('the branch list: the status filter goes back to page 1 and "Deleted" shows nothing; bulk tag and delete', { skip, timeout: 120000 }, async () => {
  const north = who.northPage;
  await owner.evaluate(async (branch) => {
    for (let i = 1; i <= 6; i++) await window.dbTasks.add(branch, { title: `Chore ${i}`, priority: 'low', deadline: '2027-02-01' });
  }, who.northId);
  await north.evaluate(() => window.switchView('tasks'));
  await north.waitForFunction(() => /of 7 tasks/.test(document.getElementById('tskShowing')?.textContent ?? ''), null, { timeout: 20000 });
  await north.click('#tskFooter [data-page="2"]');
  await north.waitForFunction(() => document.getElementById('tskPageLabel')?.textContent === 'Page 2 of 2');
  await north.selectOption('#tskStatus', 'deleted');
  await north.waitForFunction(() => document.getElementById('tskPageLabel')?.textContent === 'Page 1 of 1');
  assert.match(await north.textContent('#tskRows'), /No tasks history found for this page/);
  await north.selectOption('#tskStatus', 'completed');
  await north.waitForFunction(() => document.querySelectorAll('#tskRows [data-task-id]').length === 1);
  await north.selectOption('#tskStatus', 'all');
  await north.waitForFunction(() => document.querySelectorAll('#tskRows [data-task-id]').length === 5);
  // Select the page, tag all five, then delete them: only this page's tasks go.
  await north.check('#tskSelectAll');
  await north.click('#tskBulkTag');
  await north.fill('[data-tag-dialog] input', 'Weekly');
  await north.click('[data-tag-add]');
  await waitToast(north, 'Tagged 5 tasks');
  const tags = await north.evaluate((b) => window.dbTaskTags.fetchAll(b), who.northId);
  assert.equal(tags.filter((tg) => tg.tag === 'Weekly').length, 5);
  await north.waitForFunction(() => document.querySelectorAll('#tskRows .orv-badge-blue').length >= 5);
  await north.check('#tskSelectAll');
  await north.click('#tskBulkDelete');
  await north.getByRole('button', { name: 'Yes, Delete' }).click();
  await waitToast(north, 'Deleted 5 tasks');
  await until(async () => (await s.serverRows('tasks', { branch_id: who.northId })).length === 2, 'two tasks left');
  await north.waitForFunction(() => /of 2 tasks/.test(document.getElementById('tskShowing')?.textContent ?? ''), null, { timeout: 20000 });
});

test('a company-wide announcement reaches both branches of the business and not the other business', { skip, timeout: 120000 }, async () => {
  await s.showView('announcements', '#annNewBtn');
  await owner.click('#annNewBtn');
  await owner.waitForSelector('#announcementForm');
  await owner.fill('#annTitle', 'Staff meeting Friday');
  await owner.fill('#annMessage', 'All staff at 9:00');
  await owner.check('#annPinned');
  await owner.click('button[form="announcementForm"]');
  await s.toast('Announcement published successfully!');
  await owner.waitForSelector('#annFeed [data-pinned="yes"]');
  const [row] = await s.serverRows('announcements', { title: 'Staff meeting Friday' });
  assert.equal(row.branch_id, null);
  for (const key of ['northPage', 'southPage']) await waitToast(who[key], 'New Announcement: Staff meeting Friday');
  // The other business's own announcement does reach its branch; by then ours would have too.
  const mine = await other.from('announcements').insert({ id: randomUUID(), owner_id: who.otherOwner, title: 'Elsewhere stocktake', message: 'Monday' });
  assert.equal(mine.error, null, mine.error?.message);
  await waitToast(who.elsewherePage, 'New Announcement: Elsewhere stocktake');
  await shotOf(who.southPage, 'announcement-branch');
  assert.deepEqual((await toastsSeen(who.elsewherePage)).filter((x) => x.includes('Staff meeting')), []);
  await s.shot('announcements-feed');
  await s.assertAccessible('announcement feed');
});

test('a revenue goal shows this month\'s sales of its branch', { skip, timeout: 120000 }, async () => {
  await owner.evaluate(async ({ north, south }) => {
    const must = (r) => { if (r.error) throw new Error(r.error.message); return r.data; };
    const longAgo = new Date(Date.now() - 62 * 86400000).toISOString();
    must(await window.supabase.from('sales').insert([
      { branch_id: north, amount: 200000, items: '1x Rice', payment_method: 'Cash', status: 'completed' },
      { branch_id: north, amount: 50000, items: '1x Oil', payment_method: 'Cash', status: 'completed' },
      { branch_id: south, amount: 700000, items: '1x Sugar', payment_method: 'Cash', status: 'completed' },
    ]));
    must(await window.supabase.from('sales').insert({ branch_id: north, amount: 900000, items: '1x Old', payment_method: 'Cash', created_at: longAgo }));
  }, { north: who.northId, south: who.southId });
  await s.showView('goals', '#goalNewBtn');
  await owner.click('#goalNewBtn');
  await owner.waitForSelector('#goalForm');
  await owner.selectOption('#goalBranch', who.northId);
  await owner.fill('#goalTitle', 'North January revenue');
  await owner.fill('#goalTarget', '1,000,000');
  await owner.fill('#goalMonth', '2026-11');
  await owner.click('button[form="goalForm"]');
  await s.toast('Goal target successfully created!');
  const [goal] = await s.serverRows('goals', { title: 'North January revenue' });
  assert.deepEqual([Number(goal.target), goal.metric, goal.month, goal.branch_id], [1000000, 'revenue', '2026-11', who.northId]);
  // The goal's own month is shown, but it measures this month: 250,000 of 1,000,000.
  const card = owner.locator(`[data-goal-id="${goal.id}"]`);
  await card.waitFor();
  assert.equal(await card.getAttribute('data-progress'), '25');
  assert.match(await card.textContent(), /NORTH • 2026-11/);
  assert.match(await card.locator('[data-goal-current]').textContent(), /250,000/);
  await s.shot('goals');
  await s.assertAccessible('goals');
});

test('notes: one written offline waits in the queue and lands once; three are bulk-tagged; one edited and deleted', { skip, timeout: 120000 }, async () => {
  const north = who.northPage;
  const addNote = async (title, content, tag = 'general') => {
    await north.evaluate(() => window.switchView('notes'));
    await north.click('#noteAddBtn');
    await north.waitForSelector('#addNoteForm', { state: 'visible' });
    await north.fill('#addNoteTitle', title);
    await north.fill('#addNoteContent', content);
    await north.selectOption('#addNoteTag', tag);
    await north.click('button[form="addNoteForm"]');
    await waitToast(north, 'Note saved!');
    await north.evaluate(() => { window.__toastsSeen.length = 0; });
  };
  const notesOnServer = (title) => north.evaluate(async (tt) => (await window.supabase.from('notes').select('id, tag').eq('title', tt)).data, title);
  for (const n of [1, 2, 3]) await addNote(`Shift note ${n}`, `Handover ${n}`, n === 1 ? 'incident' : 'general');
  await north.waitForFunction(() => document.querySelectorAll('#noteRows [data-note-id]').length === 3, null, { timeout: 20000 });
  assert.deepEqual((await notesOnServer('Shift note 1')).map((r) => r.tag), ['incident']);

  // Offline: the note goes to the queue, and the list does not show it yet.
  await north.context().setOffline(true);
  try {
    await addNote('Written offline', 'Power cut at 14:00');
    await north.waitForSelector('#noteRows');
    assert.doesNotMatch(await north.textContent('#noteRows'), /Written offline/);
  } finally {
    await north.context().setOffline(false);
  }
  await north.evaluate(() => window.syncAllOfflineData());
  await north.evaluate(() => window.syncAllOfflineData());
  await until(async () => (await notesOnServer('Written offline')).length >= 1, 'the offline note on the server');
  assert.equal((await notesOnServer('Written offline')).length, 1, 'written once');
  await north.evaluate(() => window.switchView('notes'));
  await north.waitForFunction(() => /Written offline/.test(document.getElementById('noteRows')?.textContent ?? ''), null, { timeout: 20000 });

  // Three notes selected and tagged at once: three tag rows.
  for (const n of [1, 2, 3]) {
    const [row] = await notesOnServer(`Shift note ${n}`);
    await north.check(`#noteRows [data-select="${row.id}"]`);
  }
  await north.click('#noteBulkTag');
  await north.fill('[data-tag-dialog] input', 'Handover');
  await north.click('[data-tag-add]');
  await waitToast(north, 'Tagged 3 items');
  const tags = await north.evaluate((b) => window.dbNoteTags.fetchAll(b), who.northId);
  assert.equal(tags.filter((tg) => tg.tag === 'Handover').length, 3);
  await shotOf(north, 'notes-branch');

  // Edit one through its details page, then delete it there.
  const [first] = await notesOnServer('Shift note 1');
  await north.click(`#noteRows [data-open-note="${first.id}"]`);
  await north.waitForSelector(`[data-note-details="${first.id}"]`);
  await north.click('[data-note-action="edit"]');
  await north.waitForSelector('#editNoteForm');
  await north.fill('#editNoteTitle', 'Shift note 1 (checked)');
  await north.click('button[form="editNoteForm"]');
  await waitToast(north, 'Note updated successfully');
  assert.equal((await notesOnServer('Shift note 1 (checked)')).length, 1);
  await north.waitForSelector(`#noteRows [data-open-note="${first.id}"]`);
  await north.click(`#noteRows [data-open-note="${first.id}"]`);
  await north.waitForSelector(`[data-note-details="${first.id}"]`);
  await north.click('[data-note-action="delete"]');
  await north.click('#modalContent [data-dialog-action="ok"]');
  await waitToast(north, 'Note deleted');
  await until(async () => (await notesOnServer('Shift note 1 (checked)')).length === 0, 'the note deleted');
});

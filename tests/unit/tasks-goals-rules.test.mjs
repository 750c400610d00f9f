// The rules of tasks, notes, announcements and goals as tables of cases:
// a goal's measure and progress, the feed's order, the status filters, the
// thread's labels and the forms' records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { currentMonth, metricsByBranch, goalCurrent, goalProgress, progressTone, goalFromForm } from '../../page/collaboration/goals/rules.js';
import { feedOrder, announcementFromForm } from '../../page/collaboration/announcements/rules.js';
import { keepStatus, taskCounts, senderLabel, threadOrder, taskFromForm } from '../../page/collaboration/tasks/rules.js';
import { noteFields } from '../../page/data/note-rules.js';

const parse = (s) => { const n = Number(String(s).replace(/,/g, '')); return Number.isFinite(n) ? n : 0; };

test('a goal measures this month\'s revenue, customers and task completion of its branch or of all', () => {
  const figures = metricsByBranch({
    sales: [{ branch_id: 'n', amount: 200000 }, { branch_id: 'n', amount: '50000' }, { branch_id: 's', amount: 1000000 }, { branch_id: 's', amount: 'x' }],
    tasks: [{ branch_id: 'n', status: 'completed' }, { branch_id: 'n', status: 'pending' }, { branch_id: 'n', status: 'completed' }, { branch_id: 's', status: 'in_progress' }],
    customers: [{ branch_id: 'n' }, { branch_id: 's' }, { branch_id: 's' }],
  });
  const cases = [
    // goal, current value, progress
    [{ branch_id: 'n', metric: 'revenue', target: 1000000 }, 250000, 25],
    [{ branch_id: 's', metric: 'revenue', target: 1000000 }, 1000000, 100],
    [{ branch_id: null, metric: 'revenue', target: 1000000 }, 1250000, 100],
    [{ branch_id: '', metric: 'revenue', target: 5000000 }, 1250000, 25],
    [{ branch_id: 'n', metric: 'customers', target: 4 }, 1, 25],
    [{ branch_id: null, metric: 'customers', target: 4 }, 3, 75],
    [{ branch_id: 'n', metric: 'tasks', target: 100 }, 67, 67],
    [{ branch_id: null, metric: 'tasks', target: 80 }, 50, 63],
    [{ branch_id: 'quiet', metric: 'tasks', target: 50 }, 0, 0],
    [{ branch_id: 'quiet', metric: 'revenue', target: 10 }, 0, 0],
    [{ branch_id: 'n', metric: 'custom', target: 10 }, 0, 0],
    [{ branch_id: 'n', metric: 'revenue', target: 0 }, 250000, 0],
  ];
  for (const [goal, current, progress] of cases) {
    const now = goalCurrent(goal, figures);
    assert.equal(now, current, JSON.stringify(goal));
    assert.equal(goalProgress(now, goal.target), progress, JSON.stringify(goal));
  }
  // A revenue goal of 1,000,000: 250,000 sold is a quarter, 1,200,000 is reached (never above 100).
  assert.equal(goalProgress(250000, 1000000), 25);
  assert.equal(goalProgress(1200000, 1000000), 100);
  assert.deepEqual([100, 99, 70, 69, 0].map(progressTone), ['green', 'amber', 'amber', 'indigo', 'indigo']);
  assert.equal(currentMonth(new Date('2027-01-31T23:30:00Z')), '2027-01');
  assert.equal(currentMonth(new Date('2027-02-01T00:10:00+03:00')), '2027-01', 'the UTC month, not the local one');
});

test('the new goal form: title and a target above zero, grouped digits, the month and scope', () => {
  const cases = [
    [{ title: 'Jan sales', target: '1,000,000', metric: 'revenue', month: '2027-01', branch: 'b1' }, { branch_id: 'b1', target: 1000000, metric: 'revenue', month: '2027-01' }],
    [{ title: 'All shops', target: '25', metric: 'tasks', month: '2026-12', branch: '' }, { branch_id: null, target: 25, metric: 'tasks', month: '2026-12' }],
    [{ title: 'Odd metric', target: '5', metric: 'smiles', month: '2027-13', branch: 'null' }, { branch_id: null, target: 5, metric: 'revenue', month: currentMonth() }],
    [{ title: '  ', target: '100' }, 'error'],
    [{ title: 'No target', target: '' }, 'error'],
    [{ title: 'Zero', target: '0' }, 'error'],
    [{ title: 'Negative', target: '-5' }, 'error'],
  ];
  for (const [values, outcome] of cases) {
    const read = goalFromForm(values, parse);
    if (outcome === 'error') { assert.equal(read.error, 'Title and target are required', JSON.stringify(values)); continue; }
    const { branch_id, target, metric, month } = read.value;
    assert.deepEqual({ branch_id, target, metric, month }, outcome, JSON.stringify(values));
    assert.equal(read.value.period, 'monthly');
  }
});

test('the announcement feed lists pinned first, each group newest first', () => {
  const rows = [
    { id: 'old-pinned', is_pinned: true, created_at: '2027-01-01T08:00:00Z' },
    { id: 'new', is_pinned: false, created_at: '2027-01-03T08:00:00Z' },
    { id: 'newer-pinned', is_pinned: true, created_at: '2027-01-02T08:00:00Z' },
    { id: 'older', is_pinned: false, created_at: '2027-01-02T07:00:00Z' },
  ];
  assert.deepEqual(feedOrder(rows).map((r) => r.id), ['newer-pinned', 'old-pinned', 'new', 'older']);
  assert.deepEqual(feedOrder(null), []);
  const form = [
    [{ title: 'Meeting', message: 'Friday 9:00', branch: '', priority: 'urgent', pinned: true }, { branch_id: null, priority: 'urgent', is_pinned: true }],
    [{ title: 'Stock', message: 'Count', branch: 'b2', priority: 'loud' }, { branch_id: 'b2', priority: 'normal', is_pinned: false }],
    [{ title: 'No message', message: '  ' }, 'error'],
    [{ title: '', message: 'Text' }, 'error'],
  ];
  for (const [values, outcome] of form) {
    const read = announcementFromForm(values, 'owner-1');
    if (outcome === 'error') { assert.equal(read.error, 'Title and message are required'); continue; }
    const { branch_id, priority, is_pinned, owner_id } = read.value;
    assert.deepEqual({ branch_id, priority, is_pinned }, outcome);
    assert.equal(owner_id, 'owner-1');
  }
});

test('the status filters: all keeps every task, deleted none, a status only its own', () => {
  const tasks = [{ id: 1, status: 'pending' }, { id: 2, status: 'in_progress' }, { id: 3, status: 'completed' }, { id: 4, status: 'pending' }];
  const cases = [['all', [1, 2, 3, 4]], [undefined, [1, 2, 3, 4]], ['pending', [1, 4]], ['in_progress', [2]], ['completed', [3]], ['deleted', []], ['urgent', []]];
  for (const [status, ids] of cases) assert.deepEqual(keepStatus(tasks, status).map((x) => x.id), ids, String(status));
  assert.deepEqual(taskCounts([...tasks, { status: 'deleted' }, null]), { pending: 2, in_progress: 1, completed: 1 });
});

test('the thread reads oldest first, the viewer\'s side as "You", the owner as "Admin" to a branch', () => {
  const comments = [
    { id: 'b', sender_role: 'branch', sender_name: 'NORTH', created_at: '2027-01-02T10:00:00Z' },
    { id: 'a', sender_role: 'owner', sender_name: 'Amina', created_at: '2027-01-02T09:00:00Z' },
    { id: 'c', sender_role: 'branch', sender_name: '', created_at: '2027-01-02T11:00:00Z' },
  ];
  assert.deepEqual(threadOrder(comments).map((c) => c.id), ['a', 'b', 'c']);
  const cases = [['owner', ['You', 'NORTH', 'Branch']], ['branch', ['Admin', 'You', 'You']]];
  for (const [viewer, labels] of cases) assert.deepEqual(threadOrder(comments).map((c) => senderLabel(c, viewer)), labels, viewer);
});

test('the assign and note forms: required fields, known vocabularies', () => {
  const tasks = [
    [{ branch: 'b1', title: ' Count rice ', deadline: '2027-01-08' }, { title: 'Count rice', priority: 'medium', deadline: '2027-01-08' }],
    [{ branch: 'b1', title: 'Fix door', deadline: '2027-01-09', priority: 'high', description: ' hinge ' }, { title: 'Fix door', priority: 'high', deadline: '2027-01-09' }],
    [{ branch: 'b1', title: 'x', deadline: '2027-01-09', priority: 'urgent' }, { title: 'x', priority: 'medium', deadline: '2027-01-09' }],
    [{ branch: 'b1', title: '', deadline: '2027-01-08' }, 'title'],
    [{ branch: 'b1', title: 'No date', deadline: '' }, 'deadline'],
    [{ branch: '', title: 'No branch', deadline: '2027-01-08' }, 'branch'],
  ];
  for (const [values, outcome] of tasks) {
    const read = taskFromForm(values);
    if (typeof outcome === 'string') { assert.equal(read.field, outcome, JSON.stringify(values)); continue; }
    const { title, priority, deadline } = read.value;
    assert.deepEqual({ title, priority, deadline }, outcome);
  }
  assert.deepEqual(noteFields({ title: ' Till ', content: ' short by 500 ', tag: 'incident' }), { title: 'Till', content: 'short by 500', tag: 'incident' });
  assert.equal(noteFields({ title: 'x', content: 'y', tag: '<b>' }).tag, 'general');
});

// How a goal is measured, as pure functions: the current month, the figures
// per branch, a goal's current value and its progress.

/** The UTC calendar month of `now` as YYYY-MM. */
export function currentMonth(now = new Date()) {
  return new Date(now).toISOString().slice(0, 7);
}

/** Figures per branch id: revenue (Σ sale amounts), customers, tasks and completed tasks. */
export function metricsByBranch({ sales = [], tasks = [], customers = [] } = {}) {
  const by = new Map();
  const of = (id) => {
    const key = String(id ?? '');
    if (!by.has(key)) by.set(key, { revenue: 0, customers: 0, tasks: 0, completed: 0 });
    return by.get(key);
  };
  for (const s of sales) of(s?.branch_id).revenue += Number(s?.amount) || 0;
  for (const c of customers) of(c?.branch_id).customers += 1;
  for (const x of tasks) {
    const m = of(x?.branch_id);
    m.tasks += 1;
    if (x?.status === 'completed') m.completed += 1;
  }
  return by;
}

const hasBranch = (id) => id !== null && id !== undefined && !['', 'null', 'undefined'].includes(String(id));

/**
 * A goal's current value: revenue and customers of its branch (or summed
 * over every branch for a goal of all branches); tasks as the rounded
 * percentage completed (0 without tasks); any other metric 0.
 */
export function goalCurrent(goal, metrics) {
  const rows = hasBranch(goal?.branch_id)
    ? [metrics.get(String(goal.branch_id)) ?? { revenue: 0, customers: 0, tasks: 0, completed: 0 }]
    : [...metrics.values()];
  const sum = (k) => rows.reduce((s, m) => s + (m[k] || 0), 0);
  switch (goal?.metric) {
    case 'revenue': return sum('revenue');
    case 'customers': return sum('customers');
    case 'tasks': {
      const total = sum('tasks');
      return total ? Math.round((sum('completed') / total) * 100) : 0;
    }
    default: return 0;
  }
}

/** Progress in percent: min(round(current ÷ target × 100), 100); 0 without a target. */
export function goalProgress(current, target) {
  const t = Number(target) || 0;
  if (t <= 0) return 0;
  return Math.max(0, Math.min(Math.round(((Number(current) || 0) / t) * 100), 100));
}

/** The bar's colour: green when reached, amber from 70 %, indigo below. */
export function progressTone(progress) {
  if (progress >= 100) return 'green';
  if (progress >= 70) return 'amber';
  return 'indigo';
}

export const METRICS = [
  ['revenue', 'Revenue (TZS)'], ['customers', 'New Customers Count'], ['tasks', 'Task Completion (%)'],
];

/** The new-goal form's record, or the message to show. `parseNumber` reads grouped digits. */
export function goalFromForm(values, parseNumber) {
  const title = String(values?.title ?? '').trim();
  const target = parseNumber(String(values?.target ?? '').replace(/,/g, ''));
  if (!title || !Number.isFinite(target) || target <= 0) return { error: 'Title and target are required' };
  const metric = METRICS.some(([m]) => m === values?.metric) ? values.metric : 'revenue';
  const month = /^\d{4}-(0[1-9]|1[0-2])$/.test(String(values?.month ?? '')) ? values.month : currentMonth();
  return {
    value: {
      branch_id: hasBranch(values?.branch) ? values.branch : null, title, metric, target, month,
      description: String(values?.description ?? '').trim() || null, period: 'monthly',
    },
  };
}

// The payroll register's figures and filters, without the DOM.

const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

/** An amount typed with grouping commas; NaN when it is no number. */
export function readAmount(text) {
  const s = String(text ?? '').replace(/,/g, '').trim();
  return /^\d+(\.\d+)?$/.test(s) ? Number(s) : NaN;
}

/** Pending and paid sums and this month's count. */
export function payrollTotals(entries = [], month) {
  return {
    pending: entries.filter((e) => e.status !== 'paid').reduce((s, e) => s + num(e.amount), 0),
    paid: entries.filter((e) => e.status === 'paid').reduce((s, e) => s + num(e.amount), 0),
    thisMonth: entries.filter((e) => e.period === month).length,
  };
}

/** Every period present, newest first, the current month always among them. */
export function periodChoices(entries = [], month) {
  return [...new Set([month, ...entries.map((e) => e.period).filter(Boolean)])].sort().reverse();
}

export function filterEntries(entries = [], { branch = 'all', period = 'all' } = {}) {
  return entries.filter((e) => (branch === 'all' || String(e.branch_id) === String(branch)) && (period === 'all' || e.period === period));
}

/** The entry a form makes, or an error naming what is missing. */
export function payrollEntry(form) {
  const amount = readAmount(form.amount);
  const name = String(form.staff_name ?? '').trim();
  if (!name || !form.branch_id || !(amount > 0) || !/^\d{4}-\d{2}$/.test(String(form.period ?? ''))) {
    throw new Error('Please fill in staff name, branch, salary amount, and period');
  }
  return {
    branch_id: form.branch_id, staff_name: name, role: String(form.role ?? '').trim() || 'Staff', amount, period: form.period,
    notes: String(form.notes ?? '').trim() || null, status: form.status === 'paid' ? 'paid' : 'pending',
    ...(form.staff_id ? { staff_id: form.staff_id } : {}),
  };
}

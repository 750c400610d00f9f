// The audit list from the rows the trail read: one entry per sale, expense,
// task, request and activity line, newest first, then the branch and type
// filters, then the first 100. Pure, so the rules are tested without a page.
export const AUDIT_LIMIT = 100;
export const AUDIT_TYPES = ['all', 'sale', 'expense', 'task', 'request', 'activity'];

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const when = (v) => { const t = Date.parse(v); return Number.isFinite(t) ? t : 0; };

/** Entries { type, text, branchId, at, actor } from the trail; `money` formats amounts. */
export function auditEntries(trail, { money = String, t = (k, f, v) => f.replace(/\{(\w+)\}/g, (_, n) => v?.[n] ?? '') } = {}) {
  const out = [];
  for (const s of trail?.sales ?? []) {
    out.push({ type: 'sale', branchId: s.branch_id, at: s.created_at,
      text: t('aud_sale', 'Sale recorded — {amount} ({payment})', { amount: money(num(s.amount)), payment: s.payment || 'cash' }) });
  }
  for (const e of trail?.expenses ?? []) {
    out.push({ type: 'expense', branchId: e.branch_id, at: e.created_at,
      text: t('aud_expense', 'Expense: {what} — {amount}', { what: e.description || e.category || '', amount: money(num(e.amount)) }) });
  }
  for (const k of trail?.tasks ?? []) {
    out.push({ type: 'task', branchId: k.branch_id, at: k.created_at,
      text: t('aud_task', 'Task {status}: "{title}"', { status: k.status || '', title: k.title || '' }) });
  }
  for (const r of trail?.requests ?? []) {
    out.push({ type: 'request', branchId: null, at: r.created_at,
      text: t('aud_request', 'Request: {subject} ({status})', { subject: r.subject || '', status: r.status || '' }) });
  }
  for (const a of trail?.activity ?? []) {
    const amount = a.amount === null || a.amount === undefined ? '' : ` — ${money(num(a.amount))}`;
    out.push({ type: 'activity', branchId: a.branch_id ?? null, at: a.created_at, actor: a.actor_email || '',
      text: `${String(a.message ?? '').trim()}${amount}` });
  }
  return out.sort((a, b) => when(b.at) - when(a.at));
}

/** The entries a filter keeps: a branch id or 'all', a type or 'all'; at most 100. */
export function filterAudit(entries, { branch = 'all', type = 'all' } = {}) {
  return entries
    .filter((e) => branch === 'all' || String(e.branchId) === String(branch))
    .filter((e) => type === 'all' || e.type === type)
    .slice(0, AUDIT_LIMIT);
}

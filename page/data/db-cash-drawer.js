// The till: sessions (`cash_drawer`), the cash moved in and out of them
// (`cash_transactions`), the day's rows the till and the shift summary are
// computed from, and the reports they send the owner (`requests`).
//
// These read the server directly, without the local cache: a till is
// counted against what the server holds, and a report either reached the
// owner or it did not. A day is passed in as { date, startIso, endIso } of
// the business's calendar (the caller knows the business's time zone).
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, isValidUUID, generateClientUUID } from './repo-helpers.js';
import { announceMutation } from './local-seam.js';

const DRAWER = 'cash_drawer';
const MOVES = 'cash_transactions';
const READ_MS = 3500;
const WRITE_MS = 5000;

function needBranch(branchId) {
  if (isMissingId(branchId)) throw Object.assign(new Error('Branch profile not loaded.'), { code: 'ORV_NO_BRANCH' });
}

const dayRows = (table, columns, branchId, day) => supabase.from(table).select(columns)
  .eq('branch_id', branchId).gte('created_at', day.startIso).lt('created_at', day.endIso);

export const dbCashDrawer = {
  /** The branch's newest session, or null. */
  async currentSession(branchId) {
    needBranch(branchId);
    const result = await withTimeout(supabase.from(DRAWER).select('*').eq('branch_id', branchId)
      .order('created_at', { ascending: false }).limit(1), READ_MS, 'currentSession');
    return (unwrapResult(result, 'currentSession') ?? [])[0] ?? null;
  },

  /** Today's open session ({ id, status, date }), or null. */
  async todayOpenSession(branchId, day) {
    needBranch(branchId);
    const result = await withTimeout(supabase.from(DRAWER).select('id, status, date').eq('branch_id', branchId)
      .eq('date', day.date).eq('status', 'open').order('created_at', { ascending: false }).limit(1), READ_MS, 'todayOpenSession');
    return (unwrapResult(result, 'todayOpenSession') ?? [])[0] ?? null;
  },

  /** Today's newest session for the shift summary, or null. */
  async todaySession(branchId, day) {
    needBranch(branchId);
    const result = await withTimeout(supabase.from(DRAWER).select('id, opening_float, closing_cash, expected_cash, status')
      .eq('branch_id', branchId).eq('date', day.date).order('created_at', { ascending: false }).limit(1), READ_MS, 'todaySession');
    return (unwrapResult(result, 'todaySession') ?? [])[0] ?? null;
  },

  /** Opens a session with its float, dated by the business's day. */
  async open(branchId, { date, openingFloat }) {
    needBranch(branchId);
    const row = { id: generateClientUUID(), branch_id: branchId, date, opening_float: openingFloat, status: 'open' };
    const result = await withTimeout(supabase.from(DRAWER).insert(row).select().single(), WRITE_MS, 'openDrawer');
    const saved = unwrapResult(result, 'openDrawer');
    announceMutation(DRAWER, 'INSERT', saved);
    return saved;
  },

  /** Closes a session against a count; the server stamps the time and refuses a second close. */
  async close(drawerId, { closingCash, expectedCash, note }) {
    const result = await withTimeout(supabase.from(DRAWER).update({
      status: 'closed', closing_cash: closingCash, expected_cash: expectedCash,
      discrepancy_note: note || null, closed_at: new Date().toISOString(),
    }).eq('id', drawerId).eq('status', 'open').select(), WRITE_MS, 'closeDrawer');
    const rows = unwrapResult(result, 'closeDrawer') ?? [];
    if (!rows.length) throw Object.assign(new Error('This till session is no longer open.'), { code: 'ORV_NOT_OPEN' });
    announceMutation(DRAWER, 'UPDATE', rows[0]);
    return rows[0];
  },

  /** A session's movements, oldest first; waits at most `ms` and answers [] after that or on error. */
  async transactions(drawerId, ms = 3000) {
    if (isMissingId(drawerId)) return [];
    try {
      const result = await withTimeout(supabase.from(MOVES).select('*').eq('drawer_id', drawerId)
        .order('created_at', { ascending: true }), ms, 'drawerTransactions');
      return unwrapResult(result, 'drawerTransactions') ?? [];
    } catch (err) {
      console.warn('[dbCashDrawer] transactions:', err?.message ?? err);
      return [];
    }
  },

  /** Records cash put in or taken out of an open session. */
  async addTransaction({ drawerId, branchId, type, amount, reason }) {
    needBranch(branchId);
    const row = { id: generateClientUUID(), drawer_id: drawerId, branch_id: branchId, type, amount, reason };
    const result = await withTimeout(supabase.from(MOVES).insert(row).select().single(), WRITE_MS, 'cashTransaction');
    const saved = unwrapResult(result, 'cashTransaction');
    announceMutation(MOVES, 'INSERT', saved);
    return saved;
  },

  /** Today's sales of the branch with the given columns. */
  async todaySales(branchId, day, columns = 'amount, payment_method') {
    needBranch(branchId);
    return unwrapResult(await withTimeout(dayRows('sales', columns, branchId, day), READ_MS, 'todaySales'), 'todaySales') ?? [];
  },

  /** Today's expenses of the branch. */
  async todayExpenses(branchId, day, columns = 'amount, category') {
    needBranch(branchId);
    return unwrapResult(await withTimeout(dayRows('expenses', columns, branchId, day), READ_MS, 'todayExpenses'), 'todayExpenses') ?? [];
  },

  /** Today's attendance rows of the branch. */
  async todayAttendance(branchId, day) {
    needBranch(branchId);
    const result = await withTimeout(supabase.from('attendance').select('staff_name, status, clock_in, clock_out')
      .eq('branch_id', branchId).eq('date', day.date).order('created_at', { ascending: true }), READ_MS, 'todayAttendance');
    return unwrapResult(result, 'todayAttendance') ?? [];
  },

  /**
   * Sends a report to the owner as a request row and answers the stored
   * row; raises when it did not arrive. The owner it goes to is the
   * branch's, filled in by the server. Sending again with the same `id`
   * answers the request already held, so a retry never makes two.
   */
  async sendReport({ id, branchId, type, subject, message, metadata = null, relatedId = null }) {
    needBranch(branchId);
    const row = {
      id: isValidUUID(String(id ?? '')) ? id : generateClientUUID(), branch_id: branchId, type, subject, message,
      status: 'pending', priority: 'medium', metadata, related_id: relatedId,
    };
    const result = await withTimeout(supabase.from('requests').insert(row).select().single(), WRITE_MS, 'sendReport');
    const saved = unwrapResult(result, 'sendReport');
    announceMutation('requests', 'INSERT', saved);
    return saved;
  },

  /** The till close report already sent for a session, or null. */
  async closeReportOf(branchId, drawerId) {
    if (isMissingId(branchId) || isMissingId(drawerId)) return null;
    const result = await withTimeout(supabase.from('requests').select('id, status, created_at').eq('branch_id', branchId)
      .eq('type', 'till_close_summary').eq('related_id', String(drawerId)).limit(1), READ_MS, 'closeReportOf');
    return (unwrapResult(result, 'closeReportOf') ?? [])[0] ?? null;
  },
};

// Staff attendance (`attendance`) and the shift roster (`shifts`).
// Clock times are instants (UTC on the wire); the views turn them into the
// business's wall-clock time and back.
import { supabase } from './client.js';
import { isMissingId, generateClientUUID, fallbackRead, withTimeout, unwrapResult, rowsById } from './repo-helpers.js';
import { cacheLocalItems, upsertLocalItem, announceMutation } from './local-seam.js';

const READ_MS = 3500;
const WRITE_MS = 5000;
const attendanceRows = rowsById(supabase, 'attendance');
const shiftRows = rowsById(supabase, 'shifts');

async function insert(table, record, label) {
  const result = await withTimeout(supabase.from(table).insert({ id: generateClientUUID(), ...record }).select().single(), WRITE_MS, label);
  const row = unwrapResult(result, label);
  void upsertLocalItem(table, row);
  announceMutation(table, 'INSERT', row);
  return row;
}

export const dbAttendance = {
  /** The branch's records of a day, newest first; the cached ones when the server does not answer. */
  fetchByBranchAndDate(branchId, date) {
    if (isMissingId(branchId)) return Promise.resolve([]);
    return fallbackRead({
      repository: 'dbAttendance', operation: 'fetchByBranchAndDate', table: 'attendance', timeoutMs: READ_MS,
      run: () => supabase.from('attendance').select('*').eq('branch_id', branchId).eq('date', date).order('created_at', { ascending: false }),
      localFilter: (r) => String(r?.branch_id) === String(branchId) && r?.date === date,
    });
  },

  create(record) {
    return insert('attendance', record, 'createAttendance');
  },

  /** One record per employee and day: a second mark of the same day replaces the first. */
  async mark(record) {
    const result = await withTimeout(supabase.from('attendance').upsert({ id: generateClientUUID(), ...record }, { onConflict: 'staff_id,date' })
      .select().single(), WRITE_MS, 'markAttendance');
    const row = unwrapResult(result, 'markAttendance');
    void upsertLocalItem('attendance', row);
    announceMutation('attendance', 'INSERT', row);
    return row;
  },

  clockOut(id) {
    return attendanceRows.update(id, { clock_out: new Date().toISOString() }, 'clockOut');
  },

  delete(id, branchId = null) {
    return attendanceRows.remove([id], 'deleteAttendance', { branchId: () => branchId });
  },
};

export const dbShifts = {
  /** The newest 200 shifts of the given branches (of the owner when none are given). */
  fetchAll(ownerId, branchIds = []) {
    const ids = (branchIds ?? []).filter((b) => !isMissingId(b)).map(String);
    if (!ids.length && isMissingId(ownerId)) return Promise.resolve([]);
    return fallbackRead({
      repository: 'dbShifts', operation: 'fetchAll', table: 'shifts', timeoutMs: READ_MS,
      run: () => {
        const q = supabase.from('shifts').select('*');
        return (ids.length ? q.in('branch_id', ids) : q.eq('owner_id', ownerId)).order('created_at', { ascending: false }).limit(200);
      },
      localFilter: (r) => (ids.length ? ids.includes(String(r?.branch_id)) : String(r?.owner_id) === String(ownerId)),
    });
  },

  async create(record) {
    const row = await insert('shifts', record, 'createShift');
    void cacheLocalItems('shifts', [row]);
    return [row];
  },

  delete(id, branchId = null) {
    return shiftRows.remove([id], 'deleteShift', { branchId: () => branchId });
  },
};

// Gathering a report's data set: the branches in scope, then each table in
// turn (one failing table leaves its list empty and the report is still
// made), then the figures from compute.js.
import { state } from '../shell/state.js';
import { dbBranches, dbReports, NIL_UUID } from '../data/index.js';
import { computeReportData } from './compute.js';
import { periodInstants, inPeriod } from './dates.js';

async function branchesInScope(request) {
  if (request.scope === 'branch' && state.branchProfile) return [state.branchProfile];
  try {
    const rows = await dbBranches.fetchAll(request.ownerId || state.ownerId);
    if (rows.length) return rows;
  } catch (err) {
    console.warn('[Reports] Branches fetch failed:', err?.message ?? err);
  }
  return state.branchProfile ? [state.branchProfile] : [];
}

async function quietly(label, read) {
  try {
    return await read();
  } catch (err) {
    console.warn(`[Reports] ${label}`, err?.message ?? err);
    return [];
  }
}

/** The report data set for { scope, ownerId, branchId, startDate, endDate }. */
export async function fetchReportData(request = {}) {
  const req = { scope: 'owner', branchId: 'all', ...request };
  if (!req.branchId) req.branchId = 'all';
  const ownerId = req.ownerId || state.ownerId || state.branchProfile?.owner_id;
  const period = periodInstants(req.startDate, req.endDate);
  const branches = await branchesInScope(req);
  const ids = req.branchId !== 'all' ? [String(req.branchId)]
    : branches.length ? branches.map((b) => String(b.id)) : [NIL_UUID];
  // A branch session reads its own branch only, whatever filter it passed.
  const oneBranch = req.branchId !== 'all' ? String(req.branchId)
    : req.scope === 'branch' && branches.length === 1 ? String(branches[0].id) : null;
  const touches = (m) => [m.branch_id, m.source_branch_id, m.destination_branch_id].some((id) => String(id) === oneBranch);

  const sales = await quietly('Sales fetch failed:', () => dbReports.periodRows('sales', ids, period));
  const expenses = await quietly('Expenses fetch failed:', () => dbReports.periodRows('expenses', ids, period));
  const returns = await quietly('Product returns fetch failed or table not found:', () => dbReports.periodRows('product_returns', ids, period));
  const centralItems = await quietly('Central inventory fetch failed:', () => dbReports.centralItems(ownerId));
  const branchInventory = await quietly('Branch inventory fetch failed:', () => dbReports.branchInventory(ids));
  const movements = (await quietly('Stock movements fetch failed:', () => dbReports.movements(ownerId, { limit: 1000 })))
    .filter((m) => inPeriod(m.created_at, period) && (!oneBranch || touches(m)));
  const shifts = await quietly('Shifts fetch failed:', () => dbReports.periodRows('shifts', ids, period));
  const tasks = await quietly('Tasks fetch failed:', () => dbReports.periodRows('tasks', ids, period));
  const loans = await quietly('Loans fetch failed:', () => dbReports.loans(ids));

  return computeReportData({ ...req, ownerId }, branches, {
    sales, expenses, returns, centralItems, branchInventory, movements, shifts, tasks, loans,
  });
}

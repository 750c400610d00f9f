// Today's figures of a branch from two sources: the server's procedures and
// the sales this device holds. The server knows every confirmed sale; the
// device also knows the sales still waiting in its offline queue. These pure
// functions combine the two so a sale is counted once, whichever source has
// it.

const finite = (v) => (v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v)) ? Number(v) : null);
const amountOf = (row) => finite(row?.amount) ?? 0;

function localDateKey(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** Midnight of the device's calendar day, as an ISO instant. */
export function localMidnightIso(now = new Date()) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).toISOString();
}

/** A sale of today's local calendar date (by created_at, else date, else timestamp). */
export function isTodaySale(row, now = new Date()) {
  const when = row?.created_at ?? row?.date ?? row?.timestamp;
  if (!when) return false;
  const d = new Date(when);
  if (Number.isNaN(d.getTime())) return false;
  return localDateKey(d) === localDateKey(now);
}

/** A sale this device recorded offline that the server has not confirmed. */
function isPendingSale(row) {
  return row?.sync_status === 'LOCAL_PENDING' || String(row?.id ?? '').startsWith('off_sale_');
}

const rounded = (total, count) => (count ? Math.round(total / count) : 0);

/** Total, count and average of the given (today's) rows. */
function summaryOf(rows) {
  const list = Array.isArray(rows) ? rows : [];
  const total = list.reduce((s, r) => s + amountOf(r), 0);
  return { today_total: total, transaction_count: list.length, avg_sale: rounded(total, list.length) };
}

/**
 * The summary shown: the server's row, plus the sales still pending on this
 * device; the local figures where the server has nothing (or answered 0).
 */
export function mergeSummary(todayRows, remote) {
  const local = summaryOf(todayRows);
  if (!remote) return local;
  const pending = (todayRows ?? []).filter(isPendingSale);
  if (pending.length) {
    const total = (finite(remote.today_total) ?? 0) + pending.reduce((s, r) => s + amountOf(r), 0);
    const count = (finite(remote.transaction_count) ?? 0) + pending.length;
    return { today_total: total, transaction_count: count, avg_sale: rounded(total, count) };
  }
  const pick = (key) => finite(remote[key]) || local[key];
  return { today_total: pick('today_total'), transaction_count: pick('transaction_count'), avg_sale: pick('avg_sale') };
}

/** A sale's profit as the device can tell it; 20 % of the amount when nothing better is known. */
function localSaleProfit(row) {
  const gross = finite(row?.gross_profit);
  if (gross !== null) return gross;
  const cost = finite(row?.cost_amount);
  if (cost !== null) return Math.max(0, amountOf(row) - cost);
  const profit = finite(row?.profit);
  if (profit !== null) return profit;
  return amountOf(row) * 0.2;
}

function pendingProfit(row) {
  return finite(row?.profit) ?? finite(row?.gross_profit) ?? amountOf(row) * 0.2;
}

/** Today's gross profit: the server's, plus pending sales; the local estimate when the server has none. */
export function mergeProfit(todayRows, remote) {
  const rows = Array.isArray(todayRows) ? todayRows : [];
  const local = rows.reduce((s, r) => s + localSaleProfit(r), 0);
  if (!remote) return { gross_profit: local };
  const g = finite(remote.gross_profit) ?? 0;
  const pending = rows.filter(isPendingSale);
  if (pending.length) return { gross_profit: g + pending.reduce((s, r) => s + pendingProfit(r), 0) };
  return { gross_profit: g || local };
}

/**
 * Today's total: the server's rows, plus the local rows the server does not
 * hold yet (neither their id nor their client transaction id is among the
 * server's), so a sale confirmed under its client id counts once.
 */
export function mergeTodayTotal(localTodayRows, serverTodayRows) {
  const known = new Set();
  for (const r of serverTodayRows) {
    if (r?.id != null) known.add(String(r.id).toLowerCase());
    if (r?.client_tx_id != null) known.add(String(r.client_tx_id).toLowerCase());
  }
  const serverSum = serverTodayRows.reduce((s, r) => s + amountOf(r), 0);
  const unseen = localTodayRows.filter((r) => !known.has(String(r?.id ?? '').toLowerCase())
    && !known.has(String(r?.client_tx_id ?? '').toLowerCase()));
  return serverSum + unseen.reduce((s, r) => s + amountOf(r), 0);
}

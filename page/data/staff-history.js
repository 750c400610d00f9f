// An employee's HR history as a list, whatever the server or an older cache
// holds: JSON text is parsed, and unreadable text is an empty history.
export function hrHistoryOf(row) {
  let h = row?.hr_history;
  if (typeof h === 'string') {
    try { h = JSON.parse(h); } catch { h = []; }
  }
  return Array.isArray(h) ? h : [];
}

// Pure rules of the task repository, shared with the task screens.

/**
 * The tasks a status filter keeps: `all` (or none) keeps every task,
 * `deleted` none (a deleted task is gone), any other only that status.
 */
export function keepStatus(tasks, status) {
  const list = Array.isArray(tasks) ? tasks : [];
  if (!status || status === 'all') return list;
  if (status === 'deleted') return [];
  return list.filter((x) => x?.status === status);
}

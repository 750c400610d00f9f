// The announcement feed's order and the new announcement's record.

/** Pinned announcements first, then the others; each group newest first. */
export function feedOrder(rows) {
  const newest = (a, b) => String(b?.created_at ?? '').localeCompare(String(a?.created_at ?? ''));
  const list = Array.isArray(rows) ? rows : [];
  return [...list.filter((r) => r?.is_pinned).sort(newest), ...list.filter((r) => !r?.is_pinned).sort(newest)];
}

/** The form's record, or the message to show; an empty audience is every branch. */
export function announcementFromForm(values, ownerId) {
  const title = String(values?.title ?? '').trim();
  const message = String(values?.message ?? '').trim();
  if (!title || !message) return { error: 'Title and message are required' };
  const branch = String(values?.branch ?? '').trim();
  return {
    value: {
      owner_id: ownerId, branch_id: branch || null, title, message,
      priority: values?.priority === 'urgent' ? 'urgent' : 'normal', is_pinned: !!values?.pinned,
    },
  };
}

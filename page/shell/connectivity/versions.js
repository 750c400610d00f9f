// Release versions and what the release notes show to whom. Pure.

function parts(version) {
  return String(version ?? '').trim().replace(/^v/i, '').split('.').map((p) => {
    const n = Number.parseInt(p, 10);
    return Number.isFinite(n) ? n : 0;
  });
}

/**
 * -1, 0 or 1. A leading "v" (either case) is dropped, the parts are compared
 * as integers from the left, and missing or non-numeric parts count as 0,
 * so "3.9" equals "3.9.0".
 */
export function compareVersions(a, b) {
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d) return d > 0 ? 1 : -1;
  }
  return 0;
}

export function isNewerVersion(candidate, installed) {
  if (String(candidate ?? '').trim() === String(installed ?? '').trim()) return false;
  return compareVersions(candidate, installed) > 0;
}

/** The version without its "v", as the banner and the stored keys use it. */
export const plainVersion = (v) => String(v ?? '').trim().replace(/^v/i, '');

const nonEmptyList = (v) => Array.isArray(v) && v.some((x) => String(x ?? '').trim());

/** The notes of a role: its own list, else the default, else the first non-empty list, else a single text. */
export function notesForRole(notes, role) {
  if (Array.isArray(notes)) return notes.map(String);
  if (typeof notes === 'string') return notes.trim() ? [notes] : [];
  if (!notes || typeof notes !== 'object') return [];
  if (nonEmptyList(notes[role])) return notes[role].map(String);
  if (nonEmptyList(notes.default)) return notes.default.map(String);
  const first = Object.values(notes).find(nonEmptyList);
  if (first) return first.map(String);
  const text = Object.values(notes).find((v) => typeof v === 'string' && v.trim());
  return text ? [text] : [];
}

/** Whether the notes page is shown to a role. */
export function notesShownTo(release, role) {
  if (!release || release.enabled === false) return false;
  const show = release.show;
  if (typeof show === 'boolean') return show;
  if (show && typeof show === 'object') {
    if (typeof show[role] === 'boolean') return show[role];
    if (show.default === false) return false;
  }
  return notesForRole(release.notes, role).length > 0;
}

/** The banner text of a role: the file's banner for it (or default), else its first note. */
export function bannerFor(release, role) {
  const b = release?.banners ?? release?.banner;
  if (typeof b === 'string' && b.trim()) return b.trim();
  if (b && typeof b === 'object') {
    const text = b[role] ?? b.default;
    if (typeof text === 'string' && text.trim()) return text.trim();
  }
  return notesForRole(release?.notes, role)[0] ?? null;
}

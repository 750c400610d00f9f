// The owner's security view: the access log (the 20 newest security events
// of the account), the active sessions, and the session-length policy that
// signs idle pages out.
import { state } from '../shell/state.js';
import { el, t, showToast, promptModal, refreshIcons } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { dbSecurity } from '../data/db-security.js';
import { dbProfile } from '../data/db-profile.js';
import { DEFAULT_SESSION_HOURS } from '../shell/session-length.js';

const NORMAL = new Set(['', 'info', 'low']);
let lastContainer = null;

const card = (title, children, attrs) => el('section', { className: 'orv-card space-y-3', attrs, children: [
  el('h3', { className: 'orv-card-title', text: title }), ...children,
] });

function sessionHours() {
  const h = Number(state.profile?.session_duration_hrs);
  return Number.isFinite(h) && h >= 1 ? h : DEFAULT_SESSION_HOURS;
}

function logLine(row) {
  const normal = NORMAL.has(String(row.severity ?? '').toLowerCase());
  const who = row.email || row.user_id || t('sec_system', 'System');
  const at = row.created_at ? new Date(row.created_at).toLocaleString() : '';
  return el('li', { className: 'flex items-start gap-3 py-2', attrs: { 'data-security-log': normal ? 'normal' : 'alert' }, children: [
    el('span', { className: `orv-badge ${normal ? 'orv-badge-slate' : 'orv-badge-amber'}`, text: normal ? t('sec_normal', 'Normal') : t('sec_alert', 'Alert') }),
    el('div', { className: 'min-w-0', children: [
      el('div', { className: 'text-sm font-semibold text-slate-900 dark:text-white', text: row.event_type || row.action || row.message || t('sec_event', 'Security Event') }),
      el('div', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${who} · ${at}` }),
    ] }),
  ] });
}

export async function loadSecurityAccessLogs() {
  const holder = document.getElementById('securityAccessLogs');
  if (!holder) return;
  let logs = [];
  try { logs = await dbSecurity.fetchSecurityLogs(state.currentUserUuid || state.ownerId); } catch { logs = []; }
  if (!logs.length) {
    holder.replaceChildren(el('div', { className: 'py-6 text-center', children: [
      el('p', { className: 'font-semibold text-slate-800 dark:text-slate-100', text: t('sec_no_logs', 'No Access Logs Found') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('sec_no_logs_hint', 'Security events and user access logs will be recorded here in real-time.') }),
    ] }));
    return;
  }
  holder.replaceChildren(el('ul', { className: 'divide-y divide-slate-200 dark:divide-slate-700', children: logs.map(logLine) }));
}

async function loadSessions() {
  const holder = document.getElementById('securitySessions');
  if (!holder) return;
  let rows = [];
  try { rows = await dbSecurity.fetchActiveSessions(state.currentUserUuid || state.ownerId); } catch { rows = []; }
  holder.replaceChildren(rows.length
    ? el('ul', { className: 'divide-y divide-slate-200 dark:divide-slate-700', children: rows.map((s) => el('li', { className: 'py-2 text-sm text-slate-700 dark:text-slate-200', text: `${s.device || s.user_agent || s.role || t('sec_session', 'Session')} · ${new Date(s.last_seen).toLocaleString()}` })) })
    : el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('sec_no_sessions', 'No other active sessions recorded.') }));
}

export async function editSessionDuration() {
  if (!state.profile?.id) { showToast(t('profile_not_loaded', 'Profile not loaded'), 'error'); return; }
  const current = String(sessionHours());
  const answer = await promptModal(t('sec_session_duration', 'Session Duration'), t('sec_session_prompt', 'Enter session length in hours (auto-logout):'), t('sec_session_placeholder', 'e.g. 8, 12, 24...'), current);
  if (answer === undefined || answer === null || answer === current) return;
  const hours = Number(answer);
  if (!Number.isFinite(hours) || hours < 1) { showToast(t('sec_session_invalid', 'Please enter a valid number of hours'), 'error'); return; }
  try {
    const row = await dbProfile.updateSecurity(state.profile.id, { session_duration_hrs: hours, pin_expiry_days: Number(state.profile.pin_expiry_days) || 90 });
    state.profile = { ...state.profile, ...(row ?? { session_duration_hrs: hours }) };
    showToast(t('sec_session_updated', 'Session Duration policy updated'), 'success');
    if (lastContainer?.isConnected) render(lastContainer);
  } catch (err) {
    showToast(String(err?.message ?? err), 'error');
  }
}

export function render(container) {
  lastContainer = container;
  const edit = el('button', { className: 'orv-btn orv-btn-ghost', text: t('edit', 'Edit'), attrs: { type: 'button', id: 'editSessionDurationBtn' } });
  edit.addEventListener('click', () => void editSessionDuration());
  container.replaceChildren(el('section', { className: 'space-y-4', attrs: { 'data-view-root': 'security' }, children: [
    el('h2', { className: 'text-xl font-bold text-slate-900 dark:text-white', text: t('sec_title', 'Security Management') }),
    el('div', { className: 'grid gap-4 lg:grid-cols-2', children: [
      card(t('sec_access_logs', 'Access Logs'), [el('div', { attrs: { id: 'securityAccessLogs' } })]),
      card(t('sec_policies', 'Security Policies'), [
        el('div', { className: 'orv-settings-row', children: [
          el('div', { children: [
            el('div', { className: 'orv-label-strong', text: t('sec_session_duration', 'Session Duration') }),
            el('div', { className: 'text-sm text-slate-700 dark:text-slate-200', attrs: { id: 'sessionDurationValue' }, text: t('sec_hours', '{hours} hours', { hours: sessionHours() }) }),
            el('div', { className: 'text-xs text-slate-600 dark:text-slate-300', text: t('sec_session_hint', 'Force logout idle sessions to protect data.') }),
          ] }),
          edit,
        ] }),
        el('h4', { className: 'orv-label-strong pt-2', text: t('sec_active_sessions', 'Active Sessions') }),
        el('div', { attrs: { id: 'securitySessions' } }),
      ]),
    ] }),
  ] }));
  refreshIcons?.();
  void loadSecurityAccessLogs();
  void loadSessions();
}

export const renderSecurity = drawsInMainArea(render);
Object.assign(window, { renderSecurity, loadSecurityAccessLogs, editSessionDuration });

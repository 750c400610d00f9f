// Announcements (view `announcements` of the owner): the feed of bulletins
// to all branches or one, pinned ones first, and the page that publishes a
// new one. Branch managers receive them live (a notice on their screen).
import {
  el, html, t, fmt, modalPageFrame, registerModalPage, openModal, closeModal, showToast, confirmModal,
  moduleOfflinePanel, refreshIcons,
} from '../shell/ui/index.js';
import { iconElement } from '../shell/ui/icons.js';
import { primaryButton, loadSequence } from '../shell/ui/list-parts.js';
import { drawsInMainArea, showView } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import { state } from '../shell/state.js';
import { dbAnnouncements, dbBranches } from '../data/index.js';
import { feedOrder, announcementFromForm } from './announcements/rules.js';

const ADD = 'addAnnouncement';
const ROOT = '[data-view="announcements"]';
const loads = loadSequence();
const root = () => document.querySelector(`#mainContent > ${ROOT}`);
let branchesSeen = [];

function card(a, names) {
  const urgent = a.priority === 'urgent';
  const remove = el('button', { className: 'orv-btn orv-btn-ghost orv-btn-sm', attrs: { type: 'button', 'aria-label': t('ann_delete_label', 'Delete announcement {title}', { title: a.title ?? '' }), 'data-delete-announcement': a.id } });
  remove.append(iconElement('trash-2', 'w-4 h-4'));
  remove.addEventListener('click', () => void deleteAnnouncement(a.id));
  return el('li', {
    className: `orv-card space-y-2 ${urgent ? 'border-rose-300 dark:border-rose-500/40' : ''}`,
    attrs: { 'data-announcement-id': a.id, 'data-pinned': a.is_pinned ? 'yes' : 'no' },
    children: [
      el('div', { className: 'flex flex-wrap items-center gap-2', children: [
        a.is_pinned ? el('span', { className: 'orv-badge orv-badge-blue', text: t('ann_pinned', 'PINNED') }) : null,
        el('h3', { className: 'flex-1 font-semibold text-slate-900 dark:text-white', text: a.title ?? '' }),
        el('span', { className: `orv-badge ${urgent ? 'orv-badge-red' : 'orv-badge-slate'}`, text: urgent ? t('ann_urgent', 'Urgent Attention Required') : t('ann_normal', 'Normal Bulletin') }),
        remove,
      ] }),
      el('p', { className: 'whitespace-pre-wrap text-sm text-slate-700 dark:text-slate-200', text: a.message ?? '' }),
      el('p', { className: 'text-xs text-slate-600 dark:text-slate-300', text: `${a.branch_id ? (names.get(String(a.branch_id)) || '—') : t('ann_all_branches', 'All Branches')} · ${fmt.dateTime(a.created_at)}` }),
    ],
  });
}

/** Draws the view into the main area. */
export function render(container) {
  return draw(container);
}

async function draw(container) {
  const isLatest = loads.begin();
  container.replaceChildren(el('p', { className: 'py-10 text-center text-sm text-slate-600 dark:text-slate-300', text: t('ann_loading', 'Loading announcements...') }));
  try {
    const [branches, rows] = await Promise.all([dbBranches.fetchAll(state.ownerId), dbAnnouncements.fetchAll(state.ownerId)]);
    if (!isLatest()) return;
    branchesSeen = branches;
    const names = new Map(branches.map((b) => [String(b.id), b.name]));
    const list = feedOrder(rows);
    const section = el('section', { className: 'mx-auto max-w-4xl space-y-5', attrs: { 'data-view': 'announcements', 'aria-labelledby': 'annHeading' }, children: [
      el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [
        el('div', { children: [
          el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('ann_heading', 'Internal Broadcast Announcements'), attrs: { id: 'annHeading' } }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: `${t('ann_count', '{n} Broadcasts', { n: list.length })} · ${t('ann_sub', 'Post operational bulletins, urgent company notices, and branch memos')}` }),
        ] }),
        primaryButton({ id: 'annNewBtn', icon: 'plus', text: t('ann_new', 'New Announcement'), onClick: () => renderAddAnnouncementView() }),
      ] }),
      list.length
        ? el('ul', { className: 'space-y-3', attrs: { id: 'annFeed' }, children: list.map((a) => card(a, names)) })
        : el('div', { className: 'orv-card py-10 text-center', children: [
          el('p', { className: 'font-semibold text-slate-900 dark:text-white', text: t('ann_none', 'No broadcast announcements') }),
          el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('ann_none_sub', 'Send internal memos to all or specific branch teams') }),
        ] }),
    ] });
    container.replaceChildren(section);
    refreshIcons(section);
  } catch (err) {
    console.error('[Announcements] load failed', err);
    if (!isLatest()) return;
    container.replaceChildren(moduleOfflinePanel({ viewId: 'announcements', title: 'Company Announcements', retryAction: () => void draw(container) }));
  }
}

function buildAdd({ branches = [] } = {}) {
  const label = (forId, text) => html`<label for="${forId}" class="text-xs font-semibold text-slate-700 dark:text-slate-200">${text}</label>`;
  const body = html`<form id="announcementForm" class="mx-auto max-w-2xl" novalidate>
    <div class="orv-card grid gap-4">
      <div class="space-y-1">${label('annTarget', t('ann_target', 'Target Audience'))}
        <select id="annTarget" name="branch" class="orv-input"><option value="">${t('ann_all_company', 'All Branches (Company-Wide)')}</option>${branches.map((b) => html`<option value="${b.id}">${b.name ?? ''}</option>`)}</select></div>
      <div class="space-y-1">${label('annTitle', t('ann_subject', 'Announcement Subject *'))}
        <input id="annTitle" name="title" type="text" class="orv-input no-number-format" required autocomplete="off" placeholder="${t('ann_subject_placeholder', 'e.g. Mandatory Staff Meeting this Friday')}"></div>
      <div class="space-y-1">${label('annPriority', t('ann_priority', 'Priority Level *'))}
        <select id="annPriority" name="priority" class="orv-input"><option value="normal" selected>${t('ann_normal', 'Normal Bulletin')}</option><option value="urgent">${t('ann_urgent', 'Urgent Attention Required')}</option></select></div>
      <div class="space-y-1">${label('annMessage', t('ann_message', 'Announcement Message *'))}
        <textarea id="annMessage" name="message" rows="4" class="orv-input no-number-format" required></textarea></div>
      <label class="flex items-center gap-2 text-sm text-slate-700 dark:text-slate-200"><input id="annPinned" name="pinned" type="checkbox" class="h-4 w-4 rounded border-slate-300">${t('ann_pin', 'Pin this announcement to top of feed')}</label>
    </div>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="announcementForm" class="orv-btn orv-btn-primary">${t('ann_publish', 'Publish Broadcast')}</button>`;
  return modalPageFrame({ title: t('ann_new_title', 'New Broadcast Announcement'), subtitle: t('ann_new_sub', 'Send an internal notice to branch team members'), icon: 'megaphone', body: String(body), footer: String(footer) });
}

export async function renderAddAnnouncementView() {
  const branches = branchesSeen.length ? branchesSeen : await dbBranches.fetchAll(state.ownerId).catch(() => []);
  return openModal(ADD, { branches: branches.map((b) => ({ id: b.id, name: b.name })) });
}

export async function submitAnnouncement(event) {
  event?.preventDefault?.();
  const form = document.getElementById('announcementForm');
  if (!form) return;
  const values = Object.fromEntries(new FormData(form).entries());
  const read = announcementFromForm({ ...values, pinned: form.querySelector('#annPinned')?.checked }, state.ownerId);
  if (read.error) {
    showToast(t('ann_required', 'Title and message are required'), 'warning');
    return;
  }
  try {
    await dbAnnouncements.create(read.value);
    showToast(t('ann_published', 'Announcement published successfully!'), 'success');
    await closeModal();
    showView('announcements');
  } catch (err) {
    showToast(`${t('ann_publish_failed', 'Failed to publish announcement:')} ${err?.message ?? err}`, 'error');
  }
}

export async function deleteAnnouncement(id) {
  const yes = await confirmModal(t('ann_delete_title', 'Delete Announcement'), t('ann_delete_confirm', 'Are you sure you want to delete this broadcast announcement?'), t('delete', 'Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbAnnouncements.delete(id);
    showToast(t('ann_removed', 'Announcement removed'), 'info');
    const main = document.getElementById('mainContent');
    if (root() && main) await render(main);
  } catch (err) {
    showToast(`${t('ann_failed', 'Failed:')} ${err?.message ?? err}`, 'error');
  }
}

registerModalPage(ADD, buildAdd);
document.addEventListener('submit', (e) => {
  if (e.target?.id === 'announcementForm') void submitAnnouncement(e);
});
registerViewRefresh('owner', 'announcements', 'announcements', () => { const main = document.getElementById('mainContent'); return root() && main ? render(main) : null; });

export const renderAnnouncementsModule = drawsInMainArea(render);
export const openAnnouncementModal = renderAddAnnouncementView;

Object.assign(window, { renderAnnouncementsModule, renderAddAnnouncementView, openAnnouncementModal, submitAnnouncement, deleteAnnouncement });

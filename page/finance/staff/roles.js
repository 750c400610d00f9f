// The custom role matrix: the owner's staff roles, each with the six
// permissions marked allowed or denied, and the form that creates a role.
// The permissions are kept for the owner's own use; no screen checks them.
import { el, html, raw, t, modalPageFrame, registerModalPage, openModal, closeModal, viewShown, showToast, showLoader, hideLoader, refreshIcons, confirmModal, showFieldError, clearFieldErrors } from '../../shell/ui/index.js';
import { dbCustomRoles } from '../../data/db-staff.js';
import { PERMISSIONS, permissionMap, activePermissions } from './rules.js';
import { ownerIdOf } from './directory.js';

const PAGE = 'createCustomRole';
// Roles created in this run, shown when the server's list cannot be read.
const createdThisRun = [];
let lastContainer = null;

function roleCard(role) {
  const n = activePermissions(role.permissions);
  const edit = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost', text: t('edit', 'Edit'), attrs: { type: 'button', 'data-role-edit': String(role.id ?? '') } });
  edit.addEventListener('click', () => openModal(PAGE, { role }));
  const remove = el('button', { className: 'orv-btn orv-btn-sm orv-btn-ghost text-rose-600', text: t('delete', 'Delete'), attrs: { type: 'button', 'data-role-delete': String(role.id ?? '') } });
  remove.addEventListener('click', () => void deleteCustomRole(role));
  return el('article', { className: 'orv-card space-y-3', attrs: { 'data-role-id': String(role.id ?? '') }, children: [
    el('div', { className: 'flex items-center justify-between gap-2', children: [
      el('h3', { className: 'font-bold text-slate-900 dark:text-white', text: role.role_name }),
      el('span', { className: 'orv-badge orv-badge-indigo', text: t('roles_n_active', '{n} / {total} Permissions Active', { n, total: PERMISSIONS.length }) }),
    ] }),
    el('ul', { className: 'space-y-1 text-sm', children: PERMISSIONS.map(([key, label]) => el('li', { className: 'flex justify-between gap-2', children: [
      el('span', { text: t(`perm_${key}`, label) }),
      role.permissions?.[key] === true
        ? el('span', { className: 'orv-badge orv-badge-green', text: t('roles_allowed', 'ALLOWED') })
        : el('span', { className: 'orv-badge orv-badge-red', text: t('roles_denied', 'DENIED') }),
    ] })) }),
    role.id ? el('div', { className: 'flex justify-end gap-2', children: [edit, remove] }) : null,
  ] });
}

/** Deletes a custom role after asking; the matrix is drawn again. */
export async function deleteCustomRole(role) {
  const yes = await confirmModal(t('roles_delete_title', 'Delete Role "{name}"?', { name: role.role_name }),
    t('roles_delete_text', 'Employees keep the title they have; the role is no longer offered.'), t('delete', 'Delete'), t('cancel', 'Cancel'));
  if (!yes) return;
  try {
    await dbCustomRoles.remove(role.id);
    const i = createdThisRun.findIndex((r) => String(r.id) === String(role.id));
    if (i >= 0) createdThisRun.splice(i, 1);
    showToast(t('roles_deleted', 'Custom role [{name}] deleted.', { name: role.role_name }), 'success');
  } catch (err) {
    showToast(`${t('roles_delete_failed', 'Failed to delete role.')} ${err?.message ?? ''}`.trim(), 'error');
    return;
  }
  await renderCustomRoleMatrix(lastContainer?.isConnected ? lastContainer : document.getElementById('mainContent'));
}

/** Draws the matrix into the container (the main area by default). */
export async function renderCustomRoleMatrix(container = document.getElementById('mainContent')) {
  if (!container) return;
  lastContainer = container;
  showLoader(t('roles_loading', 'Loading Custom Role Matrix...'));
  let roles;
  try {
    roles = await dbCustomRoles.fetchAll(ownerIdOf());
  } finally {
    hideLoader();
  }
  if (!roles.length) roles = createdThisRun.slice();
  const create = el('button', { className: 'orv-btn orv-btn-primary', text: t('roles_create', 'Create Custom Role'), attrs: { type: 'button', id: 'roleCreateBtn' } });
  create.addEventListener('click', () => openCreateRoleModal());
  let content;
  if (roles.length) content = el('div', { className: 'grid gap-4 md:grid-cols-2', attrs: { id: 'roleCards' }, children: roles.map(roleCard) });
  else {
    const first = el('button', { className: 'orv-btn orv-btn-primary', text: t('roles_first', '+ Create First Custom Role'), attrs: { type: 'button' } });
    first.addEventListener('click', () => openCreateRoleModal());
    content = el('div', { className: 'orv-card space-y-3 text-center', children: [
      el('h3', { className: 'font-bold', text: t('roles_none', 'No Custom Roles Configured') }),
      el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: t('roles_none_text', 'Standard roles (Owner, Manager, Cashier, Auditor) are currently active. Create custom roles to grant specific fine-grained permissions.') }),
      first,
    ] });
  }
  const heading = el('h2', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('roles_title', 'Custom Role & Permission Matrix'), attrs: { tabindex: '-1' } });
  container.replaceChildren(el('section', { className: 'mx-auto max-w-6xl space-y-5', attrs: { 'data-view': 'role-matrix' }, children: [
    el('div', { className: 'flex flex-wrap items-end justify-between gap-3', children: [heading, create] }),
    content,
  ] }));
  refreshIcons(container);
  // The button that opened the matrix went with the view it replaced: the
  // keyboard goes on from the matrix's heading, not from the top of the page.
  const active = document.activeElement;
  if (!active || active === document.body || !active.isConnected) heading.focus();
}

// The role form: a new role, or (with data.role) the role being edited.
function buildCreate(data = {}) {
  const role = data?.role ?? null;
  const body = html`<form id="customRoleForm" class="mx-auto max-w-2xl space-y-4" novalidate data-role-id="${role?.id ?? ''}">
    <div class="orv-card space-y-1"><label for="roleTitle" class="text-xs font-semibold">${t('roles_role_title', 'Role Title')}</label>
      <input id="roleTitle" name="role_name" type="text" class="orv-input no-number-format" autocomplete="off" value="${role?.role_name ?? ''}" placeholder="${t('roles_title_ph', 'e.g. Senior Inventory Auditor')}"></div>
    <fieldset class="orv-card space-y-3"><legend class="px-1 text-sm font-bold">${t('roles_permissions', 'Permissions')}</legend>
      ${PERMISSIONS.map(([key, label, description]) => html`<label class="flex items-start gap-3">
        <input type="checkbox" name="perm" value="${key}" class="mt-1" ${raw(role?.permissions?.[key] === true ? 'checked' : '')}>
        <span><span class="block text-sm font-semibold">${t(`perm_${key}`, label)}</span><span class="block text-xs text-slate-600 dark:text-slate-300">${t(`perm_${key}_desc`, description)}</span></span>
      </label>`)}
    </fieldset>
  </form>`;
  const footer = html`<button type="button" class="orv-btn orv-btn-ghost" data-modal-close>${t('cancel', 'Cancel')}</button>
    <button type="submit" form="customRoleForm" class="orv-btn orv-btn-primary">${t('roles_save', 'Save Custom Role')}</button>`;
  return modalPageFrame({ title: role ? t('roles_edit_title', 'Edit Custom Staff Role') : t('roles_create_title', 'Create New Custom Staff Role'), icon: 'shield', body: String(body), footer: String(footer) });
}

export const openCreateRoleModal = () => openModal(PAGE, {});

export async function saveNewCustomRole(event) {
  event?.preventDefault?.();
  const form = document.getElementById('customRoleForm');
  if (!form) return;
  const name = String(form.role_name.value ?? '').trim();
  clearFieldErrors(form);
  if (!name) {
    const text = t('roles_need_title', 'Please enter a role title.');
    showToast(text, 'warning');
    showFieldError(form.role_name, text);
    return;
  }
  const permissions = permissionMap([...form.querySelectorAll('input[name="perm"]:checked')].map((i) => i.value));
  const editing = form.dataset.roleId || '';
  showLoader(t('roles_saving', 'Saving Custom Role Matrix...'));
  try {
    if (editing) {
      const row = await dbCustomRoles.update(editing, { role_name: name, permissions });
      const i = createdThisRun.findIndex((r) => String(r.id) === String(editing));
      if (i >= 0) createdThisRun[i] = row;
      showToast(t('roles_updated', 'Custom role [{name}] updated.', { name }), 'success');
    } else {
      const row = await dbCustomRoles.create({ owner_id: ownerIdOf(), role_name: name, permissions });
      createdThisRun.unshift(row);
      showToast(t('roles_created', 'Custom role [{name}] created successfully.', { name }), 'success');
    }
  } catch (err) {
    showToast(`${t('roles_failed', 'Failed to save role.')} ${err?.message ?? ''}`.trim(), 'error');
    return;
  } finally {
    hideLoader();
  }
  await closeModal();
  // Closing the form draws the staff view again; the matrix goes over it
  // once that is done, not before (the directory would replace it).
  await viewShown();
  await renderCustomRoleMatrix(lastContainer?.isConnected ? lastContainer : document.getElementById('mainContent'));
}

let wired = false;
export function registerRolePages() {
  registerModalPage(PAGE, buildCreate);
  if (wired) return;
  wired = true;
  document.addEventListener('submit', (e) => { if (e.target?.id === 'customRoleForm') void saveNewCustomRole(e); });
}

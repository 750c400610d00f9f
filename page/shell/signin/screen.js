// Modes of the sign-in screen: owner or branch tab, registration, reset,
// the branch request panel and the operator portal form.
import { setI18nText, t } from '../ui/language.js';
const $ = (id) => document.getElementById(id);
const show = (id, on) => $(id)?.classList.toggle('hidden', !on);

export function currentLoginRole() {
  return $('roleSelect')?.value || 'owner';
}

function setMainButtonLabel(key, text) {
  const label = $('mainLoginBtn')?.querySelector('.btn-label');
  if (label) setI18nText(label, key, text);
}
export { setMainButtonLabel };

function closeSubForms() {
  show('registerForm', false);
  show('resetPasswordForm', false);
  show('branchPinReset', false);
  show('mainLoginBtn', true);
}

export function setLoginRole(role) {
  const r = role === 'branch' ? 'branch' : role === 'sysadmin' ? 'sysadmin' : 'owner';
  const select = $('roleSelect');
  if (select) select.value = r;
  closeSubForms();
  const branch = r === 'branch';
  show('ownerFields', !branch);
  show('branchSelector', branch);
  show('regToggleRow', r === 'owner' && !document.body.dataset.registrationsClosed);
  $('roleSlider')?.classList.toggle('translate-x-full', branch);
  $('btn-owner')?.classList.toggle('text-indigo-700', !branch);
  $('btn-owner')?.classList.toggle('text-slate-600', branch);
  $('btn-branch')?.classList.toggle('text-indigo-700', branch);
  $('btn-branch')?.classList.toggle('text-slate-600', !branch);
  // The two roles are tabs: the chosen one is selected and is the one Tab stop.
  for (const [id, on] of [['btn-owner', !branch], ['btn-branch', branch]]) {
    $(id)?.setAttribute('aria-selected', on ? 'true' : 'false');
    $(id)?.setAttribute('tabindex', on ? '0' : '-1');
  }
  tabListeners.forEach((fn) => fn(r));
}

// The operator portal re-attaches its listeners whenever a tab is chosen; it
// registers here because it builds on this module.
const tabListeners = [];
export function onLoginTabChosen(fn) {
  tabListeners.push(fn);
}

/** Arrow keys, Home and End on the role tabs choose the other role and move focus with it. */
export function onRoleTabKey(event) {
  const keys = { ArrowRight: 'next', ArrowDown: 'next', ArrowLeft: 'prev', ArrowUp: 'prev', Home: 'owner', End: 'branch' };
  const move = keys[event.key];
  if (!move || !event.target.closest?.('[role="tab"]')) return;
  event.preventDefault();
  const role = move === 'owner' || move === 'branch' ? move : currentLoginRole() === 'branch' ? 'owner' : 'branch';
  setLoginRole(role);
  $(role === 'branch' ? 'btn-branch' : 'btn-owner')?.focus();
}

export function toggleRegistration() {
  const open = $('registerForm')?.classList.contains('hidden');
  closeSubForms();
  show('registerForm', open);
  show('ownerFields', !open && currentLoginRole() !== 'branch');
  show('branchSelector', !open && currentLoginRole() === 'branch');
  show('roleTabs', !open);
  show('mainLoginBtn', !open);
  show('regToggleRow', !open && currentLoginRole() === 'owner' && !document.body.dataset.registrationsClosed);
}

export function toggleResetPassword() {
  const open = $('resetPasswordForm')?.classList.contains('hidden');
  closeSubForms();
  show('resetPasswordForm', open);
  show('ownerFields', !open);
  show('branchSelector', false);
  show('roleTabs', !open && currentLoginRole() !== 'sysadmin');
  show('mainLoginBtn', !open);
  show('regToggleRow', !open && currentLoginRole() === 'owner' && !document.body.dataset.registrationsClosed);
  if (open) {
    const email = $('ownerEmail')?.value.trim();
    if (email && $('resetEmail') && !$('resetEmail').value) $('resetEmail').value = email;
  } else {
    setLoginRole(currentLoginRole());
  }
}

export function toggleBranchPinReset() {
  const open = $('branchPinReset')?.classList.contains('hidden');
  closeSubForms();
  show('branchPinReset', open);
  show('branchSelector', !open);
  show('roleTabs', !open);
  show('mainLoginBtn', !open);
}

export function hideRegistrationLink() {
  document.body.dataset.registrationsClosed = 'true';
  show('regToggleRow', false);
}

export function showRegistrationLink() {
  delete document.body.dataset.registrationsClosed;
  show('regToggleRow', true);
}

export function togglePasswordVisibility(fieldId, button) {
  const field = $(fieldId);
  if (!field) return;
  field.type = field.type === 'password' ? 'text' : 'password';
  if (button) {
    const [key, text] = field.type === 'password' ? ['show_password', 'Show password'] : ['hide_password', 'Hide password'];
    button.setAttribute('data-i18n-aria-label', key);
    button.setAttribute('aria-label', t(key, text));
  }
}

export function fillEmail(role, email) {
  const id = role === 'branch' ? 'branchEmailInput' : 'ownerEmail';
  const el = $(id);
  if (el) el.value = String(email ?? '');
}

/** Shows the operator form (portal unlocked). */
export function unlockAdminPortalUI() {
  show('adminKeywordContainer', true);
  show('ownerFields', true);
  show('branchSelector', false);
  show('branchPinReset', false);
  show('registerForm', false);
  show('resetPasswordForm', false);
  show('mainLoginBtn', true);
  const sub = $('loginSubtitle');
  if (sub) setI18nText(sub, 'portal_subtitle', 'System Administration Portal');
  show('roleTabs', false);
  show('regToggleRow', false);
  const select = $('roleSelect');
  if (select) select.value = 'sysadmin';
  const kw = $('adminKeyword');
  if (kw) kw.value = '';
  $('appArea')?.classList.add('hidden');
  $('loginScreen')?.classList.remove('hidden');
  if (!$('returnStandardLogin')) {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'returnStandardLogin';
    b.className = 'w-full text-center text-xs font-medium text-slate-600 hover:text-slate-800 dark:text-slate-300 py-1';
    setI18nText(b, 'return_standard_login', '← Return to standard login');
    b.addEventListener('click', () => {
      show('adminKeywordContainer', false);
      if (sub) setI18nText(sub, 'signin_subtitle', 'Business & Branch Management');
      show('roleTabs', true);
      if (select) select.value = 'owner';
      b.remove();
      setLoginRole('owner');
    });
    $('mainLoginBtn')?.insertAdjacentElement('afterend', b);
  }
}

// Modes of the sign-in screen: owner or branch tab, registration, reset,
// the branch request panel and the operator portal form.
const $ = (id) => document.getElementById(id);
const show = (id, on) => $(id)?.classList.toggle('hidden', !on);

export function currentLoginRole() {
  return $('roleSelect')?.value || 'owner';
}

function setMainButtonLabel(text) {
  const label = $('mainLoginBtn')?.querySelector('.btn-label');
  if (label) label.textContent = text;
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
  $('btn-owner')?.classList.toggle('text-slate-500', branch);
  $('btn-branch')?.classList.toggle('text-indigo-700', branch);
  $('btn-branch')?.classList.toggle('text-slate-500', !branch);
  tabListeners.forEach((fn) => fn(r));
}

// The operator portal re-attaches its listeners whenever a tab is chosen; it
// registers here because it builds on this module.
const tabListeners = [];
export function onLoginTabChosen(fn) {
  tabListeners.push(fn);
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

export function togglePasswordVisibility(fieldId, button) {
  const field = $(fieldId);
  if (!field) return;
  field.type = field.type === 'password' ? 'text' : 'password';
  button?.setAttribute('aria-label', field.type === 'password' ? 'Show password' : 'Hide password');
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
  if (sub) sub.textContent = 'System Administration Portal';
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
    b.className = 'w-full text-center text-xs font-medium text-slate-500 hover:text-slate-700 py-1';
    b.textContent = '← Return to standard login';
    b.addEventListener('click', () => {
      show('adminKeywordContainer', false);
      if (sub) sub.textContent = 'Business & Branch Management';
      show('roleTabs', true);
      if (select) select.value = 'owner';
      b.remove();
      setLoginRole('owner');
    });
    $('mainLoginBtn')?.insertAdjacentElement('afterend', b);
  }
}

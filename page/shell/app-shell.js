// Showing the sign-in screen or the application, and the pieces of the
// header and sidebar that follow the signed-in user.
import { state } from './state.js';
import { persist } from '../data/storage.js';
import { icon } from './icons.js';
import { applyTheme as kitApplyTheme } from './ui/theme.js';
import { el } from './ui/dom.js';
import { emitShellEvent } from './events.js';
import { t } from './kit.js';

const $ = (id) => document.getElementById(id);

export { hideInitialLoader } from './start-loader.js';

export function showAppArea() {
  // Focus left in the sign-in form would fall to the page body once the form hides.
  const active = document.activeElement;
  const focusWasLost = !active || active === document.body || !!$('loginScreen')?.contains(active);
  $('loginScreen')?.classList.add('hidden');
  $('appArea')?.classList.remove('hidden');
  if (focusWasLost && !document.querySelector('[aria-modal="true"]')) $('mainContent')?.focus({ preventScroll: true });
}

export function showSignInScreen() {
  $('appArea')?.classList.add('hidden');
  $('loginScreen')?.classList.remove('hidden');
}

export function isSignInVisible() {
  return !$('loginScreen')?.classList.contains('hidden');
}

let headerUser = '';
const MANAGER_SUFFIX = ' (Manager)';

/**
 * The signed-in user's name in the header and the sidebar. A branch
 * session's name is stored as "<branch> (Manager)"; the suffix is shown in
 * the reader's language.
 */
export function setHeaderUser(name) {
  headerUser = name ? String(name) : '';
  const shown = headerUser.endsWith(MANAGER_SUFFIX)
    ? `${headerUser.slice(0, -MANAGER_SUFFIX.length)} ${t('role_manager_suffix', '(Manager)')}`
    : headerUser;
  const el = $('headerUserName');
  if (el) el.textContent = shown;
  const side = $('sidebarUserName');
  if (side) side.textContent = shown;
}

let greeting = null; // { key, text, vars } of the greeting on show

/** The header's greeting (the page's heading), as a text key so it follows the language. */
export function setHeaderGreeting(key, text = '', vars = undefined) {
  greeting = key ? { key, text, vars } : null;
  const el = $('headerGreeting');
  if (el) el.textContent = greeting ? t(key, text, vars) : '';
}

if (typeof window !== 'undefined') {
  window.addEventListener('orv:language-changed', () => {
    if (greeting) setHeaderGreeting(greeting.key, greeting.text, greeting.vars);
    if (headerUser) setHeaderUser(headerUser);
  });
}

export function setHeaderBranchName(text) {
  const el = $('headerBranchName');
  if (el) el.textContent = text ? String(text) : '';
}

export function applyTheme(mode) {
  if (mode !== 'dark' && mode !== 'light') return;
  kitApplyTheme(mode);
}

export function updateSidebarAvatar() {
  const box = $('sidebarAvatar');
  if (!box) return;
  const isBranch = state.role === 'branch';
  const picture = isBranch ? state.branchProfile?.avatar_url : (state.profile?.avatar_url || state.profile?.logo_url);
  const letterSource = isBranch
    ? (state.branchProfile?.name || state.currentUser)
    : (state.profile?.full_name || state.profile?.business_name || state.currentUser);
  const letterFallback = () => {
    const letter = String(letterSource ?? '').trim().charAt(0).toUpperCase();
    if (letter) { box.replaceChildren(document.createTextNode(letter)); }
    else box.replaceChildren(icon('user', 'w-4 h-4'));
  };
  if (picture) {
    const img = el('img', { className: 'h-full w-full object-cover', attrs: { alt: '' } });
    img.addEventListener('error', letterFallback);
    img.src = String(picture);
    box.replaceChildren(img);
  } else letterFallback();
}

const HEX = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** Accent colour and logo of the business, from the owner's profile. */
export function applyCustomBranding(profile = state.profile) {
  const root = document.documentElement;
  const colour = String(profile?.brand_color ?? '').trim();
  const vars = ['--orv-accent', '--orv-accent-hover', '--orv-accent-active', '--orv-accent-light', '--orv-accent-light-hover', '--orv-accent-border', '--orv-accent-shadow'];
  if (HEX.test(colour)) {
    let hex = colour.slice(1);
    if (hex.length === 3) hex = hex.split('').map((c) => c + c).join('');
    const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const rgba = (a) => `rgba(${r}, ${g}, ${b}, ${a})`;
    root.style.setProperty('--orv-accent', `#${hex}`);
    root.style.setProperty('--orv-accent-hover', rgba(0.88));
    root.style.setProperty('--orv-accent-active', rgba(0.75));
    root.style.setProperty('--orv-accent-light', rgba(0.08));
    root.style.setProperty('--orv-accent-light-hover', rgba(0.14));
    root.style.setProperty('--orv-accent-border', rgba(0.25));
    root.style.setProperty('--orv-accent-shadow', rgba(0.28));
    root.dataset.customBrand = 'true';
  } else {
    vars.forEach((v) => root.style.removeProperty(v));
    delete root.dataset.customBrand;
  }
  // The business's picture shows in both brand areas, the sidebar's with the name; without one both are hidden.
  const logo = $('sidebarBrandLogo');
  const nameEl = $('sidebarBrandName');
  const header = $('headerBrand');
  const logoUrl = profile?.logo_url;
  if (logo) {
    if (logoUrl) { logo.src = String(logoUrl); logo.classList.remove('hidden'); } else { logo.removeAttribute('src'); logo.classList.add('hidden'); }
  }
  if (header) {
    if (logoUrl) {
      const img = el('img', { className: 'h-full w-full object-cover', attrs: { alt: '', 'data-brand-logo': '' } });
      img.src = String(logoUrl);
      header.replaceChildren(img);
    } else header.replaceChildren();
    header.classList.toggle('hidden', !logoUrl);
  }
  if (nameEl) nameEl.textContent = logoUrl ? String(profile?.business_name || state.enterpriseName || '') : 'Orvanta';
}

/**
 * After a sign-in or restore: branding and avatar here; realtime, the
 * start-up reconciliation, surveys, release notes, the reactivation page of
 * an owner whose deletion is pending and the install offer start on the
 * 'signed-in' event.
 */
export function postSignInStart() {
  applyCustomBranding(state.profile);
  updateSidebarAvatar();
  emitShellEvent('signed-in', state.role, state.profile);
}

export function touchSessionStart() {
  persist.set('orv_session_start', String(Date.now()));
}

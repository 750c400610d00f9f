// Light and dark theme. The dark theme is the "dark" class on <html>, which
// Tailwind's dark: variants and the kit's component classes key on.
import { keepStore, escapeHtml } from './dom.js';
import { showToast } from './toast.js';
import { refreshIcons } from './icons.js';
import { t, getAppLanguage } from './language.js';

export function currentTheme() {
  if (typeof document === 'undefined') return 'light';
  return document.documentElement.classList.contains('dark') ? 'dark' : 'light';
}

export function applyTheme(mode) {
  const dark = mode === 'dark';
  const root = document.documentElement;
  root.classList.toggle('dark', dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
  return dark ? 'dark' : 'light';
}

async function saveTheme(mode) {
  const s = globalThis.state;
  try {
    if (s?.role === 'owner' && s.ownerId && globalThis.dbProfile?.updateTheme) {
      await globalThis.dbProfile.updateTheme(s.profile?.id || s.ownerId, mode);
    } else if (s?.role === 'branch' && s.branchId && globalThis.dbBranches?.updateTheme) {
      await globalThis.dbBranches.updateTheme(s.branchId, mode);
    }
  } catch {
    // The choice is kept on this device; the backend copy is a convenience.
  }
}

export function setTheme(mode) {
  const applied = applyTheme(mode);
  keepStore.set('orv-theme', applied);
  refreshIcons();
  showToast(`${applied === 'dark' ? 'Dark' : 'Light'} theme enabled`, 'info');
  saveTheme(applied);
  refreshActiveSettingsView();
  return applied;
}

export function toggleTheme() {
  return setTheme(currentTheme() === 'dark' ? 'light' : 'dark');
}

export function initTheme() {
  applyTheme(keepStore.get('orv-theme') === 'dark' ? 'dark' : 'light');
}

/** Re-renders the settings view when it is the one on screen. */
export function refreshActiveSettingsView() {
  const s = globalThis.state;
  const view = s?.activeView;
  if (!view || !/settings/.test(view)) return;
  if (s._currentModalType) return;
  if (typeof globalThis.switchView === 'function') {
    try { globalThis.switchView(view, null, true); } catch { /* the view redraws on next visit */ }
  }
}

/** The "Appearance & Language" settings card. */
export function renderAppearanceLanguageSettings() {
  const dark = currentTheme() === 'dark';
  const lang = getAppLanguage();
  const choice = (active, action, icon, label) => `
    <button type="button" data-no-loader class="orv-choice ${active ? 'orv-choice-active' : ''}" onclick="${action}" aria-pressed="${active}">
      <i data-lucide="${icon}" class="w-4 h-4"></i><span>${escapeHtml(label)}</span>
    </button>`;
  return `
  <section class="orv-card" id="appearanceLanguageCard">
    <h3 class="orv-card-title"><i data-lucide="palette" class="w-5 h-5"></i><span>${escapeHtml(t('appearance_language', 'Appearance & Language'))}</span></h3>
    <div class="orv-settings-row">
      <div><div class="orv-label-strong">${escapeHtml(t('theme', 'Theme'))}</div></div>
      <div class="orv-choice-group">
        ${choice(!dark, "setTheme('light')", 'sun', t('light', 'Light'))}
        ${choice(dark, "setTheme('dark')", 'moon', t('dark', 'Dark'))}
      </div>
    </div>
    <div class="orv-settings-row">
      <div><div class="orv-label-strong">${escapeHtml(t('lang_switch', 'Language'))}</div></div>
      <div class="orv-choice-group">
        ${choice(lang === 'en', "setAppLanguage('en')", 'languages', 'English')}
        ${choice(lang === 'sw', "setAppLanguage('sw')", 'languages', 'Kiswahili')}
      </div>
    </div>
  </section>`;
}

// Light and dark theme. The dark theme is the "dark" class on <html>, which
// Tailwind's dark: variants and the kit's component classes key on.
import { keepStore, el } from './dom.js';
import { showToast } from './toast.js';
import { refreshIcons, iconElement } from './icons.js';
import { t, getAppLanguage, setAppLanguage } from './language.js';
import { state } from '../state.js';
import { showView } from './navigate.js';

function currentTheme() {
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

// Who keeps the user's choice (the shell saves it with the profile or branch).
const choiceListeners = [];

export function onThemeChoice(fn) {
  choiceListeners.push(fn);
}

async function saveTheme(mode) {
  for (const fn of choiceListeners) {
    try {
      await fn(mode);
    } catch {
      // The choice is kept on this device; the backend copy is a convenience.
    }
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
  const view = state.activeView;
  if (!view || !/settings/.test(view)) return;
  if (state._currentModalType) return;
  try { showView(view, null, true); } catch { /* the view redraws on next visit */ }
}

/** The "Appearance & Language" settings card, as an element. */
export function renderAppearanceLanguageSettings() {
  const dark = currentTheme() === 'dark';
  const lang = getAppLanguage();
  const choice = (active, action, icon, label) => {
    const button = el('button', {
      className: `orv-choice ${active ? 'orv-choice-active' : ''}`,
      attrs: { type: 'button', 'data-no-loader': '', 'aria-pressed': String(active) },
      children: [iconElement(icon, 'w-4 h-4'), el('span', { text: label })],
    });
    button.addEventListener('click', action);
    return button;
  };
  const row = (label, choices) => el('div', {
    className: 'orv-settings-row',
    children: [
      el('div', { children: [el('div', { className: 'orv-label-strong', text: label })] }),
      el('div', { className: 'orv-choice-group', children: choices }),
    ],
  });
  return el('section', {
    className: 'orv-card',
    attrs: { id: 'appearanceLanguageCard' },
    children: [
      el('h3', { className: 'orv-card-title', children: [iconElement('palette', 'w-5 h-5'), el('span', { text: t('appearance_language', 'Appearance & Language') })] }),
      row(t('theme', 'Theme'), [
        choice(!dark, () => setTheme('light'), 'sun', t('light', 'Light')),
        choice(dark, () => setTheme('dark'), 'moon', t('dark', 'Dark')),
      ]),
      row(t('lang_switch', 'Language'), [
        choice(lang === 'en', () => setAppLanguage('en'), 'languages', 'English'),
        choice(lang === 'sw', () => setAppLanguage('sw'), 'languages', 'Kiswahili'),
      ]),
    ],
  });
}

// Interface language: lookup of display texts and switching between English
// and Kiswahili.
//
// The text tables are handed in (addTexts) rather than imported here: the
// sign-in screen draws with its own small table before the page's other
// tables have loaded, and the application adds every table before it draws
// anything else (page/shell/i18n/index.js does so when it is imported).
import { keepStore } from './dom.js';
import { state } from '../state.js';
import { showView, lastViewOf } from './navigate.js';

const SUPPORTED = ['en', 'sw'];
const dictionaries = { en: {}, sw: {} };

/** Makes a table of texts ({ key: [English, Kiswahili] }) available to t(). */
export function addTexts(table) {
  for (const [key, pair] of Object.entries(table)) {
    dictionaries.en[key] = pair[0];
    dictionaries.sw[key] = pair[1];
  }
}

function appState() {
  return state;
}

export function getAppLanguage() {
  const fromState = appState()?.lang;
  if (fromState && SUPPORTED.includes(fromState)) return fromState;
  const stored = keepStore.get('app_lang');
  return SUPPORTED.includes(stored) ? stored : 'en';
}

function lookup(key, defaultText) {
  const lang = getAppLanguage();
  const own = dictionaries[lang]?.[key];
  if (own) return own;
  const english = dictionaries.en[key];
  if (english) return english;
  if (defaultText) return defaultText;
  return key;
}

/**
 * Display text of a key: current language, then English, then the default,
 * then the key. Placeholders such as {count} are filled from vars when given.
 */
export function t(key, defaultText = '', vars) {
  const text = lookup(key, defaultText);
  if (!vars || typeof vars !== 'object') return text;
  return text.replace(/\{(\w+)\}/g, (all, name) => (Object.prototype.hasOwnProperty.call(vars, name) ? String(vars[name]) : all));
}

function normaliseLanguage(code) {
  return code === 'sw' || code === 'SW' ? 'sw' : 'en';
}

function showLanguageLabels(code) {
  if (typeof document === 'undefined') return;
  for (const id of ['langToggleLabel', 'moreMenuLangLabel']) {
    const node = document.getElementById(id);
    if (node) node.textContent = code.toUpperCase();
  }
}

export function updateStaticDomTranslations(root) {
  if (typeof document === 'undefined') return;
  const scope = root || document;
  scope.querySelectorAll('[data-i18n]').forEach((node) => {
    const key = node.getAttribute('data-i18n');
    if (!key) return;
    // The text the markup was written with is the fallback, remembered on first pass.
    if (!node.hasAttribute('data-i18n-default')) node.setAttribute('data-i18n-default', node.textContent.trim());
    node.textContent = t(key, node.getAttribute('data-i18n-default'));
  });
  // Names that only assistive technology or a hover shows follow the language too.
  for (const attr of ['aria-label', 'title']) {
    scope.querySelectorAll(`[data-i18n-${attr}]`).forEach((node) => {
      const key = node.getAttribute(`data-i18n-${attr}`);
      if (!node.hasAttribute(`data-i18n-${attr}-default`)) node.setAttribute(`data-i18n-${attr}-default`, node.getAttribute(attr) || '');
      node.setAttribute(attr, t(key, node.getAttribute(`data-i18n-${attr}-default`)));
    });
  }
  scope.querySelectorAll('[data-i18n-placeholder]').forEach((node) => {
    const key = node.getAttribute('data-i18n-placeholder');
    if (!node.hasAttribute('data-i18n-placeholder-default')) node.setAttribute('data-i18n-placeholder-default', node.getAttribute('placeholder') || '');
    node.setAttribute('placeholder', t(key, node.getAttribute('data-i18n-placeholder-default')));
  });
}

/**
 * Writes the text of `key` into `node` and remembers the key, so a later
 * language switch rewrites it in the new language.
 */
export function setI18nText(node, key, defaultText) {
  if (!node) return;
  node.setAttribute('data-i18n', key);
  node.setAttribute('data-i18n-default', defaultText);
  node.textContent = t(key, defaultText);
}

export function refreshCurrentViewLanguage() {
  const role = appState()?.role;
  if (!['owner', 'branch', 'sysadmin'].includes(role)) return;
  try {
    showView(lastViewOf(role), null, true);
  } catch (err) {
    console.warn('[i18n] view refresh failed', err);
  }
}

// Who keeps the chosen language (the shell saves it with the profile).
const choiceListeners = [];

export function onLanguageChoice(fn) {
  choiceListeners.push(fn);
}

async function saveLanguageToProfile(code) {
  for (const fn of choiceListeners) {
    try {
      await fn(code);
    } catch (err) {
      console.warn('[i18n] language not saved to profile:', err?.message || err);
    }
  }
}

export function setAppLanguage(code, { rerender = true } = {}) {
  const lang = normaliseLanguage(code);
  keepStore.set('app_lang', lang);
  keepStore.set('ai_lang', lang);
  const s = appState();
  if (s) s.lang = lang;
  if (typeof document !== 'undefined') document.documentElement.lang = lang;
  saveLanguageToProfile(lang);
  showLanguageLabels(lang);
  updateStaticDomTranslations();
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent('orv:language-changed', { detail: { lang } }));
  if (rerender) refreshCurrentViewLanguage();
  return lang;
}

export function toggleAppLanguage() {
  return setAppLanguage(getAppLanguage() === 'sw' ? 'en' : 'sw');
}

export function restoreLanguageFromProfile(profile) {
  const wanted = profile?.preferred_language || profile?.language;
  if ((wanted === 'en' || wanted === 'sw') && wanted !== getAppLanguage()) {
    setAppLanguage(wanted);
    return;
  }
  showLanguageLabels(getAppLanguage());
  updateStaticDomTranslations();
}

/** At load: language from app_lang, shown in the two labels. */
export function initLanguage() {
  const stored = keepStore.get('app_lang');
  const lang = SUPPORTED.includes(stored) ? stored : 'en';
  const s = appState();
  if (s && !s.lang) s.lang = lang;
  if (typeof document !== 'undefined') document.documentElement.lang = getAppLanguage();
  showLanguageLabels(getAppLanguage());
}

// The interface kit: every helper views use, re-exported here and published
// as global operations so that later-loaded views and generated markup can
// call them by name.
import { fmt, formatReportDisplayDate, toTitleCase, formatPhoneTZ, stripEmojis, getLocalTodayDateString, getLocalTodayStartIso, isCreatedToday } from './format.js';
import { showToast } from './toast.js';
import { playSound } from './sound.js';
import { t, getAppLanguage, setAppLanguage, toggleAppLanguage, updateStaticDomTranslations, restoreLanguageFromProfile, refreshCurrentViewLanguage, initLanguage } from './language.js';
import { setTheme, toggleTheme, renderAppearanceLanguageSettings, refreshActiveSettingsView, initTheme } from './theme.js';
import { initNumberFormatting, groupAmountText } from './amount-fields.js';
import { debounce, filterList, statusBadge, priorityBadge, addActivity, branchCanDo, triggerIconSpin, toggleHeaderMoreMenu, updateHeaderMoreMenuUi } from './helpers.js';
import { escapeHtml, html, raw } from './dom.js';
import { refreshIcons, lucide } from './icons.js';

export {
  fmt, formatReportDisplayDate, toTitleCase, formatPhoneTZ, stripEmojis, getLocalTodayDateString, getLocalTodayStartIso, isCreatedToday,
  showToast, playSound,
  t, getAppLanguage, setAppLanguage, toggleAppLanguage, updateStaticDomTranslations, restoreLanguageFromProfile, refreshCurrentViewLanguage,
  setTheme, toggleTheme, renderAppearanceLanguageSettings, refreshActiveSettingsView,
  initNumberFormatting, groupAmountText,
  debounce, filterList, statusBadge, priorityBadge, addActivity, branchCanDo, triggerIconSpin, toggleHeaderMoreMenu, updateHeaderMoreMenuUi,
  escapeHtml, html, raw, refreshIcons,
};
/** Short name for setAppLanguage. */
export const setLanguage = setAppLanguage;

if (typeof window !== 'undefined') {
  Object.assign(window, {
    fmt, formatReportDisplayDate, toTitleCase, formatPhoneTZ, stripEmojis, getLocalTodayDateString, getLocalTodayStartIso, isCreatedToday,
    showToast, playSound,
    t, getAppLanguage, setAppLanguage, setLanguage: setAppLanguage, toggleAppLanguage, updateStaticDomTranslations, restoreLanguageFromProfile, refreshCurrentViewLanguage,
    setTheme, toggleTheme, renderAppearanceLanguageSettings, refreshActiveSettingsView,
    initNumberFormatting,
    debounce, filterList, statusBadge, priorityBadge, addActivity, branchCanDo, triggerIconSpin, toggleHeaderMoreMenu, updateHeaderMoreMenuUi,
    escapeHtml, refreshIcons, lucide,
  });

  initTheme();
  initLanguage();
  const start = () => initNumberFormatting();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
}

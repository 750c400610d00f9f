// The interface kit: every helper views use, re-exported here. Page modules
// import from here; the names are also published on window for consoles and
// scripts. The kit knows no table and no view: views register their pages,
// record kinds and restores with it, and navigation hands in its operations
// (provideNavigation, provideViewNames).
import { fmt, formatReportDisplayDate, toTitleCase, formatPhoneTZ, stripEmojis, getLocalTodayDateString, getLocalTodayStartIso, isCreatedToday } from './format.js';
import { showToast } from './toast.js';
import { playSound } from './sound.js';
import { t, getAppLanguage, setAppLanguage, toggleAppLanguage, updateStaticDomTranslations, restoreLanguageFromProfile, refreshCurrentViewLanguage, initLanguage, onLanguageChoice } from './language.js';
import { setTheme, toggleTheme, renderAppearanceLanguageSettings, refreshActiveSettingsView, initTheme, onThemeChoice } from './theme.js';
import { provideNavigation, provideViewNames, viewShown } from './navigate.js';
import { initNumberFormatting, groupAmountText } from './amount-fields.js';
import { debounce, filterList, statusText, statusBadge, priorityBadge, addActivity, branchCanDo, triggerIconSpin, toggleHeaderMoreMenu, updateHeaderMoreMenuUi } from './helpers.js';
import { escapeHtml, html, raw, el } from './dom.js';
import { refreshIcons, iconHtml, lucide } from './icons.js';
import { registerModalPage, getModalHTML, openModal, closeModal, clearModalHistory, openDetailsModal, openEditModal, restoreActiveDetailsModal, confirmDelete, modalPageFrame, initModalPages, registerDetailsKind, registerEditPage, registerDeleteKind, registerRestorer } from './modal.js';
import { confirmModal, promptModal, hideDialogOverlay } from './dialogs.js';
import { showLoader, hideLoader, renderPremiumLoader, formatLoaderDots, setFormBusy, withBusyButton, wrapModalOpeners } from './loaders.js';
import { moduleOfflinePanel, renderModuleOfflineState, renderOfflineViewPlaceholder, initOfflinePanels } from './offline-panel.js';
import { renderPremiumSelect, renderPremiumMultiSelect, renderPremiumTimeSelect, selectPremiumOption, togglePremiumMultiSelectOption, updatePremiumSelectOptions, filterPremiumDropdown, togglePremiumDropdown, closePremiumDropdown, timeOptions, initSelects } from './select.js';
import { renderPremiumDatePicker, toggleCustomCalendarPicker, renderCalendarGridHtml, changeCalendarMonth, setCalendarView, selectCalendarYear, selectCalendarMonth, selectCalendarDay, initDatePickers } from './date-picker.js';
import { closeAllDropdowns, computeDropdownPlacement } from './dropdown.js';
import { initPremiumTooltips, showTooltip, hideTooltip } from './tooltips.js';
import { showFieldError, clearFieldError, clearFieldErrors, firstEmptyField } from './field-errors.js';
import { trapFocus, focusableIn } from './focus-trap.js';
import { describeMenu, wireMenuKeys, openMenu, closeMenu } from './menu.js';
import { labelKitControls } from './control-labels.js';
import { wireTabKeys } from './tabs.js';
import { initFocusKeeper } from './focus-keeper.js';
import { scrollActiveTable, initMouseDragScroll, initTouchpadWheelScroll, updateTableScrollDockVisibility, initScrollDockVisibilityController } from './table-scroll.js';

export {
  fmt, formatReportDisplayDate, toTitleCase, formatPhoneTZ, stripEmojis, getLocalTodayDateString, getLocalTodayStartIso, isCreatedToday,
  showToast, playSound,
  t, getAppLanguage, setAppLanguage, toggleAppLanguage, updateStaticDomTranslations, restoreLanguageFromProfile, refreshCurrentViewLanguage,
  setTheme, toggleTheme, renderAppearanceLanguageSettings, refreshActiveSettingsView, onThemeChoice, onLanguageChoice,
  provideNavigation, provideViewNames, viewShown,
  initNumberFormatting, groupAmountText,
  debounce, filterList, statusText, statusBadge, priorityBadge, addActivity, branchCanDo, triggerIconSpin, toggleHeaderMoreMenu, updateHeaderMoreMenuUi,
  escapeHtml, html, raw, el, refreshIcons, iconHtml,
  registerModalPage, getModalHTML, openModal, closeModal, clearModalHistory, openDetailsModal, openEditModal, restoreActiveDetailsModal, confirmDelete, modalPageFrame,
  registerDetailsKind, registerEditPage, registerDeleteKind, registerRestorer,
  confirmModal, promptModal, hideDialogOverlay,
  showLoader, hideLoader, renderPremiumLoader, formatLoaderDots, setFormBusy, withBusyButton, wrapModalOpeners,
  moduleOfflinePanel, renderModuleOfflineState, renderOfflineViewPlaceholder,
  renderPremiumSelect, renderPremiumMultiSelect, renderPremiumTimeSelect, selectPremiumOption, togglePremiumMultiSelectOption, updatePremiumSelectOptions, filterPremiumDropdown, togglePremiumDropdown, closePremiumDropdown, timeOptions, closeAllDropdowns, computeDropdownPlacement,
  renderPremiumDatePicker, toggleCustomCalendarPicker, renderCalendarGridHtml, changeCalendarMonth, setCalendarView, selectCalendarYear, selectCalendarMonth, selectCalendarDay,
  initPremiumTooltips, showTooltip, hideTooltip,
  scrollActiveTable, initMouseDragScroll, initTouchpadWheelScroll, updateTableScrollDockVisibility, initScrollDockVisibilityController,
  showFieldError, clearFieldError, clearFieldErrors, firstEmptyField, trapFocus, focusableIn, describeMenu, wireMenuKeys, openMenu, closeMenu, labelKitControls, wireTabKeys,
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
    registerModalPage, getModalHTML, openModal, closeModal, clearModalHistory, openDetailsModal, openEditModal, restoreActiveDetailsModal, confirmDelete, modalPageFrame,
    registerDetailsKind, registerEditPage, registerDeleteKind,
    confirmModal, promptModal,
    showLoader, hideLoader, renderPremiumLoader, renderLoader: renderPremiumLoader, formatLoaderDots, setFormBusy, wrapModalOpeners,
    renderModuleOfflineState, renderOfflineViewPlaceholder,
    renderPremiumSelect, renderPremiumMultiSelect, renderPremiumTimeSelect, selectPremiumOption, togglePremiumMultiSelectOption, updatePremiumSelectOptions, filterPremiumDropdown, togglePremiumDropdown, closePremiumDropdown, closeAllDropdowns,
    renderPremiumDatePicker, toggleCustomCalendarPicker, renderCalendarGridHtml, changeCalendarMonth, setCalendarView, selectCalendarYear, selectCalendarMonth, selectCalendarDay,
    initPremiumTooltips, showTooltip, hideTooltip,
    scrollActiveTable, initMouseDragScroll, initTouchpadWheelScroll, updateTableScrollDockVisibility, initScrollDockVisibilityController,
    showFieldError, clearFieldError, clearFieldErrors, labelKitControls,
  });

  initTheme();
  initLanguage();
  initModalPages();
  initFocusKeeper();
  initOfflinePanels();
  initSelects();
  initDatePickers();
  const start = () => {
    updateStaticDomTranslations();
    initNumberFormatting();
    initPremiumTooltips();
    initMouseDragScroll();
    initTouchpadWheelScroll();
    initScrollDockVisibilityController();
  };
  // Openers present once the page has loaded get the busy button; ones that
  // view modules add later do not.
  const wrapOpeners = () => wrapModalOpeners(window);
  if (document.readyState === 'complete') setTimeout(wrapOpeners, 0);
  else window.addEventListener('load', wrapOpeners, { once: true });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
}

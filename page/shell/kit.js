// The shell's calls into the interface kit, in one place.
import {
  showToast, t as kitT, showLoader as kitShowLoader, hideLoader as kitHideLoader, confirmModal, promptModal,
} from './ui/index.js';

export function t(key, fallback = '', vars) {
  try { return kitT(key, fallback, vars) || fallback; } catch { return fallback; }
}

export function toast(message, type = 'info', ms) {
  try { return showToast(String(message ?? ''), type, ms); } catch (err) { console.warn('[UI] showToast failed:', err); return undefined; }
}

export function showLoader(message = 'Just a moment...') {
  try { kitShowLoader(message); } catch { /* ignore */ }
}

export function hideLoader() {
  try { kitHideLoader(); } catch { /* ignore */ }
}

export function confirmDialog(title, message, okText = 'Confirm', cancelText = 'Cancel', danger = true) {
  return confirmModal(title, message, okText, cancelText, danger ? 'red' : 'blue');
}

/** The trimmed text entered, or undefined when cancelled. */
export function promptDialog(title, message, placeholder = '', initial = '') {
  return promptModal(title, message, placeholder, initial);
}

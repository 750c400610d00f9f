// The browser's back step inside the application: close what is open,
// else go to the previous view, else ask whether to sign out.
import { state } from '../state.js';
import { isSidebarOverlayOpen, toggleSidebar, switchView } from './navigation.js';
import { closeGlobalNavigator } from './navigator.js';
import { closeModal } from '../ui/index.js';
import { confirmSignOut } from '../signin/signout.js';

function signedOut() {
  return !state.role || !document.getElementById('loginScreen')?.classList.contains('hidden');
}

function clearViewFragment() {
  if (String(location.hash).includes('view=')) {
    try { history.replaceState(history.state, '', location.pathname + location.search); } catch { /* ignore */ }
  }
}

function pushActive() {
  const view = state.activeView;
  if (!view) return;
  try { history.pushState({ orvApp: true, view }, '', `#view=${encodeURIComponent(view)}`); } catch { /* ignore */ }
}

/** Closes the topmost open dialog through its own close button; true when one was open. */
function closeTopDialog() {
  if (document.getElementById('globalNavigator')) { closeGlobalNavigator(); return true; }
  const overlays = [...document.querySelectorAll('#modalOverlay, [data-orv-dialog], #setNewPasswordModal, [role="dialog"]')]
    .filter((el) => el.isConnected && !el.classList.contains('hidden') && el.id !== 'signOutConfirm');
  const top = overlays[overlays.length - 1];
  if (top) {
    const closer = top.querySelector('[data-dialog-action="cancel"], [data-modal-close], [data-close], [data-action="cancel"]');
    if (closer) closer.click();
    else top.classList.add('hidden');
    return true;
  }
  if (state._currentModalType || (Array.isArray(state._modalHistory) && state._modalHistory.length)) {
    void closeModal();
    return true;
  }
  return false;
}

export function installBackButton() {
  if (signedOut()) clearViewFragment();
  else {
    const view = state.activeView;
    if (view) {
      const hist = Array.isArray(state.viewHistory) ? state.viewHistory : [];
      if (!hist.includes(view)) state.viewHistory = [...hist, view];
      if (!history.state?.orvApp) {
        history.replaceState({ orvApp: true, view, isRoot: true }, '', `#view=${encodeURIComponent(view)}`);
        history.pushState({ orvApp: true, view }, '', `#view=${encodeURIComponent(view)}`);
      }
    }
  }
  globalThis.addEventListener('popstate', () => {
    if (signedOut()) { clearViewFragment(); return; }
    const confirmBox = document.getElementById('signOutConfirm');
    if (confirmBox) { confirmBox.remove(); pushActive(); return; }
    if (isSidebarOverlayOpen()) { toggleSidebar(false); pushActive(); return; }
    if (closeTopDialog()) { pushActive(); return; }
    const hist = Array.isArray(state.viewHistory) ? state.viewHistory.slice() : [];
    if (hist.length > 1) {
      hist.pop();
      const previous = hist[hist.length - 1];
      state.viewHistory = hist;
      void switchView(previous, null, true);
      return;
    }
    pushActive();
    confirmSignOut();
  });
}

// The panel a view shows when its data could not be read, with a retry.
import { el } from './dom.js';
import { iconElement } from './icons.js';
import { viewNameOf, retryView } from './navigate.js';
import { t } from './language.js';

// Retry actions are functions kept here and found by the panel's id; the
// markup carries no code.
const retryActions = new Map();
let nextPanel = 1;

function deviceOffline() {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

function defaultRetry(viewId) {
  return () => {
    if (!viewId || !retryView(viewId)) location.reload();
  };
}

/** The failure panel of a view, as an element. */
export function moduleOfflinePanel({ viewId, title, entityName, icon, retryAction, isOffline = deviceOffline() } = {}) {
  const known = viewNameOf(viewId);
  const name = title || known?.name || 'Information';
  const entity = entityName || known?.entity || 'Information';
  const panelId = `orv-offline-${nextPanel++}`;
  retryActions.set(panelId, typeof retryAction === 'function' ? retryAction : defaultRetry(viewId));
  if (retryActions.size > 50) retryActions.delete(retryActions.keys().next().value);

  const panel = el('div', { className: 'orv-offline-panel', attrs: { id: panelId, 'data-offline-panel': '', 'data-view-id': viewId || '' } });
  const badgeIcon = el('div', { className: 'orv-offline-icon' });
  badgeIcon.appendChild(iconElement(icon || (isOffline ? 'wifi-off' : 'cloud-off'), 'w-8 h-8'));
  const tag = el('span', { className: `orv-badge ${isOffline ? 'orv-badge-amber' : 'orv-badge-red'}`, text: isOffline ? t('offline_mode', 'Offline Mode') : t('network_interrupted', 'Network Interrupted') });
  const heading = el('h2', { className: 'orv-offline-title', text: t('couldnt_load_name', "Couldn't Load {name}", { name }) });
  const message = el('p', {
    className: 'orv-offline-message',
    text: isOffline
      ? t('couldnt_load_offline', "Couldn't load {entity} since you are currently offline. Please check your internet connection.", { entity })
      : t('couldnt_load_network', "Couldn't load {entity} due to a network connection issue. Your local data remains safe.", { entity }),
  });
  const retry = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', 'data-offline-retry': panelId, 'data-no-loader': '' } });
  retry.append(iconElement('refresh-cw', 'w-4 h-4'), el('span', { text: t('retry_loading', 'Retry Loading') }));
  const reload = el('button', { className: 'orv-btn orv-btn-ghost', attrs: { type: 'button', 'data-offline-reload': '', 'data-no-loader': '' } });
  reload.append(iconElement('rotate-ccw', 'w-4 h-4'), el('span', { text: t('reload_page', 'Reload Page') }));
  const actions = el('div', { className: 'orv-offline-actions', children: [retry, reload] });
  panel.append(badgeIcon, tag, heading, message, actions);
  return panel;
}

/** Markup of the failure panel, for views that build their page as html`` markup. */
export function renderModuleOfflineState(options = {}) {
  return moduleOfflinePanel(options).outerHTML;
}

export function renderOfflineViewPlaceholder(viewId, _unused, isOffline = deviceOffline()) {
  return renderModuleOfflineState({ viewId, isOffline, retryAction: () => retryView(viewId) });
}

let wired = false;
export function initOfflinePanels() {
  if (wired || typeof document === 'undefined') return;
  wired = true;
  document.addEventListener('click', (event) => {
    const retry = event.target.closest?.('[data-offline-retry]');
    if (retry) {
      const action = retryActions.get(retry.getAttribute('data-offline-retry'));
      if (action) action();
      else defaultRetry(retry.closest('[data-offline-panel]')?.getAttribute('data-view-id'))();
      return;
    }
    if (event.target.closest?.('[data-offline-reload]')) location.reload();
  });
}

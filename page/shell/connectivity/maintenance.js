// The maintenance screen: covers everything while the operator has the
// platform in maintenance. Shown at boot (the shell's 'maintenance' event)
// and live when the setting changes; switched off while shown, the screen
// goes and the page reloads so it starts from a clean boot.
import { el } from '../ui/dom.js';
import { t } from '../kit.js';
import { onShellEvent } from '../events.js';

const SCREEN_ID = 'maintenanceScreen';

function isMaintenanceShown() {
  return !!document.getElementById(SCREEN_ID);
}

export function showMaintenanceScreen() {
  if (isMaintenanceShown()) return;
  const retry = el('button', {
    className: 'mt-4 rounded-lg bg-indigo-600 px-5 py-2 text-sm font-semibold text-white hover:bg-indigo-700',
    text: t('maintenance_retry', 'Retry'), attrs: { type: 'button', 'data-maintenance-retry': '' },
  });
  retry.addEventListener('click', () => location.reload());
  document.body.appendChild(el('div', {
    className: 'fixed inset-0 z-[400] flex flex-col items-center justify-center gap-2 bg-white dark:bg-slate-900 p-6 text-center',
    attrs: { id: SCREEN_ID, role: 'alertdialog', 'aria-modal': 'true', 'aria-labelledby': 'maintenanceTitle' },
    children: [
      el('p', { className: 'text-xs font-semibold uppercase tracking-widest text-indigo-600', text: t('maintenance_label', 'ORV Platform') }),
      el('h1', { className: 'text-2xl font-bold text-slate-900 dark:text-white', text: t('maintenance_title', 'Under Maintenance'), attrs: { id: 'maintenanceTitle' } }),
      el('p', { className: 'max-w-md text-sm text-slate-500 dark:text-slate-400', text: t('maintenance_body', 'We are currently performing scheduled system updates. We will be back online shortly!') }),
      retry,
    ],
  }));
  retry.focus?.();
}

/** Removes a shown screen; true when there was one. */
export function hideMaintenanceScreen() {
  const screen = document.getElementById(SCREEN_ID);
  if (!screen) return false;
  screen.remove();
  return true;
}

onShellEvent('maintenance', showMaintenanceScreen);

// Connectivity, resume and release handling: the network monitor, the
// lifecycle watcher and inactivity reload, release checks and the update
// banner, the maintenance screen and the workspace resets. The parts start
// on the shell's 'start' event; main.js installs the monitor and imports
// this module once.
import {
  installNetworkMonitor, networkStatus, isConnected, onNetworkStatus, probeConnection, recheckBackend,
  handleOnlineReconnection, reportSyncActivity,
} from './network.js';
import {
  handleAppResume, initInactivityManager, recoverAfterInactivity, triggerInactivityReload,
} from './lifecycle.js';
import {
  showAppUpdateBanner, triggerAppUpdateBanner, executeAppUpdate, openReleaseNotesModal, checkForRelease,
  updateApp, confirmUpdateApp, clearAllCache,
} from './release.js';
import { showMaintenanceScreen, hideMaintenanceScreen } from './maintenance.js';

export {
  installNetworkMonitor, networkStatus, isConnected, onNetworkStatus, probeConnection, recheckBackend,
  handleOnlineReconnection, reportSyncActivity,
  handleAppResume, initInactivityManager, recoverAfterInactivity, triggerInactivityReload,
  showAppUpdateBanner, triggerAppUpdateBanner, executeAppUpdate, openReleaseNotesModal, checkForRelease,
  updateApp, confirmUpdateApp, clearAllCache, showMaintenanceScreen, hideMaintenanceScreen,
};

if (typeof window !== 'undefined') {
  Object.assign(window, {
    handleOnlineReconnection, handleAppResume, initInactivityManager, recoverAfterInactivity, triggerInactivityReload,
    showAppUpdateBanner, triggerAppUpdateBanner, executeAppUpdate, openReleaseNotesModal,
    showMaintenanceScreen, hideMaintenanceScreen, clearAllCache, updateApp, confirmUpdateApp,
    getNetworkStatus: networkStatus, probeConnection,
  });
}

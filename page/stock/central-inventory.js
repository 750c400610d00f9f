// View module. Its own feature replaces the panel below; until then the
// view says plainly that it is not available yet.
import { renderNotAvailable } from '../shell/nav/not-available.js';

export function renderOwnerInventoryModule() {
  renderNotAvailable('central_inventory');
}

export function openCentralDispatchView(_context) {
  renderNotAvailable('central_dispatch');
}

export function openCentralRestockView(_context) {
  renderNotAvailable('central_restock');
}

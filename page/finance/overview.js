// View module. Its own feature replaces the panel below; until then the
// view says plainly that it is not available yet.
import { renderNotAvailable } from '../shell/nav/not-available.js';

export function renderOwnerOverview() {
  renderNotAvailable('overview');
}

export function renderDailySummaryView(_context) {
  renderNotAvailable('daily_summary');
}

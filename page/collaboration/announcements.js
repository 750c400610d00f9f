// View module. Its own feature replaces the panel below; until then the
// view says plainly that it is not available yet.
import { renderNotAvailable } from '../shell/nav/not-available.js';

export function renderAnnouncementsModule() {
  renderNotAvailable('announcements');
}

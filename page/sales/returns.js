// View module. Its own feature replaces the panel below; until then the
// view says plainly that it is not available yet.
import { renderNotAvailable } from '../shell/nav/not-available.js';

/** Draws the view into the main area; context.viewId names the view. */
export function render(container, context = {}) {
  renderNotAvailable(container, context.viewId);
}

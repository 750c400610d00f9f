// View module. Its own feature replaces the panel below; until then the
// view says plainly that it is not available yet.
import { renderNotAvailable } from '../shell/nav/not-available.js';

/** Draws the owner's loans page; "loans" and "business_loans" are the same page. */
export function render(container) {
  renderNotAvailable(container, 'business_loans');
}

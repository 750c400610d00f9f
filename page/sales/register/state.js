// The sales register's state for the run: the page (kept while the
// application runs), the search, and the selected sales (cleared on every load).
import { createSelection } from '../../shell/ui/list-parts.js';

export const salesPageState = { page: 1, pageSize: 5, totalCount: 0, search: '' };
export const salesSelection = createSelection();

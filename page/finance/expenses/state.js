// The expense list's state for the run: the page, the typed search and the
// selected expenses (cleared on every load).
import { createSelection } from '../../shell/ui/list-parts.js';

export const expensesPageState = { page: 1, pageSize: 5, totalCount: 0, search: '' };
export const expensesSelection = createSelection();

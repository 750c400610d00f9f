// The ledger list's state for the run: the page, the typed search and the
// selected records (cleared on every load).
import { createSelection } from '../../shell/ui/list-parts.js';

export const loansPageState = { page: 1, pageSize: 5, totalCount: 0, search: '' };
export const loansSelection = createSelection();

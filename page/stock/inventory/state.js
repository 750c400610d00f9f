// The branch stock list's state for the run: the page, the filter and
// search, and the selected items (cleared on every load).
import { createSelection } from '../../shell/ui/list-parts.js';

export const inventoryPageState = { page: 1, pageSize: 5, totalCount: 0, filterLowStock: false, search: '' };
export const inventorySelection = createSelection();

// Per-run key: present while an item's details are open, so a reload reopens them.
export const SUBVIEW_KEY = 'orv_branch_active_subview';

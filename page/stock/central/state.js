// The central catalogue's state for the run: tab, filter, search, page,
// the selection, and the enriched catalogue (dropped on every change).
import { createSelection } from '../../shell/ui/list-parts.js';

export const TAB_KEY = 'orv_inventory_active_tab';
export const SUBVIEW_KEY = 'orv_central_subview';
export const DISPATCH_BRANCH_KEY = 'orv_central_dispatch_branch';
export const RESTOCK_ITEMS_KEY = 'orv_central_restock_items';
export const STOCK_OPS_KEY = 'orv_active_stock_ops';

export const centralInventoryPageState = { page: 1, pageSize: 10, filter: 'all', search: '' };
export const centralSelection = createSelection();

let cached = null;
export const catalogueCache = {
  get: () => cached,
  set: (items) => { cached = items; },
  forget: () => { cached = null; },
};

// The directory's state for the run: the page, the typed search and the
// selected customers (cleared on every load); the customer being paid or
// reminded; the loyalty view's tab.
import { createSelection } from '../../shell/ui/list-parts.js';

export const customersPageState = { page: 1, pageSize: 5, totalCount: 0, search: '' };
export const customersSelection = createSelection();
export const payment = { current: null }; // _currentCustomerPayment: { id, name, debt, phone, email }
export const loyaltyState = { tab: 'customers' };

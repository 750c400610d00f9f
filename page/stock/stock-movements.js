// Stock movements: the owner's ledger with its reconciliation (view
// `stock_movements`) and a branch's transfers with its transfer requests
// (view `stock_transfers`). The parts live in ./movements/.
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderStockMovementsModule as drawLedger, setStockMovementTab, filterStockMovementsTable, showStockReconciliationModal,
  registerLedgerPages, ledgerOnScreen,
} from './movements/ledger.js';
import { renderStockTransfersModule as drawTransfers, openTransferModal, submitStockTransfer, registerTransferPages } from './movements/transfers.js';

const main = () => document.getElementById('mainContent');
const transfersOnScreen = () => !!document.querySelector('#mainContent > [data-view="stock_transfers"]');

registerLedgerPages();
registerTransferPages(() => { if (transfersOnScreen()) void drawTransfers(main()); });
// Moves made on another device appear in the open ledger or transfer list.
registerViewRefresh('owner', 'stock_movements', 'stock_movements', () => (ledgerOnScreen() ? drawLedger(main()) : undefined));
registerViewRefresh('branch', 'stock_transfers', 'stock_transfers', () => (transfersOnScreen() ? drawTransfers(main()) : undefined));

/** Draws the ledger (owner) or the transfers (branch), as context.viewId says. */
export function render(container, context = {}) {
  return context.viewId === 'stock_transfers' ? drawTransfers(container) : drawLedger(container);
}

const renderStockMovementsModule = drawsInMainArea((c) => drawLedger(c));
const renderStockTransfersModule = drawsInMainArea((c) => drawTransfers(c));

Object.assign(window, {
  renderStockMovementsModule, setStockMovementTab, filterStockMovementsTable, showStockReconciliationModal,
  renderStockTransfersModule, openTransferModal, submitStockTransfer,
});

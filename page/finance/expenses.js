// Branch expenses (view `expenses` of a branch manager): the expense list
// and, as modal pages, adding (or asking the owner to approve) an expense,
// its details, editing it, and importing a spreadsheet of expenses. The
// parts live in ./expenses/.
import { openDetailsModal } from '../shell/ui/index.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import {
  drawExpensesView, expensesRoot, reloadExpensesList, changeExpensesPage, toggleExpenseSelection,
  toggleSelectAllExpenses, updateExpenseBulkActionBar, bulkDeleteSelectedExpenses,
} from './expenses/list.js';
import { registerExpenseForms, openAddExpense, handleAddExpense, handleEditExpense } from './expenses/forms.js';
import { registerExpenseDetails } from './expenses/details.js';
import { openExpensesTagModal as openTags } from './expenses/tags.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';

/** Redraws the list when it is on screen. */
export function redraw() {
  return expensesRoot() ? reloadExpensesList() : null;
}

const openExpensesTagModal = (id, bulk = false) => openTags(id, bulk, () => void redraw());
const importGuide = () => import('./expenses/import.js');
const importExpensesCSV = () => importGuide().then((m) => m.openImportGuide());
const downloadExpensesCSVTemplate = () => importGuide().then((m) => m.downloadExpensesCSVTemplate());

const handlers = {
  openAdd: () => openAddExpense(),
  openImport: () => importExpensesCSV(),
  openDetails: (id) => openDetailsModal('expense', id),
  openBulkTag: () => openExpensesTagModal(null, true),
};

registerExpenseForms();
registerExpenseDetails();
// An expense recorded, changed or deleted on another device redraws the list.
registerViewRefresh('branch', 'expenses', 'expenses', redraw);
registerViewRefresh('branch', 'expense_tags', 'expenses', redraw);

/** Draws the view into the main area; context.open 'addExpense' opens the form at once. */
export function render(container, context = {}) {
  const drawn = drawExpensesView(container, handlers);
  return context.open === 'addExpense' ? drawn.then(() => openAddExpense()) : drawn;
}

const renderExpensesModule = drawsInMainArea(render);

Object.assign(window, {
  renderExpensesModule, changeExpensesPage, toggleExpenseSelection, toggleSelectAllExpenses, updateExpenseBulkActionBar,
  bulkDeleteSelectedExpenses, openExpensesTagModal, importExpensesCSV, downloadExpensesCSVTemplate, handleAddExpense, handleEditExpense,
});

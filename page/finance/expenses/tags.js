// Tags of expenses: one expense's tags, or one tag for every selected expense.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbExpenseTags } from '../../data/db-expenses.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { expensesSelection } from './state.js';

async function tagsOf(expenseId) {
  const all = await dbExpenseTags.fetchAll(state.branchId).catch(() => []);
  return all.filter((tg) => String(tg.expense_id) === String(expenseId));
}

/** Opens the tag dialog for one expense, or in bulk mode for the selected ones; onClose redraws. */
export async function openExpensesTagModal(expenseId, bulk, onClose) {
  const branchId = state.branchId;
  if (bulk) {
    bulkTagDialog({
      selection: expensesSelection,
      title: (n) => t('exp_tag_n', 'Tag {n} Expenses', { n }),
      suggestions: TAG_SUGGESTIONS,
      addTag: (id, tag) => dbExpenseTags.add(branchId, id, tag),
      done: (n) => t('inv_tagged_n', 'Tagged {n} items', { n }),
      onClose,
    });
    return;
  }
  const dialog = openTagDialog({
    title: t('exp_manage_tags', 'Manage Expense Tags'),
    tags: await tagsOf(expenseId),
    suggestions: TAG_SUGGESTIONS,
    onAdd: async (tag) => {
      try {
        await dbExpenseTags.add(branchId, expenseId, tag);
        dialog.setTags(await tagsOf(expenseId));
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onRemove: async (row) => {
      try { await dbExpenseTags.delete(row.id); } catch (err) { showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error'); }
      dialog.setTags(await tagsOf(expenseId));
    },
    onClose,
  });
}

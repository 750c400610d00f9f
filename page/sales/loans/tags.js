// Tags of ledger records: one record's tags, or one tag for every selected record.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbLoanTags } from '../../data/db-loans.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { loansSelection } from './state.js';

async function tagsOf(loanId) {
  const all = await dbLoanTags.fetchAll(state.branchId).catch(() => []);
  return all.filter((tg) => String(tg.loan_id) === String(loanId));
}

export async function openLoansTagModal(loanId, bulk, onClose) {
  const branchId = state.branchId;
  if (bulk) {
    bulkTagDialog({
      selection: loansSelection,
      title: (n) => t('loan_tag_n', 'Tag {n} Records', { n }),
      suggestions: TAG_SUGGESTIONS,
      addTag: (id, tag) => dbLoanTags.add(branchId, id, tag),
      done: (n) => t('inv_tagged_n', 'Tagged {n} items', { n }),
      onClose,
    });
    return;
  }
  const dialog = openTagDialog({
    title: t('loan_manage_tags', 'Record Tags'),
    tags: await tagsOf(loanId),
    suggestions: TAG_SUGGESTIONS,
    onAdd: async (tag) => {
      try {
        await dbLoanTags.add(branchId, loanId, tag);
        dialog.setTags(await tagsOf(loanId));
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onRemove: async (row) => {
      try { await dbLoanTags.delete(row.id); } catch (err) { showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error'); }
      dialog.setTags(await tagsOf(loanId));
    },
    onClose,
  });
}

// One tag for every selected sale.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, closeTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbSaleTags } from '../../data/index.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { salesSelection } from './state.js';

export function bulkTagSelectedSales(onClose) {
  const ids = [...salesSelection];
  if (!ids.length) return;
  const branchId = state.branchId;
  openTagDialog({
    title: t('reg_tag_n_sales', 'Tag {n} Sales', { n: ids.length }),
    suggestions: TAG_SUGGESTIONS,
    onAdd: async (tag) => {
      try {
        await Promise.all(ids.map((id) => dbSaleTags.add(branchId, id, tag)));
        salesSelection.clear();
        showToast(t('reg_tag_applied', 'Applied tag to {n} items', { n: ids.length }), 'success');
        closeTagDialog();
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onClose,
  });
}

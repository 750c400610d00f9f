// One tag for every selected sale.
import { t } from '../../shell/ui/index.js';
import { bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbSaleTags } from '../../data/index.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { salesSelection } from './state.js';

export function bulkTagSelectedSales(onClose) {
  const branchId = state.branchId;
  bulkTagDialog({
    selection: salesSelection,
    title: (n) => t('reg_tag_n_sales', 'Tag {n} Sales', { n }),
    suggestions: TAG_SUGGESTIONS,
    addTag: (id, tag) => dbSaleTags.add(branchId, id, tag),
    done: (n) => t('reg_tag_applied', 'Applied tag to {n} items', { n }),
    onClose,
  });
}

// Tags of customers: one customer's tags, or one tag for every selected customer.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbCustomerTags } from '../../data/db-customers.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { customersSelection } from './state.js';

async function tagsOf(customerId) {
  const all = await dbCustomerTags.fetchAll(state.branchId).catch(() => []);
  return all.filter((tg) => String(tg.customer_id) === String(customerId));
}

/** Opens the tag dialog for one customer, or in bulk mode for the selected ones; onClose redraws. */
export async function openCustomerTagModal(customerId, bulk, onClose) {
  const branchId = state.branchId;
  if (bulk) {
    bulkTagDialog({
      selection: customersSelection,
      title: (n) => t('cust_tag_n', 'Tag {n} Customers', { n }),
      suggestions: TAG_SUGGESTIONS,
      addTag: (id, tag) => dbCustomerTags.add(branchId, id, tag),
      done: (n) => t('cust_tagged_n', 'Tagged {n} customers', { n }),
      onClose,
    });
    return;
  }
  const dialog = openTagDialog({
    title: t('cust_manage_tags', 'Customer Tags'),
    tags: await tagsOf(customerId),
    suggestions: TAG_SUGGESTIONS,
    onAdd: async (tag) => {
      try {
        await dbCustomerTags.add(branchId, customerId, tag);
        dialog.setTags(await tagsOf(customerId));
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onRemove: async (row) => {
      try { await dbCustomerTags.delete(row.id); } catch (err) { showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error'); }
      dialog.setTags(await tagsOf(customerId));
    },
    onClose,
  });
}

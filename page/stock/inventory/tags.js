// Tags of branch items: one item's tags (add, remove) or one tag for every
// selected item at once.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';
import { dbInventoryTags } from '../../data/index.js';
import { TAG_SUGGESTIONS } from './rules.js';
import { inventorySelection } from './state.js';

async function tagsOf(itemId) {
  const all = await dbInventoryTags.fetchAll(state.branchId).catch(() => []);
  return all.filter((tg) => String(tg.inventory_id) === String(itemId));
}

/**
 * Opens the tag dialog: for one item (itemId), or in bulk mode for the
 * selected items. `onClose` redraws whatever is on screen.
 */
export async function openInventoryTagModal(itemId, bulk, onClose) {
  const branchId = state.branchId;
  if (bulk) {
    bulkTagDialog({
      selection: inventorySelection,
      title: (n) => t('inv_tag_n_items', 'Tag {n} Items', { n }),
      suggestions: TAG_SUGGESTIONS,
      addTag: (id, tag) => dbInventoryTags.add(branchId, id, tag),
      done: (n) => t('inv_tagged_n', 'Tagged {n} items', { n }),
      onClose,
    });
    return;
  }
  const dialog = openTagDialog({
    title: t('inv_manage_product_tags', 'Manage Product Tags'),
    tags: await tagsOf(itemId),
    suggestions: TAG_SUGGESTIONS,
    onAdd: async (tag) => {
      try {
        await dbInventoryTags.add(branchId, itemId, tag);
        dialog.setTags(await tagsOf(itemId));
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onRemove: async (row) => {
      try {
        await dbInventoryTags.delete(row.id);
      } catch (err) {
        showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error');
      }
      dialog.setTags(await tagsOf(itemId));
    },
    onClose,
  });
}

// Tags of tasks and of notes: one record's tags, or one tag for every
// selected record of the list.
import { t, showToast } from '../../shell/ui/index.js';
import { openTagDialog, bulkTagDialog } from '../../shell/ui/tag-dialog.js';
import { state } from '../../shell/state.js';

/**
 * `kind` gives { repo (fetchAll, add, delete), column, selection,
 * suggestions, bulkTitle(n), singleTitle, done(n) }.
 */
export async function openRecordTags(kind, recordId, bulk, onClose) {
  const branchId = state.branchId;
  if (bulk) {
    bulkTagDialog({
      selection: kind.selection, title: kind.bulkTitle, suggestions: kind.suggestions,
      addTag: (id, tag) => kind.repo.add(branchId, id, tag), done: kind.done, onClose,
    });
    return;
  }
  const tagsOf = async () => (await kind.repo.fetchAll(branchId).catch(() => [])).filter((tg) => String(tg[kind.column]) === String(recordId));
  const dialog = openTagDialog({
    title: kind.singleTitle, tags: await tagsOf(), suggestions: kind.suggestions,
    onAdd: async (tag) => {
      try {
        await kind.repo.add(branchId, recordId, tag);
        dialog.setTags(await tagsOf());
        return true;
      } catch (err) {
        showToast(`${t('inv_tag_error', 'Error adding tag')}: ${err?.message ?? err}`, 'error');
        return false;
      }
    },
    onRemove: async (row) => {
      try { await kind.repo.delete(row.id); } catch (err) { showToast(`${t('inv_error', 'Error')}: ${err?.message ?? err}`, 'error'); }
      dialog.setTags(await tagsOf());
    },
    onClose,
  });
}

// Free tags on a branch's sales (`sale_tags`).
import { supabase } from './client.js';
import { withTimeout, unwrapResult, isMissingId, generateClientUUID } from './repo-helpers.js';
import { announceMutation } from './local-seam.js';

const TABLE = 'sale_tags';
const READ_MS = 3500;

export const dbSaleTags = {
  async fetchAll(branchId) {
    if (isMissingId(branchId)) return [];
    const result = await withTimeout(supabase.from(TABLE).select('*').eq('branch_id', branchId), READ_MS, 'fetchSaleTags');
    return unwrapResult(result, 'fetchSaleTags') ?? [];
  },

  async add(branchId, saleId, tag) {
    const text = String(tag ?? '').trim();
    if (!text) throw new Error('Tag is empty');
    const result = await withTimeout(
      supabase.from(TABLE).insert({ id: generateClientUUID(), branch_id: branchId, sale_id: saleId, tag: text }).select().single(),
      READ_MS, 'addSaleTag');
    const row = unwrapResult(result, 'addSaleTag');
    announceMutation(TABLE, 'INSERT', row);
    return row;
  },

  async delete(id) {
    const result = await withTimeout(supabase.from(TABLE).delete().eq('id', id), READ_MS, 'deleteSaleTag');
    unwrapResult(result, 'deleteSaleTag');
    announceMutation(TABLE, 'DELETE', { id });
  },

  async deleteBySale(saleId) {
    if (isMissingId(saleId)) return;
    const result = await withTimeout(supabase.from(TABLE).delete().eq('sale_id', saleId), READ_MS, 'deleteSaleTags');
    unwrapResult(result, 'deleteSaleTags');
  },
};

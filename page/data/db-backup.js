// The owner's full business archive: the sales, the central catalogue (the
// business's products live in `central_inventory`), customers and expenses.
import { supabase } from './client.js';

const LIMIT = 5000;

async function all(table, ownerId) {
  try {
    const { data, error } = await supabase.from(table).select('*').eq('owner_id', ownerId).limit(LIMIT);
    if (error) throw error;
    return data ?? [];
  } catch (err) {
    console.warn(`[DB] backup read of ${table} failed:`, err?.message ?? err);
    return [];
  }
}

export const dbBackup = {
  async fetchFullBackupData(ownerId) {
    const [sales, products, customers, expenses] = await Promise.all([
      all('sales', ownerId), all('central_inventory', ownerId), all('customers', ownerId), all('expenses', ownerId),
    ]);
    return { sales, products, customers, expenses };
  },
};

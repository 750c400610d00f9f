// A branch manager's requests for a PIN reset (`access_requests`); the owner
// answers them. Creation goes through dbBranches.requestAccess.
import { supabase } from './client.js';

export const dbAccessRequests = {
  async setStatus(id, status) {
    const { error } = await supabase.from('access_requests').update({ status }).eq('id', id);
    if (error) throw error;
  },
};

// The signed-in user's security records: active sessions and the access log.
import { supabase } from './client.js';
import { isMissingId } from './repo-helpers.js';

export const dbSecurity = {
  async fetchActiveSessions(userId) {
    if (isMissingId(userId)) return [];
    const { data, error } = await supabase.from('sys_active_sessions').select('*').eq('user_id', userId)
      .order('last_seen', { ascending: false });
    if (error) throw error;
    return data ?? [];
  },
  async fetchSecurityLogs(userId) {
    if (isMissingId(userId)) return [];
    const { data, error } = await supabase.from('saas_audit_logs').select('*').eq('actor_id', userId)
      .order('created_at', { ascending: false }).limit(20);
    if (error) throw error;
    return data ?? [];
  },
};

// Platform settings (`sys_settings`, one row per key, the value as text or
// JSON) and the operator's scheduled toasts. Readers get plain values; a
// missing row or an unreachable backend reads as null.
import { supabase } from './client.js';

async function readValue(key) {
  try {
    const { data, error } = await supabase.from('sys_settings').select('value').eq('key', key).maybeSingle();
    if (error || !data) return null;
    return data.value ?? null;
  } catch {
    return null;
  }
}

export const dbSettings = {
  /** The value as text without JSON quotes ("true", "false" ...), or null. */
  async get(key) {
    const value = await readValue(key);
    return value === null ? null : String(value).replace(/"/g, '');
  },

  /** The value read as JSON (a stored list or record), or null when absent or unreadable. */
  async getJSON(key) {
    const value = await readValue(key);
    if (value === null || typeof value === 'object') return value;
    try { return JSON.parse(String(value)); } catch { return null; }
  },

  /**
   * True when the backend answers a one-row settings read within the limit
   * (the connection probe's second opinion; any answer without an error counts).
   */
  async ping(limitMs = 3500) {
    let timer = null;
    const limit = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('Probe timeout')), limitMs); });
    try {
      const { error } = await Promise.race([supabase.from('sys_settings').select('key').limit(1), limit]);
      return !error;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  },

  /** The scheduled toast due now with the latest start, or null. */
  async dueScheduledToast(now = new Date().toISOString()) {
    const { data, error } = await supabase.from('sys_scheduled_toasts').select('*')
      .lte('scheduled_at', now)
      .or(`expires_at.is.null,expires_at.gt.${now}`)
      .order('scheduled_at', { ascending: false })
      .limit(1);
    if (error) throw error;
    return data?.[0] ?? null;
  },
};

// The owner's `profiles` row.
import { supabase } from './client.js';
import { isMissingId, unwrapResult } from './repo-helpers.js';

function noProfileId(id) {
  return isMissingId(id) || String(id) === 'sysadmin';
}

async function fetchProfile(id) {
  if (noProfileId(id)) return null;
  try {
    const { data, error } = await supabase.from('profiles').select('*').eq('id', id).maybeSingle();
    if (error) throw error;
    return data ?? null;
  } catch (err) {
    console.warn('[DB] fetchProfile warning:', err?.message ?? err);
    return null;
  }
}

async function update(id, fields, label) {
  const result = await supabase.from('profiles').update(fields).eq('id', id).select().maybeSingle();
  return unwrapResult(result, label);
}

export const dbProfile = {
  get: fetchProfile,
  fetch: fetchProfile,
  async upsert(id, fields) {
    const row = { ...fields, id, updated_at: new Date().toISOString() };
    const result = await supabase.from('profiles').upsert(row, { onConflict: 'id' }).select().single();
    return unwrapResult(result, 'upsertProfile');
  },
  updateTheme(id, theme) {
    return update(id, { theme }, 'updateTheme');
  },
  updateSecurity(id, { pin_expiry_days, session_duration_hrs } = {}) {
    return update(id, { pin_expiry_days, session_duration_hrs, updated_at: new Date().toISOString() }, 'updateSecurity');
  },
  updateLanguage(id, language) {
    return update(id, { preferred_language: language, language, updated_at: new Date().toISOString() }, 'updateLanguage');
  },
};

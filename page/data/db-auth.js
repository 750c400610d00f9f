// Authentication calls of the backend client.
import { supabase } from './client.js';

export const dbAuth = {
  signIn(email, password) {
    return supabase.auth.signInWithPassword({ email, password });
  },
  signOut() {
    return supabase.auth.signOut();
  },
  getSession() {
    return supabase.auth.getSession();
  },
  signUp(email, password, options) {
    return supabase.auth.signUp({ email, password, options });
  },
  /** True only when the backend's operator list holds the signed-in user. */
  async isSysAdmin() {
    try {
      const { data } = await supabase.rpc('is_sys_admin');
      return data === true;
    } catch { return false; }
  },
};

// Registration of a new business, and its first branch and profile.
import { supabase } from '../../data/client.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbProfile } from '../../data/db-profile.js';
import { dbSettings } from '../../data/db-settings.js';
import { toast, showLoader, hideLoader } from '../kit.js';
import { toggleRegistration } from './screen.js';

const $ = (id) => document.getElementById(id);

export async function registrationsAllowed() {
  return (await dbSettings.get('allow_registrations')) !== 'false';
}

/**
 * Creates the first branch and completes the profile of a business
 * registered by this account, once a session exists. With mail
 * confirmation on that is the owner's first sign-in, not the sign-up
 * itself. Marked in the account's metadata so an owner who later removes
 * every branch does not get a new one at each sign-in.
 */
export async function ensureFirstBusinessSetup(user) {
  const meta = user?.user_metadata || {};
  if (!user?.id || !meta.business_name || meta.role === 'branch_manager' || meta.orv_setup_done) return false;
  try {
    if (!(await dbBranches.hasAny(user.id))) {
      await dbBranches.add(user.id, { name: 'Main Branch', location: 'Headquarters', manager: 'Owner', target: 10000 });
    }
    const email = user.email || '';
    await dbProfile.upsert(user.id, {
      full_name: meta.business_name || email.split('@')[0] || 'Owner',
      business_name: meta.business_name,
      mobile_number: meta.phone || '',
      email,
      currency: 'TZS',
    });
    const { error: metaError } = await supabase.auth.updateUser({ data: { orv_setup_done: true } });
    if (metaError) console.warn('[Auth] Could not mark the business as set up:', metaError.message);
    return true;
  } catch (err) {
    toast(`Branch setup failed: ${err?.message ?? err}. Please create branch manually.`, 'error', 6000);
    return false;
  }
}

function clearForm() {
  for (const id of ['regBusinessName', 'regPhone', 'regEmail', 'regPassword']) { const el = $(id); if (el) el.value = ''; }
}

let registering = false;

export async function register() {
  if (registering) return;
  if (!(await registrationsAllowed())) {
    toast('New registrations are currently disabled by the administrator.', 'warning');
    return;
  }
  const business = ($('regBusinessName')?.value || '').trim();
  const code = $('regCountryCode')?.value ?? '';
  const phone = ($('regPhone')?.value || '').trim();
  const email = ($('regEmail')?.value || '').trim();
  const password = $('regPassword')?.value || '';
  if (!business || !phone || !email || !password) { toast('Please fill in all fields', 'warning'); return; }
  if (password.length < 6) { toast('Password must be at least 6 characters', 'warning'); return; }

  registering = true;
  const btn = $('regBtn');
  if (btn) { btn.disabled = true; btn.textContent = 'Creating Account…'; }
  showLoader('Creating Account...');
  try {
    const { data, error } = await supabase.auth.signUp({
      email, password,
      options: { data: { business_name: business, phone: `${code}${phone}` }, emailRedirectTo: `${location.origin}/app/` },
    });
    if (error) { toast(error.message, 'error'); return; }
    const user = data?.user;
    if (user?.id) {
      if (data.session) {
        // Confirmed at once: the session exists, so the business can be set up now.
        const ok = await ensureFirstBusinessSetup(user);
        await supabase.auth.signOut({ scope: 'local' }).catch(() => {});
        if (!ok) return;
      }
      clearForm();
      toast('Registration successful! Please check your email to confirm your account.', 'success', 6000);
      toggleRegistration();
    } else {
      toast('Please check your email to confirm your account.', 'info', 6000);
      toggleRegistration();
    }
  } catch (err) {
    toast(err?.message || 'Registration failed', 'error');
  } finally {
    registering = false;
    hideLoader();
    if (btn) { btn.disabled = false; btn.textContent = 'Create Account'; }
  }
}

// Registration of a new business, and its first branch and profile.
import { supabase } from '../../data/client.js';
import { dbBranches } from '../../data/db-branches.js';
import { dbProfile } from '../../data/db-profile.js';
import { dbSettings } from '../../data/db-settings.js';
import { toast, showLoader, hideLoader, t } from '../kit.js';
import { showFieldError } from '../ui/field-errors.js';
import { setI18nText } from '../ui/language.js';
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
// A new business keeps its books in this currency; its first branch too,
// so one screen never shows the same money as "$0" and "TSh 0".
const BUSINESS_CURRENCY = 'TZS';

export async function ensureFirstBusinessSetup(user) {
  const meta = user?.user_metadata || {};
  if (!user?.id || !meta.business_name || meta.role === 'branch_manager' || meta.orv_setup_done) return false;
  try {
    if (!(await dbBranches.hasAny(user.id))) {
      await dbBranches.add(user.id, { name: 'Main Branch', location: 'Headquarters', manager: 'Owner', target: 10000, currency: BUSINESS_CURRENCY });
    }
    const email = user.email || '';
    await dbProfile.upsert(user.id, {
      full_name: meta.business_name || email.split('@')[0] || 'Owner',
      business_name: meta.business_name,
      mobile_number: meta.phone || '',
      email,
      currency: BUSINESS_CURRENCY,
    });
    const { error: metaError } = await supabase.auth.updateUser({ data: { orv_setup_done: true } });
    if (metaError) console.warn('[Auth] Could not mark the business as set up:', metaError.message);
    return true;
  } catch (err) {
    toast(t('branch_setup_failed', 'Branch setup failed: {reason}. Please create branch manually.', { reason: err?.message ?? err }), 'error', 6000);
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
    toast(t('registrations_disabled', 'New registrations are currently disabled by the administrator.'), 'warning');
    return;
  }
  const business = ($('regBusinessName')?.value || '').trim();
  const code = $('regCountryCode')?.value ?? '';
  const phone = ($('regPhone')?.value || '').trim();
  const email = ($('regEmail')?.value || '').trim();
  const password = $('regPassword')?.value || '';
  if (!business || !phone || !email || !password) {
    const text = t('fill_all_fields', 'Please fill in all fields');
    toast(text, 'warning');
    showFieldError(!business ? 'regBusinessName' : !phone ? 'regPhone' : !email ? 'regEmail' : 'regPassword', text);
    return;
  }
  if (password.length < 6) {
    const text = t('password_min_6', 'Password must be at least 6 characters');
    toast(text, 'warning');
    showFieldError('regPassword', text);
    return;
  }

  registering = true;
  const btn = $('regBtn');
  if (btn) { btn.disabled = true; setI18nText(btn, 'creating_account', 'Creating Account…'); }
  showLoader(t('creating_account_loader', 'Creating Account...'));
  try {
    const { data, error } = await supabase.auth.signUp({
      email, password,
      options: { data: { business_name: business, phone: `${code}${phone}` }, emailRedirectTo: `${location.origin}/app/` },
    });
    if (error) { toast(error.message, 'error'); showFieldError('regEmail', error.message); return; }
    const user = data?.user;
    if (user?.id) {
      if (data.session) {
        // Confirmed at once: the session exists, so the business can be set up now.
        const ok = await ensureFirstBusinessSetup(user);
        await supabase.auth.signOut({ scope: 'local' }).catch(() => {});
        if (!ok) return;
      }
      clearForm();
      toast(t('registration_successful', 'Registration successful! Please check your email to confirm your account.'), 'success', 6000);
      toggleRegistration();
    } else {
      toast(t('check_email_confirm', 'Please check your email to confirm your account.'), 'info', 6000);
      toggleRegistration();
    }
  } catch (err) {
    toast(err?.message || t('registration_failed', 'Registration failed'), 'error');
  } finally {
    registering = false;
    hideLoader();
    if (btn) { btn.disabled = false; setI18nText(btn, 'create_account', 'Create Account'); }
  }
}

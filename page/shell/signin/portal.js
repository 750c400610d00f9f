// The operator portal's unlock. The codes live on the server only: the page
// sends what was typed or tapped and the backend answers yes or no.
import { supabase } from '../../data/client.js';
import { toast, promptDialog, t } from '../kit.js';
import { unlockAdminPortalUI, onLoginTabChosen } from './screen.js';
import { looksLikePortalCode } from './portal-code.js';

export { looksLikePortalCode };

const $ = (id) => document.getElementById(id);
const UNLOCKED = 'System Administrator Portal Unlocked!';

function unlock() {
  unlockAdminPortalUI();
  toast(t('portal_unlocked', UNLOCKED), 'success');
  setTimeout(() => $('adminKeyword')?.focus(), 50);
}

let typingTimer = null;
async function checkTyped() {
  const input = $('ownerEmail');
  const value = (input?.value || '').trim();
  if (!looksLikePortalCode(value)) return;
  try {
    const { data, error } = await supabase.rpc('validate_admin_portal_passcode', { p_code: value });
    if (!error && data === true) {
      input.value = '';
      unlock();
    }
  } catch { /* ignored */ }
}

function onTyping() {
  clearTimeout(typingTimer);
  typingTimer = setTimeout(checkTyped, 300);
}

let taps = 0;
let tapTimer = null;
const firstRow = (data) => (Array.isArray(data) ? data[0] : data) || {};

async function onLogoTap() {
  taps += 1;
  clearTimeout(tapTimer);
  tapTimer = setTimeout(() => { taps = 0; }, 3000);
  const count = taps;
  try {
    const { data, error } = await supabase.rpc('validate_admin_portal_access', { p_taps: count, p_code: null });
    if (error || !firstRow(data).prompt_passcode) return;
    taps = 0;
    const code = await promptDialog(t('system_admin', 'System Admin'), t('enter_operator_passcode', 'Enter System Admin Passcode:'), '');
    const typed = String(code ?? '').trim();
    if (!typed) return;
    const second = await supabase.rpc('validate_admin_portal_access', { p_taps: count, p_code: typed });
    if (!second.error && firstRow(second.data).unlocked === true) unlock();
    else toast(t('invalid_admin_passcode', 'Invalid admin passcode'), 'error');
  } catch { /* ignored */ }
}

/** (Re)attaches the listeners; attaching twice does not double them. */
export function setupAdminPasscodeListener() {
  const input = $('ownerEmail');
  if (input && !input.dataset.portalListener) {
    input.dataset.portalListener = 'true';
    input.addEventListener('input', onTyping);
    input.addEventListener('change', onTyping);
  }
  const logo = $('loginLogo');
  if (logo && !logo.dataset.portalListener) {
    logo.dataset.portalListener = 'true';
    logo.addEventListener('click', onLogoTap);
  }
}

onLoginTabChosen(() => setupAdminPasscodeListener());

// Whether this start is certain to end on the sign-in form, decided from the
// address and this device's storage alone, before any of the application's
// code has loaded. Only then is the form drawn at once; every other start
// (a stored session, a cached session record for the offline start, a
// session or a recovery link in the address, the operator's address) keeps
// the start-up loader until the application has decided, so a signed-in user
// never sees the form flash.
import { AUTH_STORAGE_KEY } from '../../data/storage.js';

// What the backend client takes from an address as a session or its refusal
// (mail confirmation, password recovery, a failed link).
const SESSION_IN_ADDRESS = /(^|[#&?])(access_token|refresh_token|error|error_description|type)=/;

/**
 * store: the persistent store (get, keys); address: { pathname, hash }.
 * True when nobody can be signed in on this start.
 */
export function signInIsCertain(store, address) {
  if (/\/systemadmin/.test(String(address?.pathname ?? ''))) return false;
  if (SESSION_IN_ADDRESS.test(String(address?.hash ?? ''))) return false;
  if (store.get(AUTH_STORAGE_KEY) !== null) return false;
  return !store.keys().some((k) => k && k.startsWith('orv_session_') && k !== 'orv_session_start');
}

// How long a signed-in page may stay without input: the business's session
// length (profiles.session_duration_hrs), 8 hours when unset or below 1.
export const DEFAULT_SESSION_HOURS = 8;

/** The session length in milliseconds: the profile's hours when 1 or more, else 8 hours. */
export function sessionLengthMs(profile) {
  const hours = Number(profile?.session_duration_hrs);
  return (Number.isFinite(hours) && hours >= 1 ? hours : DEFAULT_SESSION_HOURS) * 3600000;
}

/** True when a signed-in session has been without input for at least the session length. */
export function sessionExpired({ role, profile, lastInput, now }) {
  if (!role || role === 'sysadmin') return false;
  if (!Number.isFinite(lastInput)) return false;
  return now - lastInput >= sessionLengthMs(profile);
}

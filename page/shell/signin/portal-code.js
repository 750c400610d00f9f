/** Only short codes reach the server's portal check: never an e-mail address or anything with a dot. */
export function looksLikePortalCode(text) {
  const s = String(text ?? '').trim();
  return s.length >= 3 && !s.includes('@') && !s.includes('.');
}

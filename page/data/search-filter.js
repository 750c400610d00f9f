// A user's search term as a PostgREST filter value. The term goes into the
// `or=(...)` list as one double-quoted value, so the characters that carry
// meaning in the filter syntax (comma, dot, colon, parentheses, quotes) are
// plain text there, and the LIKE wildcards it may contain match literally.

/**
 * The term as a LIKE pattern that matches it literally: `\`, `%` and `_`
 * are escaped. A `*` would become the filter syntax's wildcard whatever we
 * do, so it is sent as `_` (any one character, which includes `*`); the
 * match stays at least as wide as the literal one and never wider than one
 * character per `*`.
 */
function literalLikeText(term) {
  return String(term ?? '').replace(/[\\%_]/g, (ch) => '\\' + ch).replace(/\*/g, '_');
}

/** A value written in double quotes, with `"` and `\` escaped, as the filter grammar reads it. */
export function quotedFilterValue(value) {
  return '"' + String(value ?? '').replace(/[\\"]/g, (ch) => '\\' + ch) + '"';
}

/**
 * The body of an `or` filter: any of `columns` contains `term`, ignoring
 * case. Column names come from our code, never from the user. An empty
 * (or blank) term gives null: no filter.
 */
export function containsAnyFilter(columns, term) {
  const text = String(term ?? '').trim();
  if (!text) return null;
  const value = quotedFilterValue(`*${literalLikeText(text)}*`);
  return columns.map((c) => `${c}.ilike.${value}`).join(',');
}


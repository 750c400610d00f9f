// Which rows of a file an import can take: each row checked by the
// screen's own rule, the bad ones kept with their file line and reason.
import { lineOf } from './csv.js';

/**
 * Checks each row with `validate(row, index)`, which returns { value } or
 * { error }. Valid rows keep their file line beside the value.
 */
export function importPlan(rows, validate) {
  const valid = [];
  const invalid = [];
  (Array.isArray(rows) ? rows : []).forEach((row, index) => {
    const line = lineOf(row) ?? index + 2;
    let verdict;
    try {
      verdict = validate(row, index) ?? {};
    } catch (err) {
      verdict = { error: err?.message ?? String(err) };
    }
    if (verdict.error) invalid.push({ line, reason: verdict.error });
    else if (verdict.value !== undefined) valid.push({ line, value: verdict.value });
  });
  return { valid, invalid };
}

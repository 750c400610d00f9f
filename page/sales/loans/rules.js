// The ledger's vocabulary and arithmetic, as pure functions: the four
// record types, the figures of the page on screen and reading the form.

export const TYPES = [
  ['income', 'opt_other_income', 'Other Income'],
  ['loan_given', 'opt_loan_given', 'Loan Given'],
  ['loan_received', 'opt_loan_received', 'Loan Received'],
  ['repayment', 'opt_repayment_received', 'Repayment Received'],
];
const KNOWN = new Set(TYPES.map(([code]) => code));
export const TAG_SUGGESTIONS = ['Personal', 'Business', 'Urgent', 'Cleared', 'Pending'];

/** A stored type, one outside the four shown as `income`. */
export const typeOf = (row) => (KNOWN.has(row?.type) ? row.type : 'income');
export const isOutgoing = (row) => typeOf(row) === 'loan_given';

/** [language key, default] of a record's type label. */
export function typeLabel(row) {
  const [, key, text] = TYPES.find(([code]) => code === typeOf(row));
  return [key, text];
}

/** The page's figures: received (every type but a loan given) and outgoing (loans given), over the rows shown. */
export function ledgerFigures(rows, totalCount) {
  const list = Array.isArray(rows) ? rows : [];
  const amount = (r) => Number(r?.amount) || 0;
  return {
    received: list.filter((r) => !isOutgoing(r)).reduce((s, r) => s + amount(r), 0),
    outgoing: list.filter(isOutgoing).reduce((s, r) => s + amount(r), 0),
    total: Number(totalCount) || 0,
  };
}

/** The signed amount text: "-" for outgoing, "+" otherwise. */
export const signOf = (row) => (isOutgoing(row) ? '-' : '+');

class FieldError extends Error {
  constructor(message, field) { super(message); this.field = field; }
}

/**
 * The record of the add or edit form; `parseNumber` reads grouped digits.
 * The amount must be a positive number; an empty party is "Unknown".
 * Raises a FieldError naming the field at fault.
 */
export function loanFromForm(values, parseNumber) {
  const text = String(values.amount ?? '').trim();
  const amount = text ? parseNumber(text) : NaN;
  if (!Number.isFinite(amount) || amount <= 0) throw new FieldError('Enter a valid amount', 'amount');
  return {
    type: KNOWN.has(values.type) ? values.type : 'income',
    party: String(values.party ?? '').trim() || 'Unknown',
    amount,
    notes: String(values.notes ?? '').trim(),
  };
}

// The arithmetic and texts of branch expenses, as pure functions: the
// categories, reading the form, the approval request, the import rows and
// the list's figures.

export const CATEGORIES = [
  ['supplies', 'Supplies'], ['utilities', 'Utilities'], ['salary', 'Salary'], ['rent', 'Rent'],
  ['maintenance', 'Maintenance'], ['marketing', 'Marketing'], ['other', 'Other'],
];
const LABELS = Object.fromEntries(CATEGORIES);

export const TAG_SUGGESTIONS = ['Office', 'Bills', 'Stock', 'Travel', 'Repair'];

/** The label of a category code; a code outside the list (an import's) is shown as it is, none as "Other". */
export function categoryLabel(code) {
  const c = String(code ?? '').trim();
  if (!c) return 'Other';
  return LABELS[c] ?? c;
}

/** A typed category of the import: any text, trimmed; empty is "other". */
export function importCategory(text) {
  return String(text ?? '').trim() || 'other';
}

class FieldError extends Error {
  constructor(message, field) { super(message); this.field = field; }
}

/**
 * The expense of the add or edit form. `parseNumber` reads grouped digits
 * ("12,500.50" is 12500.5). Raises a FieldError naming the field at fault.
 */
export function expenseFromForm(values, parseNumber) {
  const description = String(values.description ?? '').trim();
  if (!description) throw new FieldError('Description is required', 'description');
  const text = String(values.amount ?? '').trim();
  const amount = parseNumber(text);
  if (!text || !Number.isFinite(amount) || amount <= 0) throw new FieldError('Enter a valid amount', 'amount');
  const category = LABELS[values.category] ? values.category : 'supplies';
  return { category, description, amount };
}

/** The request a branch without the right to record expenses sends its owner. */
export function expenseRequestRow(record, currency) {
  const money = currency(record.amount);
  return {
    type: 'expenses_add',
    subject: `Expense Approval Request: ${money} (${record.category})`,
    message: `Branch requested approval for expense: ${record.description || record.category}. Category: ${record.category}. Amount: ${money}.`,
    metadata: { ...record },
    priority: 'medium',
    status: 'pending',
  };
}

/**
 * One row of an imported sheet (keyed by the normalised header) as an
 * expense of the branch: { value }, { error } naming what is wrong, or {}
 * for a blank row. The category is any text (empty is "other"); the
 * description is required; an empty amount is 0, anything else must read
 * as a number that is not negative.
 */
export function expenseFromImportRow(row, branchId, parseNumber) {
  const description = String(row?.description ?? '').trim();
  const amountText = String(row?.amount ?? '').trim();
  const categoryText = String(row?.category ?? '').trim();
  if (!description && !amountText && !categoryText) return {};
  if (!description) return { error: 'description is required' };
  const amount = amountText ? parseNumber(amountText) : 0;
  if ((amountText && !/^[\s\d.,-]*\d[\s\d.,]*$/.test(amountText)) || !Number.isFinite(amount) || amount < 0) {
    return { error: `"${amountText}" is not an amount` };
  }
  return { value: { branch_id: branchId, category: importCategory(categoryText), description, amount } };
}

/** The three figures above the list. */
export function expenseFigures(summary, pageRows, totalCount) {
  const rows = Array.isArray(pageRows) ? pageRows : [];
  const pageSum = rows.reduce((s, r) => s + (Number(r?.amount) || 0), 0);
  const held = Number(summary?.total_expenses) || 0;
  return {
    totalSpent: held || pageSum,
    entries: Number(totalCount) || rows.length,
    records: Number(totalCount) || 0,
    peak: rows.reduce((m, r) => Math.max(m, Number(r?.amount) || 0), 0),
  };
}

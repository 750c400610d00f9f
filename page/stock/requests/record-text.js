// Subjects and messages the page writes into a request (a sale or an
// expense waiting for approval, a new stock item) are stored in English,
// the words the owner and the server's records share. On screen they are
// read in the reader's language when their pattern is known; anything a
// user typed, and any text of an unknown pattern, is shown as written.
import { t, getAppLanguage } from '../../shell/ui/language.js';
import { paymentLabel } from '../../sales/register/rules.js';

const SUBJECTS = [
  [/^Sale Approval Request: (.+) \((.*)\)$/, 'req_subj_sale', 'Sale Approval Request: {total} ({customer})', ['total', 'customer']],
  [/^Expense Approval Request: (.+) \((.*)\)$/, 'req_subj_expense', 'Expense Approval Request: {amount} ({category})', ['amount', 'category']],
  [/^New Stock Request: (.+) \(Updated\)$/, 'req_subj_stock_updated', 'New Stock Request: {name} (Updated)', ['name']],
  [/^New Stock Request: (.+)$/, 'req_subj_stock', 'New Stock Request: {name}', ['name']],
];

const MESSAGES = [
  [/^Branch requested approval to record sale of (.*)\. Payment: (.*)\. Total: (.*)\.$/s, 'req_msg_sale', 'Branch requested approval to record sale of {items}. Payment: {payment}. Total: {total}.', ['items', 'payment', 'total']],
  [/^Branch requested approval for expense: (.*)\. Category: (.*)\. Amount: (.*)\.$/s, 'req_msg_expense', 'Branch requested approval for expense: {what}. Category: {category}. Amount: {amount}.', ['what', 'category', 'amount']],
  [/^Requesting to add (\S+) units of (.*?)\.\s?Supplier: (.*)\. Total Cost Basis: (.*?)\s*$/s, 'req_msg_stock', 'Requesting to add {qty} units of {name}. Supplier: {supplier}. Total Cost Basis: {cost}', ['qty', 'name', 'supplier', 'cost']],
];

function translate(text, patterns) {
  const s = String(text ?? '');
  if (!s || getAppLanguage() === 'en') return s;
  for (const [re, key, english, names] of patterns) {
    const m = re.exec(s);
    if (!m) continue;
    const vars = Object.fromEntries(names.map((n, i) => [n, m[i + 1]]));
    if (vars.payment !== undefined) vars.payment = paymentLabel(vars.payment, t);
    return t(key, english, vars);
  }
  return s;
}

/** A request's subject as shown. */
export const shownSubject = (subject) => translate(subject, SUBJECTS);

/** A request's message as shown. */
export const shownMessage = (message) => translate(message, MESSAGES);

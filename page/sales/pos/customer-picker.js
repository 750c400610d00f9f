// The sale form's customer: the names the picker offers (the walk-in name,
// then the branch's customers), and which customer a sale names. A sale on
// credit must name one customer of the branch: the one picked from the list
// (its id kept while the name is unchanged), else the only customer with
// exactly the typed name.
import { WALK_IN } from './draft.js';

const norm = (text) => String(text ?? '').trim().toLowerCase();

/** The picker's entries for the typed text: { name, id } (id null for the walk-in name). */
export function pickerEntries(customers, text) {
  const needle = norm(text);
  const all = [{ name: WALK_IN, id: null }, ...(customers ?? [])
    .map((c) => ({ name: String(c?.name ?? '').trim(), id: c?.id == null ? null : String(c.id) }))
    .filter((c) => c.name)];
  return needle ? all.filter((c) => c.name.toLowerCase().includes(needle)) : all;
}

/** The customer the form names: the picked id when its name still matches, else the one exact name; null otherwise. */
export function namedCustomer(customers, name, pickedId = null) {
  const list = customers ?? [];
  const wanted = norm(name);
  if (!wanted) return null;
  const picked = pickedId ? list.find((c) => String(c?.id) === String(pickedId)) : null;
  if (picked && norm(picked.name) === wanted) return picked;
  const same = list.filter((c) => norm(c?.name) === wanted);
  return same.length === 1 ? same[0] : null;
}

/**
 * The draft as it is sent: a sale on credit carries its customer's id (and
 * name); { error } when it names none. Other sales are left as they are.
 */
export function withCreditCustomer(draft, customers, name, pickedId, message) {
  if (draft?.payment !== 'credit') return { draft };
  const customer = namedCustomer(customers, name, pickedId);
  if (!customer) return { error: message };
  return { draft: { ...draft, customer: String(customer.name).trim(), customer_id: String(customer.id) } };
}

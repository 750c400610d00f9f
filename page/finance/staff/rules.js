// The employee register's rules as pure functions: statuses and counts,
// the payroll estimate, the position titles, the HR actions and what each
// does to the record, and the custom role permissions.

/** The status of an employee; an empty one counts as active. */
export function statusOf(row) {
  return String(row?.status ?? '').trim() || 'active';
}

export const isActive = (row) => statusOf(row) === 'active';

export function staffCounts(rows) {
  const list = Array.isArray(rows) ? rows : [];
  const by = (s) => list.filter((r) => statusOf(r) === s).length;
  return {
    total: list.length, active: by('active'), suspended: by('suspended'),
    laidOff: by('laid_off'), terminated: by('terminated'), offboarded: by('laid_off') + by('terminated'),
  };
}

/** The rows of one status ('all' keeps every row). */
export function filterStaff(rows, status) {
  const list = Array.isArray(rows) ? rows : [];
  return !status || status === 'all' ? list : list.filter((r) => statusOf(r) === status);
}

/** The first letters of the first two words, upper case; "ST" without a name. */
export function initials(name) {
  const words = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return 'ST';
  return words.slice(0, 2).map((w) => w[0]).join('').toUpperCase();
}

/** The monthly payroll estimate: salaries of active employees only (empty status counts as active). */
export function monthlyPayroll(rows) {
  return (Array.isArray(rows) ? rows : []).filter(isActive).reduce((s, r) => s + (Number(r?.salary) || 0), 0);
}

/** A salary typed with grouping commas ("650,000"); empty is `fallback`. */
export function parseSalary(text, fallback = 0) {
  const s = String(text ?? '').replace(/,/g, '').trim();
  if (!s) return fallback;
  const n = Number(s);
  return Number.isFinite(n) && n >= 0 ? n : NaN;
}

const STANDARD_TITLES = [
  'Sales Associate', 'Store Manager', 'Cashier', 'Accountant / Finance Officer',
  'Inventory Specialist', 'Branch Supervisor', 'General Staff',
];
export const OTHER_TITLE = '__other__';

// A title is stored as its English words; the standard ones are shown in
// the reader's language, a typed or custom one as written.
const TITLE_KEYS = {
  'sales associate': 'title_sales_associate', 'store manager': 'title_store_manager', cashier: 'title_cashier',
  'accountant / finance officer': 'title_accountant', 'inventory specialist': 'title_inventory', 'branch supervisor': 'title_supervisor',
  'general staff': 'title_general_staff', staff: 'title_staff', employee: 'title_employee',
};

/** The shown name of a stored position title. */
export function titleName(title, translate) {
  const text = String(title ?? '');
  const key = TITLE_KEYS[text.trim().toLowerCase()];
  return key ? translate(key, text) : text;
}

/**
 * The titles the owner's form offers: the standard ones, then the custom
 * role names, then the employee's current title when it is none of these
 * (compared without regard to case). Each is { value, custom }.
 */
export function positionTitles(customRoleNames = [], current = '') {
  const seen = new Set();
  const out = [];
  const add = (value, custom) => {
    const v = String(value ?? '').trim();
    if (!v || seen.has(v.toLowerCase())) return;
    seen.add(v.toLowerCase());
    out.push({ value: v, custom });
  };
  STANDARD_TITLES.forEach((v) => add(v, false));
  customRoleNames.forEach((v) => add(v, true));
  add(current, false);
  return out;
}

/** "john smith" → "John Smith". */
export function titleCaseName(text) {
  return String(text ?? '').trim().replace(/\s+/g, ' ').toLowerCase().replace(/(^|\s)(\S)/g, (_, s, c) => s + c.toUpperCase());
}

class FieldError extends Error {
  constructor(message, field) { super(message); this.field = field; }
}

/** The record of the owner's add/edit form; raises with the form's message when branch or name is missing. */
export function ownerStaffRecord(values, { ownerId, formatPhone = (p) => p }) {
  const name = titleCaseName(values.name);
  if (!values.branch_id || !name) throw new FieldError('Please select a branch and enter the staff full name.', values.branch_id ? 'name' : 'branch_id');
  const chosen = String(values.role ?? '').trim();
  const role = (chosen === OTHER_TITLE ? String(values.custom_role ?? '').trim() : chosen) || 'Staff';
  const salary = parseSalary(values.salary, 0);
  if (Number.isNaN(salary)) throw new FieldError('Enter a valid salary', 'salary');
  return {
    branch_id: values.branch_id, owner_id: ownerId, name, role, salary,
    status: values.status === 'inactive' ? 'inactive' : 'active',
    phone: formatPhone(String(values.phone ?? '').trim()) || null,
    email: String(values.email ?? '').trim().toLowerCase() || null,
  };
}

export const HR_ACTIONS = [
  ['promotion', 'Promote Employee (Role & Salary Upgrade)'],
  ['demotion', 'Demote Employee (Role Change & Salary Adjustment)'],
  ['salary_reduction', 'Salary Reduction'],
  ['suspension', 'Suspend Employee'],
  ['layoff', 'Layoff Employee'],
  ['termination', 'Terminate Employee'],
  ['reinstate', 'Reinstate Employee (Reactivate)'],
];

/** The HR actions offered for an employee: reinstatement only when not active. */
export function hrActionsFor(row) {
  return HR_ACTIONS.filter(([code]) => code !== 'reinstate' || !isActive(row)).map(([code]) => code);
}

export const needsRole = (action) => action === 'promotion' || action === 'demotion';
export const needsSalary = (action) => needsRole(action) || action === 'salary_reduction';

const NEW_STATUS = { suspension: 'suspended', layoff: 'laid_off', termination: 'terminated' };

/**
 * What an HR action does: the row's new role, salary and status and the one
 * history entry it appends. Raises with the form's messages.
 */
export function applyHrAction(row, input, now = new Date()) {
  const action = String(input.action ?? '');
  const date = String(input.date ?? '').trim();
  const reason = String(input.reason ?? '').trim();
  if (!HR_ACTIONS.some(([c]) => c === action) || !date || !reason) {
    throw new FieldError('Please select an action type, date, and enter reason remarks.', !action ? 'action' : !date ? 'date' : 'reason');
  }
  if (action === 'reinstate' && isActive(row)) throw new FieldError('This employee is already active.', 'action');
  const newTitle = String(input.newRole ?? '').trim();
  if (needsRole(action) && !newTitle) throw new FieldError('Please enter the new job role/title.', 'newRole');
  const oldSalary = Number(row?.salary) || 0;
  let salary = oldSalary;
  if (needsSalary(action)) {
    salary = parseSalary(input.newSalary, oldSalary);
    if (Number.isNaN(salary)) throw new FieldError('Enter a valid salary', 'newSalary');
  }
  const oldRole = row?.role ?? '';
  const role = needsRole(action) ? newTitle : oldRole;
  const status = NEW_STATUS[action] ?? 'active';
  const entry = {
    id: `hr_${now.getTime()}`, action, date,
    old_role: oldRole, new_role: role, old_salary: oldSalary, new_salary: salary,
    old_status: statusOf(row), new_status: status, reason, created_at: now.toISOString(),
  };
  return { role, salary, status, entry };
}

/** The action of a history entry as shown: its first underscore read as a space. */
export const actionLabel = (action) => String(action ?? '').replace('_', ' ');

export const PERMISSIONS = [
  ['can_view_cost_prices', 'View Product Cost Prices & Margins', 'Allows seeing wholesale cost and profit margins on sales & stock tables'],
  ['can_apply_custom_discounts', 'Apply Custom POS Discounts', 'Allows cashiers to grant custom percentage or fixed TZS discounts on checkout'],
  ['can_approve_product_returns', 'Approve Customer Product Returns', 'Allows accepting items back into inventory and issuing cash refunds'],
  ['can_edit_inventory_stock', 'Edit & Adjust Stock Levels', 'Allows manually adjusting stock quantities, batch numbers, and reorder points'],
  ['can_export_financial_reports', 'Export Financial & Tax Reports', 'Allows downloading P&L statements, VAT reports, and CSV audit logs'],
  ['can_manage_suppliers', 'Create & Edit Supplier Contracts', 'Allows adding new suppliers, updating payables, and logging purchase orders'],
];

/** Every catalogue key with true or false, from the set of checked keys. */
export function permissionMap(checked) {
  const on = new Set(checked);
  return Object.fromEntries(PERMISSIONS.map(([key]) => [key, on.has(key)]));
}

export const activePermissions = (permissions) => PERMISSIONS.filter(([key]) => permissions?.[key] === true).length;

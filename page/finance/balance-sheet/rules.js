// The figures, filters and searches of the capital, assets and loans
// registers, as plain functions of the loaded rows.

/** A typed amount with its grouping commas removed; 0 when unreadable. */
export function amountOf(value) {
  const n = Number(String(value ?? '').replace(/,/g, '').trim());
  return Number.isFinite(n) ? n : 0;
}

const lower = (v) => String(v ?? '').toLowerCase();
const matches = (row, columns, text) => {
  const needle = lower(text).trim();
  return !needle || columns.some((c) => lower(row?.[c]).includes(needle));
};

// ---- capital -------------------------------------------------------------------

export const ACCOUNT_TYPES = [
  ['bank', 'Bank Account'], ['mobile_money', 'Mobile Money (M-Pesa / Tigo / Airtel)'], ['cash', 'Cash Till / Drawer'], ['petty_cash', 'Petty Cash'],
];

/** Bank, mobile and cash (every other type) balances and their sum. */
export function capitalTotals(accounts = []) {
  const out = { bank: 0, mobile: 0, cash: 0, available: 0 };
  for (const a of accounts) {
    const b = amountOf(a?.balance);
    if (a?.account_type === 'bank') out.bank += b;
    else if (a?.account_type === 'mobile_money') out.mobile += b;
    else out.cash += b;
  }
  out.available = out.bank + out.mobile + out.cash;
  return out;
}

const accountFilterTest = (filter) => {
  if (filter === 'bank') return (a) => a.account_type === 'bank';
  if (filter === 'mobile_money') return (a) => a.account_type === 'mobile_money';
  if (filter === 'cash') return (a) => a.account_type === 'cash' || a.account_type === 'petty_cash';
  if (String(filter).startsWith('branch_')) return (a) => String(a.branch_id) === String(filter).slice(7);
  return () => true;
};

export function filterAccounts(accounts, filter = 'all', search = '') {
  const test = accountFilterTest(filter);
  return accounts.filter((a) => test(a) && matches(a, ['account_name', 'account_number', 'bank_name'], search));
}

/** The filter buttons with their counts: all, the three kinds, one per branch. */
export function accountFilters(accounts, branches, labels) {
  const count = (f) => accounts.filter(accountFilterTest(f)).length;
  return [
    { value: 'all', label: labels.all, count: accounts.length },
    { value: 'bank', label: labels.bank, count: count('bank') },
    { value: 'mobile_money', label: labels.mobile, count: count('mobile_money') },
    { value: 'cash', label: labels.cash, count: count('cash') },
    ...branches.map((b) => ({ value: `branch_${b.id}`, label: b.name, count: count(`branch_${b.id}`) })),
  ];
}

export const isMoneyIn = (tx) => ['deposit', 'injection', 'inflow'].includes(String(tx?.transaction_type));

// ---- assets --------------------------------------------------------------------

export const ASSET_CATEGORIES = [
  ['machinery', 'Machinery & Equipment'], ['vehicle', 'Vehicles & Transport'], ['it_hardware', 'IT Hardware & Computers'],
  ['furniture', 'Store Fixtures & Furniture'], ['property', 'Real Estate / Property'], ['tools', 'Tools & Utensils'], ['other', 'Other Assets'],
];
export const MAINTENANCE_TYPES = [
  ['routine_service', 'Routine Servicing / Inspection'], ['emergency_breakdown', 'Emergency Breakdown Repair'],
  ['part_replacement', 'Spare Part Replacement'], ['upgrade', 'Equipment Upgrade'],
];

export function assetFigures(assets = [], logs = []) {
  return {
    valuation: assets.reduce((s, a) => s + amountOf(a.purchase_cost), 0),
    bookValue: assets.reduce((s, a) => s + amountOf(a.current_book_value ?? a.purchase_cost), 0),
    maintenance: logs.reduce((s, l) => s + amountOf(l.cost), 0),
    active: assets.filter((a) => a.status === 'active').length,
    repair: assets.filter((a) => a.status === 'under_maintenance').length,
  };
}

const assetFilterTest = (filter) => {
  if (filter === 'active' || filter === 'under_maintenance') return (a) => a.status === filter;
  if (['machinery', 'vehicle', 'it_hardware'].includes(filter)) return (a) => a.category === filter;
  if (String(filter).startsWith('branch_')) return (a) => String(a.branch_id) === String(filter).slice(7);
  return () => true;
};

export function filterAssets(assets, filter = 'all', search = '') {
  const test = assetFilterTest(filter);
  return assets.filter((a) => test(a) && matches(a, ['asset_name', 'category', 'serial_number'], search));
}

export function assetFilters(assets, labels) {
  return ['all', 'active', 'under_maintenance', 'machinery', 'vehicle', 'it_hardware']
    .map((value) => ({ value, label: labels[value], count: assets.filter(assetFilterTest(value)).length }));
}

// ---- loans ---------------------------------------------------------------------

export const LOAN_TYPES = [
  ['bank_loan', 'Commercial Bank Loan'], ['supplier_credit', 'Supplier Credit Terms'], ['owner_loan', 'Director / Owner Loan'],
  ['equipment_financing', 'Equipment Financing'], ['microfinance', 'Microfinance'], ['other', 'Other Liabilities'],
];

export function loanFigures(loans = [], repayments = []) {
  return {
    principal: loans.reduce((s, l) => s + amountOf(l.principal_amount), 0),
    outstanding: loans.reduce((s, l) => s + amountOf(l.remaining_balance), 0),
    repaid: repayments.reduce((s, r) => s + amountOf(r.amount_paid), 0),
    active: loans.filter((l) => l.status === 'active').length,
  };
}

const loanFilterTest = (filter) => {
  if (filter === 'active' || filter === 'fully_paid') return (l) => l.status === filter;
  if (filter === 'bank_loan' || filter === 'supplier_credit' || filter === 'owner_loan') return (l) => l.loan_type === filter;
  return () => true;
};

export function filterLoans(loans, filter = 'all', search = '') {
  const test = loanFilterTest(filter);
  return loans.filter((l) => test(l) && matches(l, ['lender_name', 'loan_type', 'account_number'], search));
}

export function loanFilters(loans, labels) {
  return ['all', 'active', 'fully_paid', 'bank_loan', 'supplier_credit', 'owner_loan']
    .map((value) => ({ value, label: labels[value], count: loans.filter(loanFilterTest(value)).length }));
}

/** "<method> • <receipt or ->", or just the receipt (or "-"). */
export function methodReceipt(r) {
  const receipt = r?.receipt_no || '-';
  return r?.payment_method ? `${r.payment_method} • ${receipt}` : receipt;
}

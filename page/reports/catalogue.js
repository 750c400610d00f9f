// The report types the engine makes, in the order the download page lists
// them, and the title band each one prints. Two older ids (`sales`,
// `stock_inventory`) are still accepted by the PDF writer and mean the same
// as their current names.

export const AVAILABLE_REPORT_TYPES = [
  { id: 'sales_invoices', name: 'Sales Report', category: 'sales', badge: 'Sales', description: 'Audited log of sales transactions, customer details, products sold, unit pricing, and revenue totals.' },
  { id: 'expenses', name: 'Expenses Report', category: 'finance', badge: 'Expenses', description: 'Detailed audit of operational expenses, category allocations, vendor costs, and disbursements.' },
  { id: 'inventory', name: 'Current Stock Inventory & Valuations', category: 'inventory', badge: 'Inventory', description: 'Active branch inventory catalog, on-hand unit quantities, reorder thresholds, unit prices, and total asset valuation.' },
  { id: 'loans', name: 'Loans, Borrowings & Credit Liabilities', category: 'finance', badge: 'Liabilities', description: 'Comprehensive log of issued loans, repayments, outstanding receivables/payables, and counterparty balances.' },
  { id: 'financial_pl', name: 'Executive Financial & P&L Statement', category: 'finance', badge: 'Finance', description: 'Comprehensive Profit & Loss, gross revenue, operational expenses, profit margins, and payment method collections.' },
  { id: 'branch_performance', name: 'Branch Operations & Manager Scorecard', category: 'operations', badge: 'Operations', description: 'Branch founding/opened dates, operating ages, manager sales volume, transaction counts, average ticket sizes, and task execution.' },
  { id: 'stock_flow', name: 'Dedicated Stock Lifecycle & Flow Ledger', category: 'inventory', badge: 'Supply Chain', description: 'Traceable supply chain flow: Central warehouse purchases, dispatches to branches, consumption, and current balances.' },
  { id: 'stock_purchases', name: 'Central Purchases & Supplier Restocks', category: 'inventory', badge: 'Procurement', description: 'Chronological record of stock bought into main store warehouse with supplier names, costs, quantities, and dates.' },
  { id: 'stock_dispatches', name: 'Branch Dispatches & Transfer Flow', category: 'inventory', badge: 'Logistics', description: 'Detailed logistics log of stock dispatched from Main Store to branches with retail values and dispatch timestamps.' },
  { id: 'best_sellers', name: 'Top Performing Products Ledger', category: 'inventory', badge: 'Catalog', description: 'Ranked best sellers by sales revenue and unit volume versus slower-moving items across branches.' },
  { id: 'returns_refunds', name: 'Product Returns & Refund Ledger', category: 'sales', badge: 'Audits', description: 'Complete breakdown of returned goods, refund amounts, reasons, item conditions, and branch return rates.' },
  { id: 'staff_productivity', name: 'Staff Attendance & Cashier Productivity', category: 'staff', badge: 'Human Resources', description: 'Shifts logged, operating hours, transaction counts, and gross sales revenue processed per cashier and staff member.' },
  { id: 'consolidated_full', name: 'Master Consolidated Business Audit Dossier', category: 'executive', badge: 'Executive Master', description: 'Exhaustive multi-page enterprise audit document binding financial P&L, branch scorecards, stock flow, sales, and staff.' },
];

const ALIASES = { sales: 'sales_invoices', stock_inventory: 'inventory' };

/** The catalogue id an id stands for (`sales` → `sales_invoices`); unknown ids are kept as given. */
export function canonicalReportId(id) {
  const key = String(id ?? '');
  return ALIASES[key] ?? key;
}

const TITLES = {
  sales_invoices: ['Sales Report', 'Chronological ledger of retail transactions, customer invoices, payment channels, and settlement totals.'],
  expenses: ['Expenses Report', 'Comprehensive audit of operational expenses, category allocations, vendor costs, and disbursements.'],
  inventory: ['Current Stock Inventory & Asset Valuation Ledger', 'Active inventory catalog, on-hand unit quantities, reorder thresholds, unit prices, and total asset valuation.'],
  stock_flow: ['Stock Lifecycle, Traceability & Supply Flow Ledger', 'End-to-end supply chain audit: Supplier restocks, warehouse inventory, branch transfers, and customer sales.'],
  stock_purchases: ['Central Main Store Purchases & Restocks Ledger', 'Chronological record of supplier purchases, inventory restock batches, cost prices, and procurement totals.'],
  stock_dispatches: ['Branch Dispatches & Transfer Flow Ledger', 'Audited log of stock dispatches transferred from Main Store warehouse to destination branch locations.'],
  best_sellers: ['Top Performing Stock Catalogs & Best Sellers', 'Ranked product catalog performance by sales revenue generation, unit turnover volume, and gross margins.'],
  loans: ['Loans, Borrowings & Credit Liabilities Ledger', 'Comprehensive log of issued loans, repayments, outstanding debt balances, and counterparty records.'],
  returns_refunds: ['Product Returns, Refunds & Condition Audit Log', 'Detailed audit of customer item returns, refund amounts disbursed, return reasons, and restocked units.'],
  staff_productivity: ['Staff Attendance, Shifts & Productivity Report', 'Sales personnel performance, cashier checkout volumes, shift attendance, and average ticket contribution.'],
  branch_performance: ['Branch Operations & Performance Scorecard', 'Branch operational metrics, manager sales volume, transaction throughput, and task completion rates.'],
  financial_pl: ['Executive Financial & P&L Statement', 'Comprehensive Profit & Loss, branch-by-branch financial performance, gross revenue, operating costs, and margins.'],
  consolidated_full: ['Consolidated Master Business Audit Dossier', 'Complete enterprise operational, financial, inventory, and management performance audit dossier.'],
};

/** { title, subtitle } printed in the header band of a report id. */
export function reportTitle(id) {
  const pair = TITLES[canonicalReportId(id)] ?? ['Business Performance Report', 'Official business operational audit report'];
  return { title: pair[0], subtitle: pair[1] };
}

// The complete business archive: one PDF of the whole business (branches,
// stock, recent sales, customers, staff, expenses) for the owner to keep or
// hand to a bank. It reads the same tables the rest of the system writes:
// branch stock from `inventory`, sale totals from `amount`, what customers
// owe from `credit_balance`.
import { state } from '../shell/state.js';
import { saveFile } from '../shell/ui/save-file.js';
import { ensurePdfLibraries } from './libs.js';
import { normalizeReportText, num } from './text.js';
import { localDateString } from '../shell/ui/format.js';

const ACCENT = [79, 70, 229];

async function quietly(read) {
  try {
    return (await read()) ?? [];
  } catch (err) {
    console.warn('[Archive] read failed:', err?.message ?? err);
    return [];
  }
}

/** The archive's rows of an owner, each list empty when its read fails. */
async function readArchiveRows(ownerId) {
  const { dbReports } = await import('../data/index.js');
  const [profile, branches, inventory, customers, suppliers, staff, sales, expenses] = await Promise.all([
    dbReports.profile(ownerId).catch(() => null),
    quietly(() => dbReports.ownerRows('branches', ownerId, { ascending: true })),
    quietly(() => dbReports.ownerRows('inventory', ownerId, { order: 'name', ascending: true })),
    quietly(() => dbReports.ownerRows('customers', ownerId, { order: 'name', ascending: true })),
    quietly(() => dbReports.ownerRows('suppliers', ownerId, { order: 'name', ascending: true })),
    quietly(() => dbReports.ownerRows('staff', ownerId, { ascending: true })),
    quietly(() => dbReports.ownerRows('sales', ownerId, { limit: 2000 })),
    quietly(() => dbReports.ownerRows('expenses', ownerId, { limit: 1000 })),
  ]);
  return { profile, branches, inventory, customers, suppliers, staff, sales, expenses };
}

const unitPrice = (i) => num(i.selling_price || i.retail_price || i.price);

/** The archive's headline figures. */
export function archiveTotals(rows) {
  const units = rows.inventory.reduce((s, i) => s + num(i.quantity), 0);
  return {
    branches: rows.branches.length,
    sales: rows.sales.length,
    staff: rows.staff.length,
    products: rows.inventory.length,
    units,
    inventoryValue: rows.inventory.reduce((s, i) => s + num(i.quantity) * unitPrice(i), 0),
    revenue: rows.sales.reduce((s, r) => s + num(r.amount), 0),
    expenses: rows.expenses.reduce((s, r) => s + num(r.amount), 0),
  };
}

/** Writes the archive into a new document and returns it. */
function buildArchivePdf({ jsPDF, autoTable }, rows, { businessName = '', ownerEmail = '', now = new Date() } = {}) {
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
  const W = doc.internal.pageSize.getWidth();
  const H = doc.internal.pageSize.getHeight();
  const text = (v) => normalizeReportText(v);
  const code = String(rows.profile?.currency || 'TZS').toUpperCase();
  const money = (v) => `${num(v).toLocaleString()} ${code}`;
  const branchName = new Map(rows.branches.map((b) => [String(b.id), b.name]));
  const totals = archiveTotals(rows);
  const name = businessName || rows.profile?.company_name || rows.profile?.business_name || 'Business Profile';

  doc.setFillColor(...ACCENT);
  doc.rect(0, 0, W, 5, 'F');
  doc.setFont('helvetica', 'bold');
  doc.setFontSize(17);
  doc.setTextColor(30, 41, 59);
  doc.text(doc.splitTextToSize(text(name.toUpperCase()), W - 28), 14, 16);
  doc.setFontSize(10.5);
  doc.setTextColor(...ACCENT);
  doc.text('COMPREHENSIVE BUSINESS DATA & ACTIVITY REPORT', 14, 23);
  doc.setFont('helvetica', 'normal');
  doc.setFontSize(8);
  doc.setTextColor(100, 116, 139);
  const generated = now.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  doc.text(text(`Generated: ${generated}  |  Owner: ${ownerEmail || 'Owner'}  |  Phone: ${rows.profile?.phone || 'N/A'}  |  Currency: ${code}`), 14, 29);
  doc.setDrawColor(226, 232, 240);
  doc.setLineWidth(0.3);
  doc.line(14, 32, W - 14, 32);
  let y = 40;

  const heading = (title, keepClear) => {
    if (keepClear && y > H - 20 - keepClear) {
      doc.addPage();
      y = 16;
    }
    doc.setFont('helvetica', 'bold');
    doc.setFontSize(11);
    doc.setTextColor(30, 41, 59);
    doc.text(title, 14, y);
    y += 3;
  };
  const table = (head, body, empty, columnStyles = {}) => {
    autoTable(doc, {
      startY: y, head: [head],
      body: body.length ? body.map((r) => r.map(text)) : [[{ content: empty, colSpan: head.length, styles: { halign: 'center' } }]],
      margin: { left: 14, right: 14, top: 16, bottom: 20 },
      theme: 'grid',
      styles: { font: 'helvetica', fontSize: 7.5, cellPadding: 2, lineWidth: 0.2, lineColor: [226, 232, 240], textColor: [30, 41, 59], overflow: 'linebreak' },
      headStyles: { fillColor: ACCENT, textColor: [255, 255, 255], fontStyle: 'bold', fontSize: 8 },
      alternateRowStyles: { fillColor: [248, 250, 252] },
      columnStyles,
    });
    y = doc.lastAutoTable.finalY + 10;
  };
  const R = { halign: 'right' };

  heading('1. Executive Business Summary');
  table(['Figure', 'Value', 'Figure', 'Value'], [
    ['Total Branch Locations', `${totals.branches} Branches`, 'Total Recorded Sales', `${totals.sales} Transactions`],
    ['Total Active Staff', `${totals.staff} Members`, 'Total Sales Revenue', money(totals.revenue)],
    ['Total Catalog Items', `${totals.products} Products`, 'Total Recorded Expenses', money(totals.expenses)],
    ['Total Stock Quantity', `${num(totals.units).toLocaleString()} Units`, 'Total Inventory Valuation', money(totals.inventoryValue)],
  ], '', { 1: { fontStyle: 'bold' }, 3: { fontStyle: 'bold' } });

  heading('2. Branch Locations & Outlets', 30);
  table(['Branch Name', 'Location / Address', 'Contact Phone', 'Status'],
    rows.branches.length
      ? rows.branches.map((b) => [b.name, b.location || b.address || '—', b.phone || '—', b.is_active === false ? 'Inactive' : 'Active'])
      : [['Main Branch', 'Primary Location', rows.profile?.phone || '—', 'Active']], '');

  heading('3. Product Catalog & Inventory Valuation', 35);
  table(['Product Name', 'Category', 'Branch', 'In Stock', 'Unit Price', 'Total Value'],
    rows.inventory.slice(0, 100).map((i) => [i.name, i.category || 'General', branchName.get(String(i.branch_id)) || 'All Branches',
      num(i.quantity).toLocaleString(), money(unitPrice(i)), money(num(i.quantity) * unitPrice(i))]),
    'No inventory records found', { 3: { halign: 'center' }, 4: R, 5: R });

  heading('4. Sales Records & Revenue Overview (Recent Activity)', 35);
  table(['Receipt / ID', 'Date', 'Branch', 'Customer', 'Payment Method', 'Total Amount'],
    rows.sales.slice(0, 60).map((s, i) => [s.receipt_number || s.receipt_no || s.invoice_number || `TXN-${rows.sales.length - i}`,
      new Date(s.created_at).toLocaleDateString(), branchName.get(String(s.branch_id)) || 'Main Branch', s.customer_name || s.customer || 'Walk-in Customer',
      String(s.payment_method || s.payment || 'Cash').toUpperCase(), money(s.amount)]),
    'No sales records found', { 5: R });

  heading('5. Customer Directory', 30);
  table(['Customer Name', 'Phone Number', 'Email Address', 'Outstanding Balance'],
    rows.customers.slice(0, 50).map((c) => [c.name, c.phone || '—', c.email || '—', money(c.credit_balance ?? c.outstanding_balance ?? c.debt)]),
    'No customer records registered', { 3: R });

  heading('6. Staff Members & Personnel', 30);
  table(['Staff Name', 'Role / Position', 'Assigned Branch', 'Phone', 'Status'],
    rows.staff.length
      ? rows.staff.map((s) => [s.full_name || s.name || 'Staff', String(s.role || 'Staff').toUpperCase(), branchName.get(String(s.branch_id)) || 'All Branches',
        s.phone || '—', s.status || 'active'])
      : [[rows.profile?.full_name || name, 'OWNER / ADMIN', 'All Branches', rows.profile?.phone || '—', 'active']], '');

  heading('7. Recorded Business Expenses', 30);
  table(['Date', 'Category', 'Branch', 'Description / Note', 'Amount'],
    rows.expenses.slice(0, 50).map((e) => [new Date(e.created_at).toLocaleDateString(), e.category || 'General Expense',
      branchName.get(String(e.branch_id)) || 'Main Branch', e.description || e.notes || '—', money(e.amount)]),
    'No recorded expenses found', { 4: R });

  const pages = doc.getNumberOfPages();
  for (let i = 1; i <= pages; i += 1) {
    doc.setPage(i);
    doc.setDrawColor(226, 232, 240);
    doc.line(14, H - 9, W - 14, H - 9);
    doc.setFont('helvetica', 'normal');
    doc.setFontSize(7.5);
    doc.setTextColor(100, 116, 139);
    doc.text('Orvanta Enterprise Cloud  |  Confidential Business Summary Report', 14, H - 5);
    doc.text(`Page ${i} of ${pages}`, W - 14, H - 5, { align: 'right' });
  }
  return doc;
}

/** The archive's file name: the business name made safe for a file system, and today's date. */
export const archiveFileName = (name, now = new Date()) =>
  `${String(name || 'Business').replace(/[^A-Za-z0-9_-]/g, '_')}_Complete_Business_Report_${localDateString(now)}.pdf`;

/** Reads, writes and saves the archive; returns its file name. */
export async function makeBusinessArchive(ownerId = state.ownerId) {
  const libs = await ensurePdfLibraries();
  const rows = await readArchiveRows(ownerId);
  const businessName = (state.enterpriseName !== 'ORV Enterprise' && state.enterpriseName) || rows.profile?.company_name || rows.profile?.business_name || 'Business Profile';
  const doc = buildArchivePdf(libs, rows, { businessName, ownerEmail: state.currentUser?.email || state.profile?.email || '' });
  const name = archiveFileName(businessName);
  saveFile(doc.output('blob'), name);
  return name;
}

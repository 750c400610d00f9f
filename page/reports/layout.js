// The report PDF: A4 portrait in millimetres, a header band with the
// business and the report's title, the timeframe box, four figure cards,
// the manager's notes, then the report's sections as ruled tables, and a
// "Page i of n" footer on every page.
import { reportTitle } from './catalogue.js';
import { reportCards, reportSections } from './sections.js';
import { isOneBranch } from './compute.js';
import { normalizeReportText, reportDate, operatingAge } from './text.js';

const INK = [30, 41, 59];
const SLATE = [71, 91, 110];
const GREY_BLUE = [100, 116, 139];
const MUTED = [148, 163, 184];
const RULE = [226, 232, 240];
const BAND = [248, 250, 252];

function hexColour(value) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(value ?? '').trim());
  if (!m) return null;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** { heading, accent } colours: the business's brand colour when it may use one. */
function reportColours(profile) {
  const own = profile?.custom_branding_enabled || profile?.role === 'sysadmin' ? hexColour(profile?.brand_color) : null;
  const brand = own ?? hexColour(profile?.invoice_settings?.brand_color);
  return { heading: brand ?? [71, 91, 110], accent: brand ?? [79, 70, 229] };
}

const cutSubtitle = (text) => (text.length > 70 ? `${text.slice(0, 68)}...` : text);

function headerLines(d, profile) {
  const b = d.selectedBranch ?? (d.scope === 'branch' ? d.branches[0] : null);
  const dash = (v) => v || '—';
  if (b) {
    return [
      `TIN: ${dash(b.branch_tin || profile?.tax_id)}  |  Reg BL: ${dash(b.branch_reg_no)}`,
      `${b.location || b.address || 'Headquarters'}  |  ${dash(b.phone || profile?.phone)}`,
      dash(b.email || profile?.email),
    ];
  }
  return [
    `TIN: ${dash(profile?.tax_id)}  |  Reg BL: ${dash(profile?.business_reg_no)}`,
    `Enterprise Multi-Branch Operations  |  ${dash(profile?.phone)}`,
    dash(profile?.email),
  ];
}

/**
 * Writes a report into a new document and returns it. `libs` are the PDF
 * writer and its table plug-in; `fontOk` says Inter is registered.
 */
export function buildReportPdf(libs, reportId, d, { profile = null, businessName = '', fontOk = false, now = new Date(), doc: given } = {}) {
  const { jsPDF, autoTable } = libs;
  const doc = given ?? new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
  const font = fontOk ? 'Inter' : 'helvetica';
  // Without Inter the standard font lacks curly quotes, odd spaces and the like.
  const text = (v) => (fontOk ? String(v ?? '') : normalizeReportText(v));
  const W = doc.internal.pageSize.getWidth();
  const H = doc.internal.pageSize.getHeight();
  const colours = reportColours(profile);
  const one = isOneBranch(d);
  const branch = d.selectedBranch ?? (d.scope === 'branch' ? d.branches[0] ?? null : null);

  // Header band.
  doc.setFillColor(...BAND);
  doc.rect(0, 0, W, 42, 'F');
  doc.setDrawColor(...RULE);
  doc.setLineWidth(0.4);
  doc.line(0, 42, W, 42);
  const right = headerLines(d, profile);
  right.push(`Generated: ${now.toLocaleString('en-GB')}`);
  doc.setFont(font, 'normal');
  doc.setFontSize(7.5);
  const rightWidth = Math.max(...right.map((l) => doc.getTextWidth(text(l))));
  // The name is printed whole: a long one is set smaller to fit beside the details.
  const name = text((businessName || profile?.company_name || 'ORV Enterprise').toUpperCase());
  doc.setFont(font, 'bold');
  let size = 14.5;
  doc.setFontSize(size);
  while (size > 7 && doc.getTextWidth(name) > W - 28 - rightWidth - 6) {
    size -= 0.5;
    doc.setFontSize(size);
  }
  doc.setTextColor(...INK);
  doc.text(name, 14, 13);
  const { title, subtitle } = reportTitle(reportId);
  doc.setFontSize(10);
  doc.setTextColor(...SLATE);
  doc.text(text(title.toUpperCase()), 14, 20);
  doc.setFont(font, 'normal');
  doc.setFontSize(7);
  doc.setTextColor(...GREY_BLUE);
  doc.text(text(cutSubtitle(subtitle)), 14, 26);
  doc.setFont(font, 'bold');
  doc.setFontSize(8);
  doc.setTextColor(...colours.accent);
  doc.text(text(one && branch ? `BRANCH: ${String(branch.name ?? '').toUpperCase()}` : `CONSOLIDATED AUDIT (${d.branches.length} BRANCHES)`), 14, 34);
  doc.setFont(font, 'normal');
  doc.setFontSize(7.5);
  doc.setTextColor(...GREY_BLUE);
  right.forEach((line, i) => doc.text(text(line), W - 14, 12 + i * 6, { align: 'right' }));

  // Timeframe box.
  doc.setFillColor(255, 255, 255);
  doc.setDrawColor(...RULE);
  doc.setLineWidth(0.3);
  doc.roundedRect(14, 46, W - 28, 11, 2, 2, 'FD');
  const startText = reportDate(String(d.startDate || '').slice(0, 10) || now);
  const endText = reportDate(String(d.endDate || '').slice(0, 10) || now);
  doc.setTextColor(...SLATE);
  doc.text(startText === endText ? `Report Date: ${startText} (Daily Report)` : `Report Timeframe: ${startText} to ${endText}`, 18, 53);
  doc.text(one && branch?.created_at
    ? `Branch Opened: ${reportDate(branch.created_at)} (${operatingAge(branch.created_at, now)})`
    : `Total Active Branches: ${d.branches.length}`, W - 18, 53, { align: 'right' });

  // Figure cards.
  const cardW = (W - 28 - 9) / 4;
  reportCards(reportId, d).forEach((c, i) => {
    const x = 14 + i * (cardW + 3);
    doc.setFillColor(255, 255, 255);
    doc.setDrawColor(...RULE);
    doc.roundedRect(x, 62, cardW, 16, 2, 2, 'FD');
    doc.setFont(font, 'bold');
    doc.setFontSize(6.5);
    doc.setTextColor(...GREY_BLUE);
    doc.text(text(c.label), x + 3, 66.5);
    doc.setFontSize(9.5);
    doc.setTextColor(...INK);
    doc.text(text(c.value), x + 3, 72);
    doc.setFont(font, 'normal');
    doc.setFontSize(6.5);
    doc.setTextColor(...MUTED);
    doc.text(text(c.sub), x + 3, 76);
  });
  let y = 84;

  // Manager notes.
  const notes = String(d.managerNotes ?? '').trim();
  if (notes) {
    doc.setFontSize(7.5);
    doc.setFont(font, fontOk ? 'normal' : 'italic');
    const lines = doc.splitTextToSize(text(notes), W - 28 - 8);
    const height = Math.max(13, 7 + 3.6 * lines.length);
    doc.setFillColor(...BAND);
    doc.setDrawColor(203, 213, 225);
    doc.roundedRect(14, y, W - 28, height, 2, 2, 'FD');
    doc.setFont(font, 'bold');
    doc.setTextColor(79, 70, 229);
    doc.text('BRANCH MANAGER NOTES & DAILY REMARKS:', 18, y + 5);
    doc.setFont(font, fontOk ? 'normal' : 'italic');
    doc.setTextColor(51, 65, 85);
    doc.text(lines, 18, y + 9);
    y += height + 6;
  }

  // Sections.
  for (const section of reportSections(reportId, d)) {
    if (section.newPage || (section.breakIfLess && H - y < section.breakIfLess)) {
      doc.addPage();
      y = 20;
    }
    doc.setFont(font, 'bold');
    doc.setFontSize(10);
    doc.setTextColor(...INK);
    doc.text(text(section.title), 14, y);
    // Tables whose columns add up to more than the page holds are narrowed
    // evenly, so the last column never runs past the right margin.
    const fit = Math.min(1, (W - 28) / section.columns.reduce((s, c) => s + c.width, 0));
    const columnStyles = {};
    section.columns.forEach((c, i) => {
      columnStyles[i] = { cellWidth: c.width * fit, halign: { L: 'left', C: 'center', R: 'right' }[c.align], fontStyle: c.bold ? 'bold' : 'normal' };
    });
    const body = section.rows.length
      ? section.rows.map((r) => r.map(text))
      : [[{ content: section.empty ?? '', colSpan: section.columns.length, styles: { halign: 'center', fontStyle: 'normal' } }]];
    if (section.rows.length && section.total) {
      body.push(section.total.map((v) => ({ content: text(v), styles: { fontStyle: 'bold', fillColor: [241, 245, 249] } })));
    }
    autoTable(doc, {
      startY: y + 3,
      head: [section.columns.map((c) => text(c.head))],
      body,
      margin: { left: 14, right: 14, top: 20, bottom: 18 },
      theme: 'grid',
      styles: { font, fontSize: 7.5, cellPadding: 2.5, lineWidth: 0.2, lineColor: RULE, textColor: INK, valign: 'top', overflow: 'linebreak' },
      headStyles: { fillColor: colours.heading, textColor: [255, 255, 255], fontStyle: 'bold', lineWidth: 0.3, lineColor: [203, 213, 225] },
      bodyStyles: { fillColor: [255, 255, 255] },
      alternateRowStyles: { fillColor: BAND },
      columnStyles,
    });
    y = doc.lastAutoTable.finalY + 8;
  }

  // Footer on every page.
  const pages = doc.getNumberOfPages();
  for (let i = 1; i <= pages; i += 1) {
    doc.setPage(i);
    doc.setDrawColor(...RULE);
    doc.setLineWidth(0.3);
    doc.line(14, H - 12, W - 14, H - 12);
    doc.setFont(font, 'normal');
    doc.setFontSize(7);
    doc.setTextColor(...MUTED);
    doc.text('ORV Enterprise Multi-Tenant System  |  Confidential Business Audit', 14, H - 7);
    doc.text(`Page ${i} of ${pages}`, W - 14, H - 7, { align: 'right' });
  }
  return doc;
}

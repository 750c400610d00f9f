// What a quotation or document prints and sends with the session's
// business, branch and invoice settings: the PDF (the bundled writer, its
// table plug-in and Inter) and the WhatsApp message. The business address,
// contacts, tax number and payment settings are read from the branch, else
// the owner's profile, as far as they are filled in.
import { state } from '../../shell/state.js';
import { fmt, showToast, t } from '../../shell/ui/index.js';
import { saveFile } from '../../shell/ui/save-file.js';
import { ensurePdfLibraries, ensureInterFont } from '../../reports/libs.js';
import { dbQuotations } from '../../data/db-quotations.js';
import { dbDocuments } from '../../data/db-documents.js';
import { drawQuotation, drawDocument } from './pdf-layout.js';
import { whatsappMessage, whatsappAddress, printableLogo } from './rules.js';

const filled = (...values) => values.find((v) => String(v ?? '').trim() !== '') ?? '';

/** The branch a document belongs to: the session's branch, else the owner's branch of that id. */
function branchOf(branchId) {
  if (state.branchProfile && (!branchId || String(state.branchProfile.id) === String(branchId))) return state.branchProfile;
  return (state.branches ?? []).find((b) => String(b?.id) === String(branchId)) ?? {};
}

export function businessName() {
  const name = state.enterpriseName && state.enterpriseName !== 'ORV Enterprise' ? state.enterpriseName : '';
  return filled(name, state.profile?.business_name, 'ORV Enterprise');
}

/** The invoice settings of the branch, else of the owner's profile. */
export function invoiceSettings(branchId) {
  const own = branchOf(branchId)?.invoice_settings;
  if (own && typeof own === 'object' && Object.keys(own).length) return own;
  return state.profile?.invoice_settings ?? {};
}

const day = (v) => (v ? new Date(String(v).length === 10 ? `${v}T00:00:00` : v).toLocaleDateString() : '');

async function newPdf() {
  const libs = await ensurePdfLibraries();
  const doc = new libs.jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
  const fontOk = await ensureInterFont(doc);
  return { libs, doc, fontOk };
}

/** Makes and saves a quotation's PDF. */
export async function downloadQuotationPDF(id) {
  showToast(t('doc_generating_pdf', 'Generating PDF...'), 'info');
  try {
    const { libs, doc, fontOk } = await newPdf();
    const quote = await dbQuotations.fetchWithItems(id);
    if (!quote) throw new Error(t('quote_not_found', 'Quotation not found'));
    const b = branchOf(quote.branch_id);
    drawQuotation(libs, doc, quote, {
      business: businessName(), address: filled(b.address, b.location), phone: filled(b.phone, state.profile?.phone),
      email: filled(b.email, state.profile?.email), money: (n) => fmt.currency(n), day, fontOk, now: new Date(),
    });
    const name = `${quote.quote_number || 'quotation'}_${Date.now()}.pdf`;
    saveFile(doc.output('blob'), name);
    showToast(t('doc_pdf_downloaded', 'PDF downloaded'), 'success');
    return name;
  } catch (err) {
    showToast(`${t('doc_pdf_failed', 'Failed to generate PDF:')} ${err?.message ?? err}`, 'error');
    return null;
  }
}

/** Makes and saves the PDF of an invoice or a receipt. */
export async function downloadDocumentPDF(id) {
  showToast(t('doc_generating_pdf', 'Generating PDF...'), 'info');
  try {
    const { libs, doc, fontOk } = await newPdf();
    const d = await dbDocuments.fetchOne(id);
    if (!d) throw new Error(t('doc_not_found', 'Document not found'));
    const b = branchOf(d.branch_id);
    const p = state.profile ?? {};
    const settings = (d.mobile_payment_details && typeof d.mobile_payment_details === 'object') ? d.mobile_payment_details : invoiceSettings(d.branch_id);
    drawDocument(libs, doc, d, {
      business: businessName(), address: filled(b.address, b.location, p.street_address),
      phone: filled(b.phone, p.phone, p.mobile_number), email: filled(b.email, p.email),
      taxPin: filled(settings.tax_pin, p.tax_id), settings, brand: filled(settings.brand_color, p.brand_color),
      logo: printableLogo(settings.logo_data) ?? printableLogo(p.logo_url), money: (n) => fmt.currency(n), day, fontOk, now: new Date(),
    });
    const name = `${d.document_number || 'document'}_${Date.now()}.pdf`;
    saveFile(doc.output('blob'), name);
    showToast(t('doc_pdf_downloaded_ok', 'PDF downloaded successfully!'), 'success');
    return name;
  } catch (err) {
    showToast(`${t('doc_pdf_failed', 'Failed to generate PDF:')} ${err?.message ?? err}`, 'error');
    return null;
  }
}

/** Opens WhatsApp's chat with the document's message (to the customer's number when it has one). */
export async function shareInvoiceWhatsApp(id) {
  try {
    const d = await dbDocuments.fetchOne(id);
    if (!d) throw new Error(t('doc_not_found', 'Document not found'));
    const text = whatsappMessage(d, { business: businessName(), settings: invoiceSettings(d.branch_id), money: (n) => fmt.currency(n), day: (v) => fmt.date(v) });
    const address = whatsappAddress(d.customer_phone, text);
    // a link the user followed: the desktop host hands it to the system's browser
    const link = document.createElement('a');
    link.href = address;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    document.body.appendChild(link);
    link.click();
    link.remove();
    return address;
  } catch (err) {
    showToast(`${t('doc_whatsapp_failed', 'WhatsApp dispatch error:')} ${err?.message ?? err}`, 'error');
    return null;
  }
}

// Invoices and receipts of a branch (view `invoices`): the form for both
// types, the recent documents, payments, the PDF and the WhatsApp message.
// The parts live in ./documents/.
import { drawsInMainArea } from '../shell/ui/navigate.js';
import { registerViewRefresh } from '../shell/realtime/registry.js';
import {
  renderInvoicesModule as draw, switchInvoiceTab, updateDocCustomerField, addDocItemRow, calcDocTotal, toggleDocPaidAmountField,
  createDocumentRecord, loadRecentDocuments, openUpdateInvoicePaymentModal, submitInvoicePayment, registerInvoicePages, redrawInvoices,
} from './documents/invoices-view.js';
import { downloadDocumentPDF, shareInvoiceWhatsApp } from './documents/output.js';

registerInvoicePages();
// A document made or paid on another device refreshes the recent list.
registerViewRefresh('branch', 'documents', 'invoices', () => redrawInvoices());

/** Draws the view into the main area. */
export function render(container) {
  return draw(container);
}

export const renderInvoicesModule = drawsInMainArea(render);

Object.assign(window, {
  renderInvoicesModule, switchInvoiceTab, updateDocCustomerField, addDocItemRow, calcDocTotal, toggleDocPaidAmountField,
  createDocumentRecord, loadRecentDocuments, downloadDocumentPDF, shareInvoiceWhatsApp, openUpdateInvoicePaymentModal, submitInvoicePayment,
});

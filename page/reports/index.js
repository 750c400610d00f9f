// The report engine's public face, loaded by the views that make reports.
import { AVAILABLE_REPORT_TYPES } from './catalogue.js';
import { fetchReportData } from './data.js';
import { exportReportPdf } from './pdf.js';
import { exportReportCsv } from './csv.js';
import { ensurePdfLibraries, ensureInterFont } from './libs.js';
import { normalizeReportText } from './text.js';

export {
  AVAILABLE_REPORT_TYPES, fetchReportData, exportReportPdf, exportReportCsv, ensurePdfLibraries, ensureInterFont, normalizeReportText,
};

if (typeof window !== 'undefined') {
  Object.assign(window, {
    AVAILABLE_REPORT_TYPES, fetchReportData, exportReportPdf, exportReportCsv, ensurePdfLibraries, ensureInterFont, normalizeReportText,
  });
}

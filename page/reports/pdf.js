// Making a report PDF: the libraries and the font, the data set, the
// layout (layout.js), and saving under the report's file name.
import { state } from '../shell/state.js';
import { saveFile } from '../shell/ui/save-file.js';
import { ensurePdfLibraries, ensureInterFont } from './libs.js';
import { fetchReportData } from './data.js';
import { buildReportPdf } from './layout.js';

/** File name of a report PDF. */
function reportPdfName(reportId, request) {
  const day = (v) => String(v ?? '').slice(0, 10);
  return `orv_${reportId}_report_${day(request.startDate) || 'all'}_to_${day(request.endDate) || 'now'}.pdf`;
}

/** Makes, saves and names the PDF of a report. */
export async function exportReportPdf(reportId, request = {}) {
  // Fails with the loader's own message, which names the part that is missing.
  const libs = await ensurePdfLibraries();
  const data = await fetchReportData(request);
  const { jsPDF } = libs;
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait' });
  const fontOk = await ensureInterFont(doc);
  const businessName = state.enterpriseName && state.enterpriseName !== 'ORV Enterprise'
    ? state.enterpriseName : (state.profile?.company_name || state.profile?.business_name || '');
  buildReportPdf(libs, reportId, data, { profile: state.profile, businessName, fontOk, doc });
  const name = reportPdfName(reportId, request);
  saveFile(doc.output('blob'), name);
  return name;
}

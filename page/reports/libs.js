// The PDF writer, its table plug-in and the Inter font, loaded on the first
// report of a run and kept. All three are bundled with the page: a report
// is made without the network, and no third party sees that one was made.
// Stock sheets and other printed documents use the same loader.

let libraries = null;

/** { jsPDF, autoTable }; fails naming the part that could not be loaded. */
export async function ensurePdfLibraries() {
  if (libraries) return libraries;
  let jsPDF;
  try {
    ({ jsPDF } = await import('jspdf'));
  } catch (err) {
    throw new Error(`The PDF writer library could not be loaded (${err?.message ?? err})`);
  }
  if (typeof jsPDF !== 'function') throw new Error('The PDF writer library is not loaded');
  let autoTable;
  try {
    ({ autoTable } = await import('jspdf-autotable'));
  } catch (err) {
    throw new Error(`The PDF table plug-in could not be loaded (${err?.message ?? err})`);
  }
  if (typeof autoTable !== 'function') throw new Error('The PDF table plug-in is not loaded');
  libraries = { jsPDF, autoTable };
  return libraries;
}

function toBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

async function bundledInter() {
  const { INTER_URLS } = await import('./fonts/inter.js');
  const read = async (url) => {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`${url}: ${res.status}`);
    return toBase64(await res.arrayBuffer());
  };
  const [regular, bold] = await Promise.all([read(INTER_URLS.regular), read(INTER_URLS.bold)]);
  return { regular, bold };
}

let fontSource = bundledInter;
let interFiles = null;

/** Where the Inter files come from: scripts outside the page (the bench) hand in their own reader. */
export function provideInterFont(read) {
  fontSource = read;
  interFiles = null;
}

/**
 * Registers Inter (regular and bold) in a document and selects it. Returns
 * false, and the caller keeps Helvetica, when the files cannot be read.
 */
export async function ensureInterFont(doc) {
  try {
    if (!interFiles) interFiles = await fontSource();
    doc.addFileToVFS('Inter-Regular.ttf', interFiles.regular);
    doc.addFont('Inter-Regular.ttf', 'Inter', 'normal');
    doc.addFileToVFS('Inter-Bold.ttf', interFiles.bold);
    doc.addFont('Inter-Bold.ttf', 'Inter', 'bold');
    doc.setFont('Inter', 'normal');
    return true;
  } catch (err) {
    interFiles = null;
    console.warn('[PDF] Inter font load warning, using standard fallback:', err?.message ?? err);
    return false;
  }
}

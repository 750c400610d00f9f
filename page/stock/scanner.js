// The camera scanner: a full-screen panel that reads one bar code or QR
// code through the device camera (or takes it typed, or from a hardware
// scanner that types into the box and presses Enter), names the item it
// belongs to, and hands the code on. Only the first code of one opening
// counts. The camera reader is bundled with the page and loaded when the
// panel first opens.
import { el, t, fmt, showToast, playSound } from '../shell/ui/index.js';
import { state } from '../shell/state.js';
import { dbInventory } from '../data/db-inventory.js';
import { findByCode } from '../sales/pos/barcode-index.js';
import { retailPriceOf } from '../sales/pos/price-map.js';
import { openOverlay } from './overlay.js';

const FORMATS = ['CODE_128', 'CODE_39', 'EAN_13', 'EAN_8', 'UPC_A', 'UPC_E', 'QR_CODE'];
const FRAME_MS = 50; // 20 frames a second

let session = null; // { panel, controls, handled, onCode }
let lastOptions = {};

async function createReader() {
  const [{ BrowserMultiFormatReader }, { BarcodeFormat, DecodeHintType }] = await Promise.all([
    import('@zxing/browser'), import('@zxing/library'),
  ]);
  const hints = new Map([[DecodeHintType.POSSIBLE_FORMATS, FORMATS.map((f) => BarcodeFormat[f])]]);
  return new BrowserMultiFormatReader(hints, { delayBetweenScanAttempts: FRAME_MS, delayBetweenScanSuccess: FRAME_MS });
}

const cameraConstraints = (facingMode) => ({
  audio: false,
  video: {
    facingMode: { ideal: facingMode },
    width: { ideal: 1280, min: 640, max: 1920 },
    height: { ideal: 720, min: 480, max: 1080 },
  },
});

/** The item a code names among the signed-in branch's items (SKU, barcode or name, any case), or null. */
async function lookupCode(code) {
  try {
    const { items } = await dbInventory.fetchAll(state.branchId, { page: 1, pageSize: 50, search: code });
    return findByCode(items ?? [], code);
  } catch {
    return null;
  }
}

function stopCamera(s) {
  try { s?.controls?.stop(); } catch { /* already stopped */ }
  if (s) s.controls = null;
}

/** Closes the scanner: the camera stops and the panel goes. */
function closeCameraScanner() {
  const s = session;
  session = null;
  stopCamera(s);
  s?.panel.close();
}

function showStatus(node, text, kind = 'info') {
  node.textContent = text;
  node.dataset.kind = kind;
}

async function handleCode(s, raw) {
  const code = String(raw ?? '').trim();
  if (!code || s.handled || session !== s) return;
  s.handled = true;
  stopCamera(s);
  try { globalThis.navigator?.vibrate?.(120); } catch { /* not on this device */ }
  playSound('pop-alert');
  const item = await lookupCode(code);
  if (item) {
    const parts = [item.name, t('scan_sku', 'SKU: {code}', { code }), fmt.currency(retailPriceOf(item))];
    if (item.quantity !== undefined && item.quantity !== null) parts.push(t('scan_in_stock', '{n} in stock', { n: fmt.number(item.quantity) }));
    showStatus(s.status, parts.join(' · '), 'found');
  }
  closeCameraScanner();
  if (s.onCode) {
    await s.onCode(code, item);
  } else {
    showToast(item
      ? t('scan_detected_item', 'Barcode detected: {name} ({code})', { name: item.name, code })
      : t('scan_detected', 'Barcode detected: {code}', { code }), 'success');
  }
}

function blockedHelp(s) {
  // No picture to show: the help and the typed entry take the camera's place.
  s.area.hidden = true;
  const retry = el('button', { className: 'orv-btn orv-btn-primary orv-btn-sm', text: t('scan_try_again', 'Try Camera Again'), attrs: { type: 'button', id: 'scanRetry' } });
  retry.addEventListener('click', () => void retryCameraPermission());
  s.status.classList.add('text-red-700', 'dark:text-red-300');
  s.help.replaceChildren(
    el('ol', { className: 'list-none space-y-1 text-xs', children: [
      t('scan_step1', '1. Tap the Tune / Lock icon next to the web address bar in Chrome.'),
      t('scan_step2', '2. Tap Permissions → Camera → Allow.'),
      t('scan_step3', '3. Tap below to restart camera.'),
    ].map((text) => el('li', { text })) }),
    retry,
  );
}

async function startCamera(s) {
  let reader;
  try {
    reader = await createReader();
  } catch (err) {
    console.warn('[Scanner] reader failed to load', err);
    s.area.hidden = true;
    showStatus(s.status, t('scan_reader_missing', 'The camera reader could not be loaded. Enter the code below.'), 'error');
    return false;
  }
  const onResult = (result) => { if (result) void handleCode(s, result.getText()); };
  for (const facing of ['environment', 'user']) {
    if (session !== s) return false;
    try {
      const controls = await reader.decodeFromConstraints(cameraConstraints(facing), s.video, onResult);
      if (session !== s || s.handled) { controls.stop(); return false; }
      s.controls = controls;
      showStatus(s.status, t('scan_point', 'Point camera at product barcode or QR code.'), 'live');
      return true;
    } catch (err) {
      console.warn(`[Scanner] ${facing} camera failed:`, err?.message ?? err);
    }
  }
  if (session === s) {
    showStatus(s.status, t('scan_blocked', 'Camera Access Blocked in Chrome'), 'error');
    blockedHelp(s);
  }
  return false;
}

/**
 * Opens the scanner. `onCode(code, item)` receives the first code read or
 * typed (the point of sale passes its own); without it the code and its
 * item are shown in a toast.
 */
export function openCameraScannerModal(options = {}) {
  closeCameraScanner();
  lastOptions = options;
  const video = el('video', { className: 'h-full w-full object-cover', attrs: { muted: true, playsinline: true, autoplay: true, 'aria-label': t('scan_camera_view', 'Camera view') } });
  video.muted = true;
  const frame = el('div', { className: 'pointer-events-none absolute inset-x-[4%] top-1/4 bottom-1/4 rounded-xl border-2 border-emerald-400' });
  const area = el('div', { className: 'relative aspect-square w-full overflow-hidden rounded-xl bg-slate-900', children: [video, frame] });
  const status = el('p', { className: 'text-sm font-semibold', text: t('scan_scanning', 'Scanning...'), attrs: { id: 'scanStatus', 'aria-live': 'polite' } });
  const help = el('div', { className: 'space-y-2 text-sm', attrs: { id: 'scanHelp' } });
  const input = el('input', { className: 'orv-input no-number-format flex-1', attrs: {
    id: 'scanManual', type: 'text', autocomplete: 'off', placeholder: t('scan_manual_placeholder', 'Or enter SKU / barcode manually...'),
    'aria-label': t('scan_manual_label', 'SKU or barcode'),
  } });
  const search = el('button', { className: 'orv-btn orv-btn-primary', text: t('search', 'Search'), attrs: { type: 'button', id: 'scanSearch' } });
  const body = el('div', { className: 'space-y-3', children: [area, status, help, el('div', { className: 'flex gap-2', children: [input, search] })] });
  const s = { controls: null, handled: false, onCode: options.onCode ?? null, video, area, status, help, input };
  s.panel = openOverlay({
    id: 'cameraScanner', title: t('scan_title', 'Scan Barcode'), subtitle: t('scan_point', 'Point camera at product barcode or QR code.'), body,
    onClose: () => { if (session === s) { session = null; stopCamera(s); } },
  });
  session = s;
  search.addEventListener('click', () => void submitManualBarcode());
  input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); void submitManualBarcode(); } });
  void startCamera(s);
  return s.panel;
}

/** The typed code of the open scanner; empty text does nothing. */
function submitManualBarcode() {
  const s = session;
  if (!s) return Promise.resolve();
  return handleCode(s, s.input.value);
}

/** Asks for the camera once more, then opens the scanner afresh. */
async function retryCameraPermission() {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ video: true });
    stream.getTracks().forEach((track) => track.stop());
    openCameraScannerModal(lastOptions);
  } catch {
    showToast(t('scan_enable_camera', 'Please enable Camera in Chrome Site Settings (Tap Lock icon in address bar)'), 'warning');
  }
}

if (typeof window !== 'undefined') {
  Object.assign(window, { openCameraScannerModal, submitManualBarcode, retryCameraPermission, closeCameraScanner });
}

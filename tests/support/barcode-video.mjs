// A camera picture for Chromium's fake capture device: a Code 128 bar code
// drawn black on white into a Y4M video (the format the device plays in a
// loop), so the page's camera scanner reads a real code off a real stream.
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const { CODE128 } = createRequire(import.meta.url)('jsbarcode/bin/barcodes/CODE128');

/** Writes `path`: `frames` frames of width × height showing the bars of `code`. */
export function writeBarcodeVideo(path, code, { width = 640, height = 480, module = 3, frames = 4 } = {}) {
  const bits = new CODE128(code, {}).encode().data;
  const luma = Buffer.alloc(width * height, 235);
  const barsWidth = bits.length * module;
  if (barsWidth + 40 > width) throw new Error(`code ${code} is too wide for ${width} px`);
  const left = Math.floor((width - barsWidth) / 2);
  const top = Math.floor(height * 0.3);
  const bottom = Math.floor(height * 0.7);
  for (let y = top; y < bottom; y++) {
    for (let i = 0; i < bits.length; i++) {
      if (bits[i] !== '1') continue;
      luma.fill(16, y * width + left + i * module, y * width + left + (i + 1) * module);
    }
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), luma, chroma]);
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F10:1 Ip A1:1 C420jpeg\n`);
  writeFileSync(path, Buffer.concat([header, ...Array.from({ length: frames }, () => frame)]));
  return path;
}

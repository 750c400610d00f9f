// Unpacks a WOFF 1.0 font into the TrueType file it wraps. The PDF writer
// embeds only TrueType, and the Inter files the page bundles under
// page/reports/fonts/ were made from the web release with this script:
//   node scripts/woff-to-ttf.mjs Inter-Regular.woff page/reports/fonts/Inter-Regular.ttf
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

export function woffToTtf(woff) {
  if (woff.readUInt32BE(0) !== 0x774f4646) throw new Error('not a WOFF 1.0 file');
  const flavor = woff.readUInt32BE(4);
  const numTables = woff.readUInt16BE(12);
  const tables = [];
  for (let i = 0; i < numTables; i += 1) {
    const at = 44 + i * 20;
    const entry = {
      tag: woff.readUInt32BE(at), offset: woff.readUInt32BE(at + 4), compLength: woff.readUInt32BE(at + 8),
      origLength: woff.readUInt32BE(at + 12), checksum: woff.readUInt32BE(at + 16),
    };
    const raw = woff.subarray(entry.offset, entry.offset + entry.compLength);
    entry.data = entry.compLength < entry.origLength ? inflateSync(raw) : Buffer.from(raw);
    if (entry.data.length !== entry.origLength) throw new Error('table length mismatch');
    tables.push(entry);
  }
  const pad = (n) => (n + 3) & ~3;
  let size = 12 + 16 * numTables;
  for (const tbl of tables) size += pad(tbl.origLength);
  const out = Buffer.alloc(size);
  let power = 1;
  let log = 0;
  while (power * 2 <= numTables) { power *= 2; log += 1; }
  out.writeUInt32BE(flavor, 0);
  out.writeUInt16BE(numTables, 4);
  out.writeUInt16BE(power * 16, 6);
  out.writeUInt16BE(log, 8);
  out.writeUInt16BE(numTables * 16 - power * 16, 10);
  let offset = 12 + 16 * numTables;
  tables.forEach((tbl, i) => {
    const at = 12 + i * 16;
    out.writeUInt32BE(tbl.tag, at);
    out.writeUInt32BE(tbl.checksum, at + 4);
    out.writeUInt32BE(offset, at + 8);
    out.writeUInt32BE(tbl.origLength, at + 12);
    tbl.data.copy(out, offset);
    offset += pad(tbl.origLength);
  });
  return out;
}

if (process.argv[1] && import.meta.url === `file://${process.argv[1]}`) {
  const [from, to] = process.argv.slice(2);
  writeFileSync(to, woffToTtf(readFileSync(from)));
}

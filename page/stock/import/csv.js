// CSV text in and out, with no DOM: the parser every import screen shares
// and the template writer behind every "Template" button.

/** A header as a key: lower case, every run of other than a-z/0-9 one "_", no "_" at either end. */
export function normalizeHeader(text) {
  return String(text ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_+|_+$/g, '');
}

// Where a row came from (the file's line, or the sheet's row, counted from
// 1), kept beside the row and out of its keys, so a preview can name it.
const LINE = Symbol('line');
const withLine = (row, line) => Object.defineProperty(row, LINE, { value: line, enumerable: false });
/** The line of the file a parsed row came from, or null. */
export const lineOf = (row) => row?.[LINE] ?? null;

/** One line's fields. A quote toggles quoting, a doubled quote inside quotes is one quote; fields are trimmed. */
function splitCsvLine(line, separator = ',') {
  const fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (ch === '"') {
      if (quoted && line[i + 1] === '"') { field += '"'; i++; } else quoted = !quoted;
    } else if (ch === separator && !quoted) {
      fields.push(field.trim());
      field = '';
    } else {
      field += ch;
    }
  }
  fields.push(field.trim());
  return fields;
}

/**
 * Rows of a CSV text keyed by the normalised header names. Empty lines and
 * lines starting with "#" or "//" are skipped, as is a line of separators
 * only. The separator is ";" when the header line has ";" and no ",".
 */
export function parseCSV(text) {
  if (!text) return [];
  const lines = String(text).replace(/^\uFEFF/, '').split('\n')
    .map((l, i) => ({ text: l.replace(/\r$/, '').trim(), line: i + 1 }))
    .filter(({ text: l }) => l && !l.startsWith('#') && !l.startsWith('//'));
  if (!lines.length) return [];
  const head = lines[0].text;
  const separator = !head.includes(',') && head.includes(';') ? ';' : ',';
  const columns = splitCsvLine(head, separator).map(normalizeHeader);
  const rows = [];
  for (const { text: line, line: number } of lines.slice(1)) {
    const fields = splitCsvLine(line, separator);
    if (fields.every((f) => f === '')) continue;
    const row = {};
    columns.forEach((c, i) => { if (c) row[c] = fields[i] ?? ''; });
    rows.push(withLine(row, number));
  }
  return rows;
}

const INSTRUCTION_COLUMN = 'INSTRUCTIONS_DO_NOT_DELETE_OR_MODIFY';
const quote = (v) => `"${String(v ?? '').replace(/"/g, '""')}"`;

/**
 * An instruction a spreadsheet must not read as a formula: a leading
 * "-", "+", "=" or "@" becomes a bullet.
 */
function safeInstruction(text) {
  const s = String(text ?? '').trim();
  return /^[-+=@]/.test(s) ? `• ${s.slice(1).trim()}` : s;
}

/** The template file's text: headers, then max(samples, instructions) lines, every cell quoted. */
export function templateCSV(headers, instructions = [], samples = []) {
  const withNotes = instructions.length > 0;
  const head = headers.map(quote);
  if (withNotes) head.push('""', '""', quote(INSTRUCTION_COLUMN));
  const lines = [head.join(',')];
  const count = Math.max(samples.length, instructions.length);
  for (let i = 0; i < count; i++) {
    const sample = samples[i] ?? [];
    const cells = headers.map((_, c) => quote(sample[c]));
    if (withNotes) cells.push('""', '""', quote(i < instructions.length ? safeInstruction(instructions[i]) : ''));
    lines.push(cells.join(','));
  }
  return `${lines.join('\n')}\n`;
}

/**
 * Rows of a worksheet (an array of cell arrays, the first the headers):
 * each value under the normalised header and under the header as written;
 * blank cells are empty text and fully blank rows are dropped.
 */
export function sheetRows(cells) {
  if (!Array.isArray(cells) || !cells.length) return [];
  const headers = cells[0].map((h) => String(h ?? '').trim());
  const rows = [];
  for (const [n, line] of cells.slice(1).entries()) {
    const values = headers.map((_, i) => cellText(line?.[i]));
    if (values.every((v) => v.trim() === '')) continue;
    const row = {};
    headers.forEach((h, i) => {
      if (!h) return;
      row[h] = values[i];
      const key = normalizeHeader(h);
      if (key) row[key] = values[i];
    });
    rows.push(withLine(row, n + 2));
  }
  return rows;
}

function cellText(value) {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  return String(value);
}

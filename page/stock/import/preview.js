// The preview of an import: every row of the file checked by the screen's
// own rule before anything is written, the rows that cannot be imported
// listed with their line and reason, then the write, whose outcome names
// the rows the server refused and the rows that were already there. The
// screen decides the columns, the rule and the write; this part only shows.
import { el, t, fmt } from '../../shell/ui/index.js';
import { openOverlay } from '../overlay.js';
import { importPlan } from './plan.js';

export { importPlan };

const SHOWN_ROWS = 50;

function table(headers, rows, label) {
  const head = el('tr', { children: headers.map((h) => el('th', { className: 'px-2 py-1 text-left text-xs font-semibold', text: h, attrs: { scope: 'col' } })) });
  const body = rows.map((cells) => el('tr', { className: 'border-t border-slate-100 dark:border-slate-800', children: cells.map((c) => el('td', { className: 'px-2 py-1 text-xs', text: c })) }));
  return el('div', { className: 'overflow-x-auto', children: [el('table', { className: 'w-full', attrs: { 'aria-label': label }, children: [el('thead', { children: [head] }), el('tbody', { children: body })] })] });
}

const SHOWN_PROBLEMS = 500;

function problemsTable(problems, label) {
  const shown = table([t('imp_line', 'Line'), t('imp_reason', 'Reason')], problems.slice(0, SHOWN_PROBLEMS).map((p) => [String(p.line), p.reason]), label);
  if (problems.length <= SHOWN_PROBLEMS) return shown;
  return el('div', { children: [shown, el('p', { className: 'text-xs', text: t('imp_more_problems', 'and {n} more', { n: fmt.number(problems.length - SHOWN_PROBLEMS) }) })] });
}

/**
 * Opens the preview. `columns` are [{ label, value(v) }] shown for the
 * first valid rows; `write(values, { progress })` stores them and resolves
 * to { written, skipped: [{ index, reason }], failed: [{ index, reason }] }
 * (indexes into `values`). With `allOrNothing` a file with any bad row
 * imports nothing. Resolves to the write's outcome, or null when closed
 * without importing.
 */
export function openImportPreview({ title, subtitle = '', rows, columns, validate, write, allOrNothing = false }) {
  const { valid, invalid } = importPlan(rows, validate);
  return new Promise((resolve) => {
    let outcome = null;
    const status = el('p', { className: 'text-sm font-semibold', attrs: { id: 'impSummary', 'aria-live': 'polite' },
      text: t('imp_summary', '{ok} rows ready to import, {bad} rows with problems', { ok: fmt.number(valid.length), bad: fmt.number(invalid.length) }) });
    const result = el('div', { className: 'space-y-2', attrs: { id: 'impResult' } });
    const blocked = allOrNothing && invalid.length > 0;
    const go = el('button', { className: 'orv-btn orv-btn-primary', attrs: { type: 'button', id: 'impConfirm', disabled: blocked || !valid.length },
      text: t('imp_import_n', 'Import {n} rows', { n: fmt.number(valid.length) }) });
    const parts = [status];
    if (blocked) parts.push(el('p', { className: 'text-sm text-red-700 dark:text-red-300', text: t('imp_fix_first', 'Nothing is imported until every row is correct. Fix the rows below and pick the file again.') }));
    if (invalid.length) {
      parts.push(el('h3', { className: 'text-sm font-bold', text: t('imp_problem_rows', 'Rows that will not be imported') }),
        problemsTable(invalid, t('imp_problem_rows', 'Rows that will not be imported')));
    }
    if (valid.length) {
      parts.push(el('h3', { className: 'text-sm font-bold', text: valid.length > SHOWN_ROWS
        ? t('imp_first_rows', 'First {n} rows', { n: SHOWN_ROWS }) : t('imp_rows', 'Rows') }),
      table([t('imp_line', 'Line'), ...columns.map((c) => c.label)],
        valid.slice(0, SHOWN_ROWS).map(({ line, value }) => [String(line), ...columns.map((c) => String(c.value(value) ?? ''))]), t('imp_rows', 'Rows')));
    }
    parts.push(result, el('div', { className: 'flex justify-end gap-2 pt-2', children: [go] }));
    const panel = openOverlay({
      id: 'importPreview', title, subtitle, wide: true,
      body: el('div', { className: 'space-y-3', children: parts }),
      onClose: () => resolve(outcome),
    });

    let phase = 'ready';
    go.addEventListener('click', async () => {
      if (phase === 'done') { panel.close(); return; }
      if (phase !== 'ready') return;
      phase = 'busy';
      go.disabled = true;
      go.setAttribute('aria-busy', 'true');
      const values = valid.map((v) => v.value);
      const progress = (n) => { go.textContent = t('imp_writing', 'Importing… {n} of {total}', { n: fmt.number(n), total: fmt.number(values.length) }); };
      progress(0);
      try {
        const done = await write(values, { progress });
        outcome = { ...done, invalid };
        const lineAt = (i) => valid[i]?.line ?? '?';
        const skipped = (done.skipped ?? []).map((s) => ({ line: lineAt(s.index), reason: s.reason }));
        const failed = (done.failed ?? []).map((f) => ({ line: lineAt(f.index), reason: f.reason }));
        status.textContent = t('imp_done', 'Imported {n} rows; {skipped} already present; {failed} failed', {
          n: fmt.number(done.written ?? 0), skipped: fmt.number(skipped.length), failed: fmt.number(failed.length) });
        result.replaceChildren();
        if (failed.length) result.append(el('h3', { className: 'text-sm font-bold', text: t('imp_failed_rows', 'Rows the server refused') }), problemsTable(failed, t('imp_failed_rows', 'Rows the server refused')));
        if (skipped.length) result.append(el('h3', { className: 'text-sm font-bold', text: t('imp_skipped_rows', 'Rows already present') }), problemsTable(skipped, t('imp_skipped_rows', 'Rows already present')));
        phase = 'done';
        go.textContent = t('btn_close', 'Close');
        go.disabled = false;
        go.removeAttribute('aria-busy');
      } catch (err) {
        phase = 'ready';
        status.textContent = t('imp_error', 'Import error: {error}', { error: err?.message ?? err });
        go.textContent = t('imp_import_n', 'Import {n} rows', { n: fmt.number(valid.length) });
        go.disabled = false;
        go.removeAttribute('aria-busy');
      }
    });
  });
}

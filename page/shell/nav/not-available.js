// The plain panel a view shows until its own module is built.
import { el } from '../ui/dom.js';
import { viewNames } from './views.js';
import { t } from '../kit.js';

export function renderNotAvailable(container, viewId) {
  if (!container) return;
  const name = viewNames(viewId)?.name || String(viewId ?? '');
  container.replaceChildren(el('section', {
    className: 'max-w-xl mx-auto mt-10 rounded-2xl border border-dashed border-slate-300 dark:border-slate-600 bg-white/70 dark:bg-slate-800/60 p-8 text-center',
    attrs: { 'data-not-available': String(viewId ?? '') },
    children: [
      el('h2', { className: 'text-lg font-semibold text-slate-800 dark:text-slate-100', text: name }),
      el('p', { className: 'mt-2 text-sm text-slate-600 dark:text-slate-300', text: t('page_not_available_yet', 'This page is not available yet.') }),
    ],
  }));
}

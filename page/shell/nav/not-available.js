// The plain panel a view shows until its own module is built.
import { MODULE_NAMES, SYSADMIN_TITLES } from './names.js';
import { t } from '../kit.js';

export function renderNotAvailable(viewId) {
  const main = document.getElementById('mainContent');
  if (!main) return;
  const name = MODULE_NAMES[viewId]?.name || SYSADMIN_TITLES[viewId] || (viewId === 'support' || viewId === 'feedback' ? 'Help & Support' : String(viewId ?? ''));
  const wrap = document.createElement('section');
  wrap.className = 'max-w-xl mx-auto mt-10 rounded-2xl border border-dashed border-slate-300 dark:border-slate-600 bg-white/70 dark:bg-slate-800/60 p-8 text-center';
  wrap.dataset.notAvailable = String(viewId ?? '');
  const h = document.createElement('h2');
  h.className = 'text-lg font-semibold text-slate-800 dark:text-slate-100';
  h.textContent = name;
  const p = document.createElement('p');
  p.className = 'mt-2 text-sm text-slate-600 dark:text-slate-300';
  p.textContent = t('page_not_available_yet', 'This page is not available yet.');
  wrap.append(h, p);
  main.replaceChildren(wrap);
}

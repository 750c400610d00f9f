// The full-screen panels of the stock tools (the camera scanner, the Stock
// Audit chooser, an import's preview): one at a time each, built with el(),
// focus kept inside while open and given back when closed; Escape and the
// close button close it.
import { el, t, refreshIcons, iconHtml, raw, html } from '../shell/ui/index.js';
import { trapFocus } from '../shell/ui/focus-trap.js';

/**
 * Opens a panel `id` (closing an earlier one of that id). `body` is a node.
 * Returns { root, body, close }; `onClose` runs once when it closes.
 */
export function openOverlay({ id, title, subtitle = '', body, wide = false, onClose = () => {} }) {
  document.getElementById(id)?.dispatchEvent(new Event('orv-close'));
  const heading = `${id}Title`;
  const closeBtn = el('button', { className: 'orv-dialog-x', attrs: { type: 'button', 'aria-label': t('btn_close', 'Close'), 'data-overlay-close': '' } });
  closeBtn.innerHTML = String(html`${raw(iconHtml('x', 'w-5 h-5'))}`);
  const box = el('div', {
    className: `orv-dialog-box max-h-[92vh] overflow-y-auto ${wide ? 'max-w-4xl' : 'max-w-lg'} w-full`,
    children: [
      el('div', { className: 'mb-3 flex items-start gap-3', children: [
        el('div', { className: 'min-w-0 flex-1', children: [
          el('h2', { className: 'text-lg font-bold text-slate-900 dark:text-white', text: title, attrs: { id: heading } }),
          subtitle ? el('p', { className: 'text-sm text-slate-600 dark:text-slate-300', text: subtitle }) : null,
        ] }),
        closeBtn,
      ] }),
      body,
    ],
  });
  const root = el('div', { className: 'orv-dialog-overlay', attrs: { id, role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': heading }, children: [box] });
  document.body.append(root);
  refreshIcons(root);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    trap.release();
    root.remove();
    onClose();
  };
  const trap = trapFocus(box, { initial: closeBtn, onEscape: close });
  closeBtn.addEventListener('click', close);
  root.addEventListener('orv-close', close);
  return { root, body, close };
}

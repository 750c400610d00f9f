// The small "Download Receipt" dialog: Image, PDF, Print Receipt, Cancel.
// Resolves to 'img', 'pdf', 'print' or null. A click on the darkened
// background, Cancel or Escape closes it; focus returns to the opener.
import { el } from '../../shell/ui/dom.js';
import { trapFocus } from '../../shell/ui/focus-trap.js';
import { t } from '../../shell/ui/language.js';

export function chooseReceiptOutput() {
  document.getElementById('receiptDialog')?.remove();
  return new Promise((resolve) => {
    const button = (text, value, className) => el('button', {
      className, text, attrs: { type: 'button', 'data-receipt-choice': value, 'data-no-loader': '' },
    });
    const box = el('div', {
      className: 'orv-dialog-box w-full max-w-sm',
      attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'receiptDialogTitle' },
      children: [
        el('h2', { className: 'orv-dialog-title text-lg font-semibold', text: t('rcpt_download', 'Download Receipt'), attrs: { id: 'receiptDialogTitle' } }),
        el('div', { className: 'mt-4 grid grid-cols-2 gap-3', children: [
          button(t('rcpt_image', 'Image'), 'img', 'orv-btn orv-btn-primary'),
          button(t('rcpt_pdf', 'PDF'), 'pdf', 'orv-btn orv-btn-primary'),
        ] }),
        el('div', { className: 'mt-3 text-center', children: [button(t('rcpt_print', 'Print Receipt'), 'print', 'text-indigo-700 underline text-sm')] }),
        el('div', { className: 'mt-3 text-right', children: [button(t('cancel', 'Cancel'), '', 'orv-btn orv-btn-ghost')] }),
      ],
    });
    const overlay = el('div', { className: 'orv-dialog-overlay', attrs: { id: 'receiptDialog' }, children: [box] });
    let trap = null;
    const finish = (value) => {
      trap?.release();
      overlay.remove();
      resolve(value || null);
    };
    overlay.addEventListener('click', (e) => {
      if (e.target === overlay) { finish(null); return; }
      const choice = e.target.closest?.('[data-receipt-choice]');
      if (choice) finish(choice.dataset.receiptChoice);
    });
    document.body.appendChild(overlay);
    trap = trapFocus(box, { initial: box.querySelector('button'), onEscape: () => finish(null) });
  });
}

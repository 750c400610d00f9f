// Small dialogs over the screen: confirm and prompt. Titles, messages and
// button texts are always inserted as text.
import { el } from './dom.js';
import { t } from './language.js';
import { iconElement } from './icons.js';

// Full class names written out so the style build sees and keeps them.
const TONE_CLASS = { red: 'orv-tone-red', blue: 'orv-tone-blue', green: 'orv-tone-green', amber: 'orv-tone-amber', slate: 'orv-tone-slate' };
const BUTTON_CLASS = { red: 'orv-btn-red', blue: 'orv-btn-primary', green: 'orv-btn-green', amber: 'orv-btn-amber', slate: 'orv-btn-slate' };

let pending = null; // { finish(value), returnFocus }

function overlayParts() {
  let overlay = document.getElementById('modalOverlay');
  if (!overlay) {
    overlay = el('div', { className: 'orv-dialog-overlay hidden', attrs: { id: 'modalOverlay' } });
    document.body.appendChild(overlay);
  }
  overlay.classList.add('orv-dialog-overlay');
  let content = document.getElementById('modalContent');
  if (!content || !overlay.contains(content)) {
    content = el('div', { className: 'orv-dialog', attrs: { id: 'modalContent' } });
    overlay.appendChild(content);
  }
  content.classList.add('orv-dialog');
  return { overlay, content };
}

/** Hides the dialog overlay; an unanswered dialog counts as cancelled. */
export function hideDialogOverlay(empty = false) {
  if (pending) pending.finish(pending.cancelValue, false);
  const overlay = document.getElementById('modalOverlay');
  if (!overlay) return;
  overlay.classList.add('hidden');
  overlay.removeAttribute('data-dialog');
  if (empty) document.getElementById('modalContent')?.replaceChildren();
}

function trapTab(event, box) {
  if (event.key !== 'Tab') return;
  const items = [...box.querySelectorAll('button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])')];
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (event.shiftKey && document.activeElement === first) { event.preventDefault(); last.focus(); }
  else if (!event.shiftKey && document.activeElement === last) { event.preventDefault(); first.focus(); }
}

function openDialog({ kind, title, message, icon, iconTone, field, buttons, cancelValue }) {
  // A dialog already open is answered as cancelled before the new one shows.
  hideDialogOverlay();
  const { overlay, content } = overlayParts();
  const returnFocus = document.activeElement;

  return new Promise((resolve) => {
    const box = el('div', { className: 'orv-dialog-box', attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'orvDialogTitle' } });
    const head = el('div', { className: 'orv-dialog-head' });
    const badge = el('span', { className: `orv-dialog-icon ${TONE_CLASS[iconTone] || TONE_CLASS.blue}` });
    badge.appendChild(iconElement(icon, 'w-5 h-5'));
    const titleEl = el('h3', { className: 'orv-dialog-title', text: title ?? '', attrs: { id: 'orvDialogTitle' } });
    const closeX = el('button', { className: 'orv-dialog-x', attrs: { type: 'button', 'aria-label': t('btn_close', 'Close'), 'data-no-loader': '' } });
    closeX.appendChild(iconElement('x', 'w-4 h-4'));
    head.append(badge, titleEl, closeX);
    box.appendChild(head);
    if (message !== undefined && message !== null && message !== '') box.appendChild(el('p', { className: 'orv-dialog-message', text: message }));
    if (field) box.appendChild(field.wrap);
    const actions = el('div', { className: 'orv-dialog-actions' });
    const btnNodes = buttons.map((b) => {
      const node = el('button', { className: b.className, text: b.text, attrs: { type: 'button', 'data-no-loader': '', 'data-dialog-action': b.role } });
      actions.appendChild(node);
      return { ...b, node };
    });
    box.appendChild(actions);
    content.replaceChildren(box);
    overlay.setAttribute('data-dialog', kind);
    overlay.classList.remove('hidden');

    const finish = (value, hide = true) => {
      if (pending?.token !== token) return;
      pending = null;
      document.removeEventListener('keydown', onKey, true);
      if (hide) {
        overlay.classList.add('hidden');
        overlay.removeAttribute('data-dialog');
        content.replaceChildren();
      }
      if (returnFocus && returnFocus.isConnected && typeof returnFocus.focus === 'function') {
        try { returnFocus.focus(); } catch { /* no longer focusable */ }
      }
      resolve(value);
    };
    const token = {};
    pending = { token, finish, cancelValue };

    const onKey = (event) => {
      if (pending?.token !== token) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        finish(cancelValue);
      } else if (event.key === 'Enter' && field && event.target === field.input) {
        event.preventDefault();
        const ok = btnNodes.find((b) => b.role === 'ok');
        if (ok && !ok.node.disabled) ok.node.click();
      } else {
        trapTab(event, box);
      }
    };
    document.addEventListener('keydown', onKey, true);
    closeX.addEventListener('click', () => finish(cancelValue));
    overlay.onclick = (event) => { if (event.target === overlay) finish(cancelValue); };
    for (const b of btnNodes) b.node.addEventListener('click', () => finish(b.value()));

    setTimeout(() => {
      if (pending?.token !== token) return;
      const target = field ? field.input : btnNodes.find((b) => b.role === 'cancel')?.node;
      target?.focus();
    }, 100);
  });
}

/** Resolves true when confirmed, false otherwise. */
export function confirmModal(title, message, confirmText, cancelText, confirmStyle = 'red', confirmationWord) {
  const okText = confirmText || t('confirm', 'Confirm');
  const noText = cancelText || t('cancel', 'Cancel');
  const red = confirmStyle === 'red' || confirmStyle === 'danger';
  let field = null;
  if (confirmationWord) {
    const typeToConfirm = t('type_word_to_confirm', 'Type {word} to confirm', { word: confirmationWord });
    const input = el('input', { className: 'orv-input', attrs: { type: 'text', autocomplete: 'off', spellcheck: 'false', 'aria-label': typeToConfirm } });
    input.classList.add('no-number-format');
    const label = el('label', { className: 'orv-dialog-label', text: typeToConfirm });
    const wrap = el('div', { className: 'orv-dialog-field', children: [label, input] });
    input.addEventListener('paste', (e) => e.preventDefault());
    input.addEventListener('drop', (e) => e.preventDefault());
    field = { wrap, input };
  }
  const tone = ['red', 'danger', 'green', 'blue', 'amber', 'slate'].includes(confirmStyle) ? (confirmStyle === 'danger' ? 'red' : confirmStyle) : 'blue';
  const promise = openDialog({
    kind: 'confirm',
    title,
    message,
    icon: red ? 'triangle-alert' : 'circle-help',
    iconTone: red ? 'red' : tone,
    field,
    cancelValue: false,
    buttons: [
      { role: 'cancel', text: noText, className: 'orv-btn orv-btn-ghost', value: () => false },
      { role: 'ok', text: okText, className: `orv-btn ${BUTTON_CLASS[red ? 'red' : tone]}`, value: () => true },
    ],
  });
  if (field) {
    const ok = document.querySelector('#modalContent [data-dialog-action="ok"]');
    if (ok) {
      ok.disabled = true;
      field.input.addEventListener('input', () => { ok.disabled = field.input.value !== confirmationWord; });
    }
  }
  return promise;
}

/** Resolves to the trimmed text entered, or undefined when cancelled. */
export function promptModal(title, message, placeholder = '', initialValue = '') {
  // The field is named by the dialog's question (or its title) for assistive technology.
  const input = el('input', { className: 'orv-input no-number-format', attrs: { type: 'text', placeholder: placeholder || '', autocomplete: 'off', 'aria-label': String(message || title || '') || t('your_answer', 'Your answer') } });
  input.value = initialValue ?? '';
  const wrap = el('div', { className: 'orv-dialog-field', children: [input] });
  return openDialog({
    kind: 'prompt',
    title,
    message,
    icon: 'pencil',
    iconTone: 'blue',
    field: { wrap, input },
    cancelValue: undefined,
    buttons: [
      { role: 'cancel', text: t('cancel', 'Cancel'), className: 'orv-btn orv-btn-ghost', value: () => undefined },
      { role: 'ok', text: t('save', 'Save'), className: 'orv-btn orv-btn-primary', value: () => input.value.trim() },
    ],
  });
}

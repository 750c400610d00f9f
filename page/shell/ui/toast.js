// Toast messages: one line of plain text with the icon and sound of its kind.
import { stripEmojis } from './format.js';
import { playSound } from './sound.js';
import { iconElement } from './icons.js';
import { el } from './dom.js';
import { t } from './language.js';

const KINDS = {
  success: { icon: 'circle-check', sound: 'pop-alert', className: 'orv-toast-success' },
  error: { icon: 'circle-x', sound: 'error', className: 'orv-toast-error' },
  info: { icon: 'info', sound: 'pop-alert', className: 'orv-toast-info' },
  warning: { icon: 'triangle-alert', sound: 'pop-alert', className: 'orv-toast-warning' },
};

// At most this many toasts at once: a new one retires the oldest.
export const MAX_TOASTS = 3;
const MIN_MS = 4500;
const MAX_MS = 14000;
const MS_PER_CHAR = 65;

export function toastDuration(cleanText, durationMs) {
  if (typeof durationMs === 'number' && durationMs > 0) return durationMs;
  return Math.min(MAX_MS, Math.max(MIN_MS, cleanText.length * MS_PER_CHAR));
}

function container() {
  let box = document.getElementById('toast-container');
  if (!box) {
    box = el('div', { className: 'orv-toast-container', attrs: { id: 'toast-container', 'aria-live': 'polite', role: 'status' } });
    document.body.appendChild(box);
  } else if (!box.classList.contains('orv-toast-container')) {
    box.classList.add('orv-toast-container');
  }
  return box;
}

function fadeOut(toast, ms) {
  if (toast.dataset.leaving) return;
  toast.dataset.leaving = '1';
  toast.classList.add('orv-toast-leave');
  setTimeout(() => toast.remove(), ms);
}

// The same message shown again while it is on screen (a scan confirmed per
// item, a notice raised by two parts of the page) is one toast: its count
// goes up and its time starts again, without another sound.
function repeatOf(box, text, kindName) {
  return [...box.children].find((n) => !n.dataset.leaving && n.dataset.toastKind === kindName && n.dataset.toastText === text) ?? null;
}

export function showToast(message, type = 'info', durationMs) {
  if (message === null || message === undefined || message === '') return;
  const text = stripEmojis(message);
  if (!text) return;
  const kindName = KINDS[type] ? type : 'info';
  const kind = KINDS[kindName];
  const box = container();
  const same = repeatOf(box, text, kindName);
  if (same) {
    const times = (Number(same.dataset.toastTimes) || 1) + 1;
    same.dataset.toastTimes = String(times);
    let count = same.querySelector('.orv-toast-count');
    if (!count) {
      count = el('span', { className: 'orv-toast-count', attrs: { 'aria-hidden': 'true' } });
      same.querySelector('.orv-toast-text')?.after(count);
    }
    count.textContent = `×${times}`;
    same.restartTimer?.();
    return;
  }

  const toast = el('div', { className: `orv-toast ${kind.className}`, attrs: { role: kindName === 'error' ? 'alert' : 'status', 'data-toast-kind': kindName } });
  const icon = el('span', { className: 'orv-toast-icon' });
  icon.appendChild(iconElement(kind.icon, 'w-5 h-5'));
  const body = el('div', { className: 'orv-toast-text', text });
  const dismiss = el('button', { className: 'orv-toast-dismiss', attrs: { type: 'button', 'aria-label': t('dismiss_notification', 'Dismiss notification') } });
  dismiss.appendChild(iconElement('x', 'w-4 h-4'));
  toast.append(icon, body, dismiss);
  toast.dataset.toastText = text;

  box.appendChild(toast);
  const showing = [...box.children].filter((n) => !n.dataset.leaving);
  for (const old of showing.slice(0, Math.max(0, showing.length - MAX_TOASTS))) fadeOut(old, 150);
  playSound(kind.sound);

  const ms = toastDuration(text, durationMs);
  let timer = setTimeout(() => fadeOut(toast, 300), ms);
  toast.restartTimer = () => { clearTimeout(timer); timer = setTimeout(() => fadeOut(toast, 300), ms); };
  toast.addEventListener('mouseenter', () => clearTimeout(timer));
  toast.addEventListener('mouseleave', () => {
    clearTimeout(timer);
    timer = setTimeout(() => fadeOut(toast, 300), 2000);
  });
  dismiss.addEventListener('click', () => {
    clearTimeout(timer);
    fadeOut(toast, 250);
  });
}

// Digit grouping in amount fields while the user types ("12500" shows as
// "12,500"). Readers always go through fmt.parseNumber.

const SKIP_TYPES = new Set(['hidden', 'checkbox', 'radio', 'date', 'datetime-local', 'datetime', 'time', 'file', 'password', 'email', 'search', 'month', 'week', 'color', 'range', 'submit', 'button', 'reset', 'image']);
const NOT_AMOUNT = ['phone', 'pin', 'tin', 'zip', 'code', 'sku', 'tax', 'time', 'search', 'title', 'name', 'chat', 'msg'];
const AMOUNT = /amount|price|cost|salary|qty|quantity|stock_qty|threshold|unit_price|profit|wage|commission|hourly_rate/i;

/**
 * Rewrites typed text with grouped digits. While typing a trailing "." is
 * kept so the user can go on with the decimals; on leaving the field it is dropped.
 */
export function groupAmountText(text, { final = false } = {}) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return '';
  const negative = trimmed.startsWith('-');
  const kept = trimmed.replace(/[^0-9.]/g, '');
  const dot = kept.indexOf('.');
  let intPart = dot === -1 ? kept : kept.slice(0, dot);
  const fraction = dot === -1 ? null : kept.slice(dot + 1).replace(/\./g, '');
  if (!intPart) intPart = '0';
  let out = intPart.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  if (fraction !== null && !(final && fraction === '')) out += '.' + fraction;
  return (negative ? '-' : '') + out;
}

export function isAmountField(input) {
  if (!input || input.tagName !== 'INPUT') return false;
  const type = (input.getAttribute('type') || 'text').toLowerCase();
  if (SKIP_TYPES.has(type)) return false;
  if (input.id === 'ai-chat-input' || input.closest('#ai-assistant-widget, #ai-chat-drawer')) return false;
  if (input.classList.contains('no-number-format')) return false;
  if (input.readOnly || input.disabled) return false;
  if (input.classList.contains('number-format')) return true;
  const words = [input.id, input.getAttribute('name') || '', input.className].join(' ').toLowerCase();
  if (NOT_AMOUNT.some((w) => words.includes(w))) return false;
  return AMOUNT.test(words) || type === 'number';
}

function digitsBefore(text, caret) {
  return text.slice(0, caret).replace(/[^0-9.]/g, '').length;
}

function caretAfterDigits(text, count) {
  if (count <= 0) return text.startsWith('-') ? 1 : 0;
  let seen = 0;
  for (let i = 0; i < text.length; i++) {
    if (/[0-9.]/.test(text[i])) seen++;
    if (seen === count) return i + 1;
  }
  return text.length;
}

function onInput(event) {
  const input = event.target;
  if (!input.classList?.contains('number-format') || !isAmountField(input)) return;
  const before = input.value;
  // A lone minus sign is the start of a negative amount: leave it for the digits.
  if (before.trim() === '-') return;
  const next = groupAmountText(before);
  if (next === before) return;
  const caret = input.selectionStart ?? before.length;
  const keep = digitsBefore(before, caret);
  input.value = next;
  try {
    const pos = caretAfterDigits(next, keep);
    input.setSelectionRange(pos, pos);
  } catch { /* field type without a caret */ }
}

function onBlur(event) {
  const input = event.target;
  if (!input.classList?.contains('number-format') || !input.value) return;
  if (!isAmountField(input)) return;
  input.value = groupAmountText(input.value, { final: true });
}

function prepare(input) {
  if (!isAmountField(input)) return;
  if ((input.getAttribute('type') || '').toLowerCase() === 'number') {
    input.setAttribute('type', 'text');
    input.setAttribute('inputmode', 'decimal');
  }
  input.classList.add('number-format');
  if (input.value) input.value = groupAmountText(input.value, { final: true });
}

let listening = false;

export function initNumberFormatting(root) {
  if (typeof document === 'undefined') return;
  if (!listening) {
    listening = true;
    document.addEventListener('input', onInput, true);
    document.addEventListener('blur', onBlur, true);
    document.addEventListener('focusin', (e) => { if (e.target?.tagName === 'INPUT') prepare(e.target); }, true);
    // Views draw their forms after load: fields are prepared as they appear.
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType !== 1) continue;
          if (n.tagName === 'INPUT') prepare(n);
          else if (n.firstElementChild) n.querySelectorAll('input').forEach(prepare);
        }
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  }
  (root || document).querySelectorAll('input').forEach(prepare);
}

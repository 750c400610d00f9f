// Busy states: the full-screen overlay, inline loaders, busy form buttons and
// the "Opening..." state of buttons that open modal pages.
import { el, escapeHtml } from './dom.js';
import { iconElement } from './icons.js';

const DOTS = '<span class="orv-dots" aria-hidden="true"><span>.</span><span>.</span><span>.</span></span>';

/** Markup of a message whose "..." becomes three animated dots. */
export function formatLoaderDots(message) {
  const text = message === undefined || message === null || message === '' ? 'Just a moment...' : String(message);
  if (!text.includes('...')) return escapeHtml(text);
  return escapeHtml(text.replace(/\.+\s*$/, '').replace(/\.\.\.$/, '')) + DOTS;
}

export function showLoader(message = 'Just a moment...') {
  let overlay = document.getElementById('global-loader');
  if (!overlay) {
    overlay = el('div', { className: 'orv-global-loader hidden', attrs: { id: 'global-loader', role: 'alert', 'aria-busy': 'true' } });
    const card = el('div', { className: 'orv-global-loader-card' });
    card.append(el('div', { className: 'orv-spinner orv-spinner-lg' }), el('div', { className: 'orv-loader-message', attrs: { id: 'loader-message' } }));
    overlay.appendChild(card);
    document.body.appendChild(overlay);
  }
  overlay.classList.add('orv-global-loader');
  let msg = document.getElementById('loader-message');
  if (!msg) {
    msg = el('div', { className: 'orv-loader-message', attrs: { id: 'loader-message' } });
    overlay.appendChild(msg);
  }
  msg.innerHTML = formatLoaderDots(message);
  overlay.classList.remove('hidden');
}

export function hideLoader() {
  document.getElementById('global-loader')?.classList.add('hidden');
}

/** Markup of a centred spinner with its message, for a view that is loading. */
export function renderPremiumLoader(message = 'Loading...') {
  return `<div class="orv-inline-loader" role="status" aria-live="polite">
    <div class="orv-spinner"></div>
    <div class="orv-inline-loader-text">${formatLoaderDots(message)}</div>
  </div>`;
}

/** Disables a form's submit button while saving and restores its label after. */
export function setFormBusy(form, busy, label) {
  const button = form?.querySelector?.('button[type="submit"], input[type="submit"]') || form?.querySelector?.('button:not([type="button"])');
  if (!button) return;
  if (busy) {
    if (!button.hasAttribute('data-idle-label')) button.setAttribute('data-idle-label', button.textContent);
    button.disabled = true;
    button.setAttribute('aria-busy', 'true');
    button.textContent = 'Saving…';
  } else {
    button.disabled = false;
    button.removeAttribute('aria-busy');
    button.textContent = label ?? button.getAttribute('data-idle-label') ?? button.textContent;
    button.removeAttribute('data-idle-label');
  }
}

function setButtonOpening(button) {
  const hadText = button.textContent.trim().length > 0;
  const saved = { nodes: [...button.childNodes], width: button.style.width, disabled: button.disabled };
  button.style.width = `${button.getBoundingClientRect().width}px`;
  button.disabled = true;
  button.setAttribute('aria-busy', 'true');
  const spin = el('span', { className: 'orv-btn-spinner' });
  spin.appendChild(iconElement('loader-circle', 'w-4 h-4 animate-spin'));
  button.replaceChildren(spin);
  if (hadText) button.appendChild(el('span', { text: 'Opening...' }));
  return () => {
    if (!button.isConnected) return;
    button.replaceChildren(...saved.nodes);
    button.style.width = saved.width;
    button.disabled = saved.disabled;
    button.removeAttribute('aria-busy');
  };
}

/** Wraps an opener so that the button that called it shows "Opening..." until it finishes. */
export function withBusyButton(fn) {
  if (typeof fn !== 'function' || fn.__orvBusyWrapped) return fn;
  const wrapped = function (...args) {
    const ev = typeof window !== 'undefined' ? window.event : null;
    const button = ev && ev.type === 'click' ? ev.target?.closest?.('button') : null;
    if (!button || button.hasAttribute('data-no-loader') || button.disabled) return fn.apply(this, args);
    const restore = setButtonOpening(button);
    let result;
    try {
      result = fn.apply(this, args);
    } catch (err) {
      restore();
      throw err;
    }
    if (result && typeof result.then === 'function') {
      return Promise.resolve(result).finally(restore);
    }
    restore();
    return result;
  };
  wrapped.__orvBusyWrapped = true;
  return wrapped;
}

/** Wraps every global open…Modal operation present now (other than openModal). */
export function wrapModalOpeners(target = globalThis) {
  for (const name of Object.keys(target)) {
    if (name === 'openModal' || !/^open.*Modal$/.test(name)) continue;
    const fn = target[name];
    if (typeof fn === 'function' && !fn.__orvBusyWrapped) target[name] = withBusyButton(fn);
  }
}

// Tooltips that take the place of the system's title tooltips. The text is
// plain text; only **bold** runs and line breaks are honoured.
import { el } from './dom.js';

let tip = null;
let showTimer = null;
let hideTimer = null;
let currentTarget = null;
let touchMode = false;

/** Builds the tooltip's content nodes from text with **bold** runs and line breaks. */
export function tooltipContent(text) {
  const frag = document.createDocumentFragment();
  const parts = String(text ?? '').split(/(\*\*[^*]+\*\*)/g);
  for (const part of parts) {
    if (!part) continue;
    const bold = /^\*\*([^*]+)\*\*$/.exec(part);
    const lines = (bold ? bold[1] : part).split('\n');
    lines.forEach((line, i) => {
      if (i > 0) frag.appendChild(document.createElement('br'));
      if (bold) frag.appendChild(el('strong', { text: line }));
      else frag.appendChild(document.createTextNode(line));
    });
  }
  return frag;
}

function tipElement() {
  if (tip && tip.isConnected) return tip;
  tip = el('div', { className: 'orv-tooltip', attrs: { role: 'tooltip', id: 'orv-tooltip', 'aria-hidden': 'true' } });
  tip.append(el('div', { className: 'orv-tooltip-inner' }), el('div', { className: 'orv-tooltip-arrow' }));
  document.body.appendChild(tip);
  return tip;
}

function moveTitle(node) {
  if (!node.hasAttribute?.('title')) return;
  const title = node.getAttribute('title');
  node.removeAttribute('title');
  if (node.hasAttribute('data-no-tooltip')) return;
  if (title) node.setAttribute('data-orv-tooltip', title);
}

function tooltipText(node) {
  return node.getAttribute('data-tooltip') || node.getAttribute('data-tip') || node.getAttribute('data-orv-tooltip') || '';
}

const OPPOSITE = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

function place(target, side) {
  const box = tipElement();
  const r = target.getBoundingClientRect();
  const w = box.offsetWidth;
  const h = box.offsetHeight;
  const vw = window.innerWidth;
  const vh = window.innerHeight;
  const at = (s) => {
    if (s === 'top') return { x: r.left + r.width / 2 - w / 2, y: r.top - 8 - h };
    if (s === 'bottom') return { x: r.left + r.width / 2 - w / 2, y: r.bottom + 8 };
    if (s === 'left') return { x: r.left - 8 - w, y: r.top + r.height / 2 - h / 2 };
    return { x: r.right + 8, y: r.top + r.height / 2 - h / 2 };
  };
  let chosen = side in OPPOSITE ? side : 'top';
  let p = at(chosen);
  const tooClose = (s, q) => (s === 'top' && q.y < 10) || (s === 'bottom' && q.y + h > vh - 10) || (s === 'left' && q.x < 10) || (s === 'right' && q.x + w > vw - 10);
  if (tooClose(chosen, p)) {
    chosen = OPPOSITE[chosen];
    p = at(chosen);
  }
  const x = Math.min(Math.max(10, p.x), vw - 10 - w);
  const y = Math.min(Math.max(10, p.y), vh - 10 - h);
  box.style.left = `${x}px`;
  box.style.top = `${y}px`;
  box.setAttribute('data-side', chosen);
  const arrow = box.querySelector('.orv-tooltip-arrow');
  if (chosen === 'top' || chosen === 'bottom') {
    arrow.style.left = `${Math.min(w - 12, Math.max(6, r.left + r.width / 2 - x - 5))}px`;
    arrow.style.top = '';
  } else {
    arrow.style.top = `${Math.min(h - 12, Math.max(6, r.top + r.height / 2 - y - 5))}px`;
    arrow.style.left = '';
  }
}

export function showTooltip(element, text, position = 'top') {
  if (!element || !text) return;
  clearTimeout(hideTimer);
  const box = tipElement();
  const inner = box.querySelector('.orv-tooltip-inner');
  inner.replaceChildren();
  const heading = element.getAttribute?.('data-tooltip-title');
  if (heading) inner.appendChild(el('div', { className: 'orv-tooltip-title', text: heading }));
  const body = el('div', { className: 'orv-tooltip-text' });
  body.appendChild(tooltipContent(text));
  inner.appendChild(body);
  const shortcut = element.getAttribute?.('data-tooltip-shortcut') || element.getAttribute?.('data-shortcut');
  if (shortcut) {
    const keys = el('div', { className: 'orv-tooltip-keys' });
    shortcut.split('+').map((k) => k.trim()).filter(Boolean).forEach((k, i) => {
      if (i) keys.appendChild(document.createTextNode('+'));
      keys.appendChild(el('kbd', { text: k }));
    });
    inner.appendChild(keys);
  }
  box.setAttribute('data-variant', element.getAttribute?.('data-tooltip-variant') || 'default');
  box.classList.add('orv-tooltip-visible');
  box.setAttribute('aria-hidden', 'false');
  currentTarget = element;
  place(element, position);
}

export function hideTooltip(immediately = false) {
  clearTimeout(showTimer);
  clearTimeout(hideTimer);
  const doHide = () => {
    tip?.classList.remove('orv-tooltip-visible');
    tip?.setAttribute('aria-hidden', 'true');
    currentTarget = null;
  };
  if (immediately) doHide();
  else hideTimer = setTimeout(doHide, 60);
}

function targetOf(node) {
  return node?.closest?.('[data-tooltip], [data-tip], [data-orv-tooltip]') || null;
}

function positionOf(node) {
  return node.getAttribute('data-tooltip-position') || node.getAttribute('data-tip-pos') || 'top';
}

let installed = false;
export function initPremiumTooltips(root) {
  if (typeof document === 'undefined') return;
  const scope = root || document.body;
  if (scope) {
    if (scope.hasAttribute?.('title')) moveTitle(scope);
    scope.querySelectorAll?.('[title]').forEach(moveTitle);
  }
  if (installed) return;
  installed = true;
  if (window.innerWidth < 1024 || matchMedia?.('(hover: none)').matches) touchMode = true;

  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes' && r.attributeName === 'title') moveTitle(r.target);
      for (const n of r.addedNodes || []) {
        if (n.nodeType !== 1) continue;
        moveTitle(n);
        n.querySelectorAll?.('[title]').forEach(moveTitle);
      }
    }
  }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['title'] });

  document.addEventListener('pointerover', (event) => {
    if (event.pointerType === 'touch') { touchMode = true; return; }
    if (touchMode) return;
    const target = targetOf(event.target);
    if (!target || target === currentTarget) return;
    clearTimeout(showTimer);
    clearTimeout(hideTimer);
    const delay = tip?.classList.contains('orv-tooltip-visible') ? 40 : 110;
    showTimer = setTimeout(() => { if (target.isConnected) showTooltip(target, tooltipText(target), positionOf(target)); }, delay);
  });
  document.addEventListener('pointerout', (event) => {
    const target = targetOf(event.target);
    if (!target || target.contains(event.relatedTarget)) return;
    clearTimeout(showTimer);
    hideTooltip();
  });
  document.addEventListener('focusin', (event) => {
    const target = targetOf(event.target);
    if (target && event.target === target) showTooltip(target, tooltipText(target), positionOf(target));
  });
  document.addEventListener('focusout', () => hideTooltip(true));
  document.addEventListener('click', () => hideTooltip(true), true);
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') hideTooltip(true); }, true);
  window.addEventListener('scroll', () => hideTooltip(true), true);
  window.addEventListener('resize', () => {
    if (window.innerWidth < 1024) touchMode = true;
    hideTooltip(true);
  });
}

// Wide tables scroll sideways by the dock buttons, mouse drag and the wheel.
import { refreshIcons } from './icons.js';

const CONTAINER = '.overflow-x-auto, .orv-table-scroll, [data-table-scroll]';

function visible(node) {
  if (!node.isConnected) return false;
  const r = node.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < window.innerHeight;
}

function scrollsSideways(node) {
  return node.scrollWidth - node.clientWidth > 2;
}

function firstVisibleContainer() {
  return [...document.querySelectorAll(CONTAINER)].find((n) => visible(n) && scrollsSideways(n)) || null;
}

export function scrollActiveTable(direction) {
  const box = firstVisibleContainer();
  if (!box) return;
  const toStart = direction === 'left' || direction === 'start' || (typeof direction === 'number' && direction < 0);
  const toEnd = direction === 'right' || direction === 'end' || (typeof direction === 'number' && direction > 0);
  if (!toStart && !toEnd) return;
  box.scrollTo({ left: toStart ? 0 : box.scrollWidth, behavior: 'smooth' });
}

let dragInstalled = false;
export function initMouseDragScroll() {
  if (dragInstalled || typeof document === 'undefined') return;
  dragInstalled = true;
  let drag = null;
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const box = e.target.closest?.(CONTAINER);
    if (!box || !scrollsSideways(box)) return;
    if (e.target.closest('button, input, select, textarea, a, label, [contenteditable]')) return;
    drag = { box, x: e.clientX, left: box.scrollLeft, moved: false };
  });
  document.addEventListener('mousemove', (e) => {
    if (!drag) return;
    const dx = e.clientX - drag.x;
    if (!drag.moved && Math.abs(dx) <= 4) return;
    drag.moved = true;
    drag.box.classList.add('orv-dragging');
    drag.box.scrollLeft = drag.left - dx * 1.5;
    e.preventDefault();
  });
  document.addEventListener('mouseup', () => {
    if (!drag) return;
    const { moved, box } = drag;
    drag = null;
    box.classList.remove('orv-dragging');
    if (moved) {
      const swallow = (ev) => { ev.stopPropagation(); ev.preventDefault(); };
      document.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => document.removeEventListener('click', swallow, true), 0);
    }
  });
}

let wheelInstalled = false;
export function initTouchpadWheelScroll() {
  if (wheelInstalled || typeof document === 'undefined') return;
  wheelInstalled = true;
  document.addEventListener('wheel', (e) => {
    const dock = e.target.closest?.('#globalTableScrollDock');
    const box = dock ? firstVisibleContainer() : e.target.closest?.(CONTAINER);
    if (!box || !scrollsSideways(box)) return;
    const sideways = Math.abs(e.deltaX) > 0 && Math.abs(e.deltaX) >= Math.abs(e.deltaY);
    if (!sideways && !e.shiftKey && !dock) return;
    const delta = sideways ? e.deltaX : e.deltaY;
    box.scrollLeft += delta * 1.2;
    e.preventDefault();
  }, { passive: false });
}

function dockElement() {
  let dock = document.getElementById('globalTableScrollDock');
  if (!dock) {
    dock = document.createElement('div');
    dock.id = 'globalTableScrollDock';
    dock.className = 'orv-scroll-dock hidden';
    dock.innerHTML = `<button type="button" data-no-loader aria-label="Scroll table left" data-dock-dir="left"><i data-lucide="chevron-left" class="w-4 h-4"></i></button>
      <button type="button" data-no-loader aria-label="Scroll table right" data-dock-dir="right"><i data-lucide="chevron-right" class="w-4 h-4"></i></button>`;
    dock.addEventListener('click', (e) => {
      const dir = e.target.closest('[data-dock-dir]')?.getAttribute('data-dock-dir');
      if (dir) scrollActiveTable(dir);
    });
    document.body.appendChild(dock);
    refreshIcons(dock);
  }
  return dock;
}

export function updateTableScrollDockVisibility() {
  if (typeof document === 'undefined' || !document.body) return;
  const dock = dockElement();
  // A view that scrolls its own tables marks itself data-no-scroll-dock.
  const optedOut = !!document.querySelector('#mainContent [data-no-scroll-dock]');
  const show = !optedOut && !!firstVisibleContainer();
  dock.classList.toggle('hidden', !show);
  if (!show) return;
  const bar = [...document.querySelectorAll('[data-modal-bottom], .orv-bottom-bar')].find(visible);
  dock.style.bottom = bar ? `${(bar.offsetHeight || 58) + 12}px` : '16px';
}

let dockInstalled = false;
export function initScrollDockVisibilityController() {
  if (dockInstalled || typeof window === 'undefined') return;
  dockInstalled = true;
  window.addEventListener('resize', updateTableScrollDockVisibility);
  window.addEventListener('scroll', updateTableScrollDockVisibility, true);
  setInterval(updateTableScrollDockVisibility, 400);
  updateTableScrollDockVisibility();
}

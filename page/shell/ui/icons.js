// Icons: the kit draws its own icons as inline SVG; markup written by views
// uses <i data-lucide="name"> and is turned into SVG by refreshIcons().
//
// The sign-in screen and the shell's messages need a handful of icons; the
// whole set is a large module the first screen must not wait for. The few
// are imported one by one (only they are bundled here); the set is loaded on
// the first request for any other icon and then draws every placeholder
// still waiting in the page.
// (Their own files: the package's index would bring the whole set along.)
import createElement from 'lucide/dist/esm/createElement.mjs';
import X from 'lucide/dist/esm/icons/x.mjs';
import Info from 'lucide/dist/esm/icons/info.mjs';
import CircleCheck from 'lucide/dist/esm/icons/circle-check.mjs';
import CircleX from 'lucide/dist/esm/icons/circle-x.mjs';
import TriangleAlert from 'lucide/dist/esm/icons/triangle-alert.mjs';
import WifiOff from 'lucide/dist/esm/icons/wifi-off.mjs';
import CloudOff from 'lucide/dist/esm/icons/cloud-off.mjs';
import RefreshCw from 'lucide/dist/esm/icons/refresh-cw.mjs';
import RotateCcw from 'lucide/dist/esm/icons/rotate-ccw.mjs';
import Search from 'lucide/dist/esm/icons/search.mjs';

const FIRST = { X, Info, CircleCheck, CircleX, TriangleAlert, WifiOff, CloudOff, RefreshCw, RotateCcw, Search };
let all = null;
let loading = null;

function toPascal(name) {
  return String(name).replace(/(^|-)([a-z0-9])/g, (whole, dash, ch) => ch.toUpperCase());
}

const safeName = (name) => String(name).replace(/[^a-z0-9-]/g, '');
const node = (name) => (all ?? FIRST)[toPascal(name)];

function draw(placeholder, iconNode, name) {
  const attrs = { 'aria-hidden': 'true' };
  for (const a of placeholder.attributes) if (a.name !== 'data-lucide') attrs[a.name] = a.value;
  attrs.class = `lucide lucide-${name} ${placeholder.getAttribute('class') ?? ''}`.trim();
  placeholder.replaceWith(createElement(iconNode, attrs));
}

/** Draws the placeholders under root whose icons are at hand; true when some wait for the whole set. */
function drawKnown(root) {
  let waiting = false;
  for (const i of root.querySelectorAll('[data-lucide]')) {
    const name = i.getAttribute('data-lucide');
    const found = node(name);
    if (found) draw(i, found, name);
    else if (!all) waiting = true;
  }
  return waiting;
}

/** Loads the whole set once; every placeholder then in the page is drawn. */
function loadAllIcons() {
  loading ??= import('./icon-set.js').then(({ icons }) => {
    all = icons;
    if (typeof document !== 'undefined') drawKnown(document);
    return icons;
  });
  return loading;
}

/** An SVG element for a lucide icon name (kebab case), or an empty span when unknown. */
export function iconElement(name, className = 'w-4 h-4') {
  const found = node(name);
  if (found) return createElement(found, { class: `lucide lucide-${name} ${className}`, 'aria-hidden': 'true' });
  if (all) return document.createElement('span');
  // drawn in place once the set is here
  const placeholder = document.createElement('i');
  placeholder.setAttribute('data-lucide', safeName(name));
  placeholder.setAttribute('class', className);
  void loadAllIcons();
  return placeholder;
}

/** Markup of an icon placeholder; names are restricted to lucide's own characters. */
export function iconHtml(name, className = 'w-4 h-4') {
  const safeClass = String(className).replace(/[^A-Za-z0-9 _:/.[\]-]/g, '');
  return `<i data-lucide="${safeName(name)}" class="${safeClass}"></i>`;
}

// Placeholders drawn by markup wait for the page to be idle: at start-up
// they sit in screens not shown yet, and the set must not compete with the
// first screen for the processor.
function loadWhenIdle() {
  if (loading) return;
  if (typeof globalThis.requestIdleCallback === 'function') globalThis.requestIdleCallback(() => void loadAllIcons(), { timeout: 2000 });
  else setTimeout(() => void loadAllIcons(), 200);
}

export function refreshIcons(root) {
  if (typeof document === 'undefined') return;
  try {
    if (drawKnown(root || document)) loadWhenIdle();
  } catch (err) {
    console.warn('[UI] icon refresh failed', err);
  }
}

export const lucide = {
  get icons() { return all ?? FIRST; },
  createIcons: (options = {}) => refreshIcons(options.root),
};

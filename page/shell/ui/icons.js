// Icons: the kit draws its own icons as inline SVG; markup written by views
// uses <i data-lucide="name"> and is turned into SVG by refreshIcons().
import { createIcons, createElement, icons } from 'lucide';

function toPascal(name) {
  return String(name).replace(/(^|-)([a-z0-9])/g, (all, dash, ch) => ch.toUpperCase());
}

/** An SVG element for a lucide icon name (kebab case), or an empty span when unknown. */
export function iconElement(name, className = 'w-4 h-4') {
  const node = icons[toPascal(name)];
  if (!node) return document.createElement('span');
  const svg = createElement(node, { class: `lucide lucide-${name} ${className}`, 'aria-hidden': 'true' });
  return svg;
}

/** Markup of an icon placeholder; names are restricted to lucide's own characters. */
export function iconHtml(name, className = 'w-4 h-4') {
  const safeName = String(name).replace(/[^a-z0-9-]/g, '');
  const safeClass = String(className).replace(/[^A-Za-z0-9 _:/.[\]-]/g, '');
  return `<i data-lucide="${safeName}" class="${safeClass}"></i>`;
}

export function refreshIcons(root) {
  if (typeof document === 'undefined') return;
  try {
    createIcons({ icons, root: root || document, attrs: {} });
  } catch (err) {
    console.warn('[UI] icon refresh failed', err);
  }
}

export const lucide = {
  icons,
  createIcons: (options = {}) => createIcons({ icons, ...options }),
};

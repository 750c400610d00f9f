// The start-up loader of index.html, which covers the page until the first
// screen is drawn.
const loader = () => document.getElementById('initial-loader');

/** Fades the loader out; it takes no clicks while it fades. */
export function hideInitialLoader() {
  const el = loader();
  if (!el || el.dataset.fading) return;
  el.dataset.fading = 'true';
  el.style.pointerEvents = 'none';
  el.style.transition = 'opacity 500ms';
  el.style.opacity = '0';
  setTimeout(() => el.remove(), 500);
}

/** Takes the loader away at once: the sign-in form drawn under it is ready for input. */
export function removeInitialLoader() {
  loader()?.remove();
}

// Whether the page holds work the user has not finished: a form with typed
// input, or a basket with lines. The lifecycle never reloads (and never
// redraws) such a page on its own.

const TYPED = 'input:not([type=hidden]):not([type=radio]):not([type=checkbox]):not([type=button]):not([type=submit]):not([type=search]):not([readonly]):not([disabled]), textarea:not([readonly]):not([disabled])';

/** True when the main area or an open modal page holds the user's input. */
export function holdsUserInput(root = typeof document === 'undefined' ? null : document) {
  if (!root?.querySelector) return false;
  if (root.querySelector('[data-holds-input]')) return true;
  const scopes = [root.getElementById?.('mainContent'), ...root.querySelectorAll('.orv-modal-page')].filter(Boolean);
  for (const scope of scopes) {
    for (const field of scope.querySelectorAll(TYPED)) {
      if (field.closest('[data-transient-input]')) continue;
      const value = String(field.value ?? '');
      if (value.trim() !== '' && value !== String(field.defaultValue ?? '')) return true;
    }
  }
  return false;
}

// Keys of a tab list: one Tab stop (the selected tab), arrow keys move to the
// next or previous tab and select it, Home and End go to the first and last.
// The view keeps drawing the tabs (aria-selected, the roving tabindex) in
// its own select(tab) call; this only turns keys into that call.

/** The tabs of `list` that can be chosen (not hidden, not disabled). */
function tabsOf(list) {
  return [...list.querySelectorAll('[role="tab"]')].filter((tab) => !tab.disabled && !tab.hidden && !tab.closest('[hidden]'));
}

/**
 * Wires the arrow keys, Home and End of a `role="tablist"` element.
 * `select(tab)` is called with the tab to show; focus then moves to it.
 * Returns a function that removes the handler.
 */
export function wireTabKeys(list, select) {
  if (!list) return () => {};
  const vertical = list.getAttribute('aria-orientation') === 'vertical';
  const next = vertical ? 'ArrowDown' : 'ArrowRight';
  const prev = vertical ? 'ArrowUp' : 'ArrowLeft';
  const onKey = (event) => {
    const current = event.target.closest?.('[role="tab"]');
    if (!current || !list.contains(current)) return;
    const tabs = tabsOf(list);
    const i = tabs.indexOf(current);
    if (i < 0) return;
    let to = null;
    if (event.key === next) to = tabs[(i + 1) % tabs.length];
    else if (event.key === prev) to = tabs[(i - 1 + tabs.length) % tabs.length];
    else if (event.key === 'Home') to = tabs[0];
    else if (event.key === 'End') to = tabs[tabs.length - 1];
    if (!to) return;
    event.preventDefault();
    select(to);
    to.focus();
  };
  list.addEventListener('keydown', onKey);
  return () => list.removeEventListener('keydown', onKey);
}

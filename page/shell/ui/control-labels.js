// The kit's selects and date pickers keep their value in a hidden input
// with the id the view chose, so a view's <label for="that id"> would name
// nothing. Here such a label is tied to the control's button: the button is
// named by the label and its current choice, and clicking the label focuses
// the button. Modal pages and views get this after they are drawn.

/** Ties every `label[for]` inside `root` that names a kit control to its button. */
export function labelKitControls(root = document) {
  if (!root?.querySelectorAll) return;
  root.querySelectorAll('label[for]').forEach((label) => {
    const id = label.getAttribute('for');
    const trigger = id ? document.getElementById(`trigger-${id}`) : null;
    const input = id ? document.getElementById(id) : null;
    if (!trigger || input?.type !== 'hidden') return;
    if (!label.id) label.id = `label-for-${id}`;
    const parts = [label.id];
    if (document.getElementById(`label-${id}`)) parts.push(`label-${id}`);
    trigger.setAttribute('aria-labelledby', parts.join(' '));
    if (!label.dataset.kitLabel) {
      label.dataset.kitLabel = 'true';
      label.addEventListener('click', (event) => { event.preventDefault(); trigger.focus(); });
    }
  });
}

// Reads codes out of a barcode field. A hardware scanner types the code a
// character at a time within milliseconds and ends with Enter; a person
// types slowly or pastes. Enter looks the code up at once; otherwise the
// lookup waits until the text has been still for `settleMs`. Either way a
// scan is one lookup, not one per character, and the same code is not
// looked up twice for one burst (Enter after the pause, or a pause after
// Enter).

export function createCodeReader({ onCode, settleMs = 250, setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let timer = null;
  let lastSent = null;

  const send = (text) => {
    const code = String(text ?? '').trim();
    if (!code || code === lastSent) return;
    lastSent = code;
    onCode(code);
  };

  return {
    /** The field's text changed (a typed or scanned character, a paste). */
    input(text) {
      if (timer !== null) clearTimer(timer);
      // A change after a lookup starts a new code.
      lastSent = null;
      timer = setTimer(() => { timer = null; send(text); }, settleMs);
    },
    /** Enter was pressed in the field. */
    enter(text) {
      if (timer !== null) { clearTimer(timer); timer = null; }
      send(text);
    },
    /** The field was cleared by the form after a match: the next scan of the same code counts. */
    reset() {
      if (timer !== null) { clearTimer(timer); timer = null; }
      lastSent = null;
    },
  };
}

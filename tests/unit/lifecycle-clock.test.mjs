// When the page may reload itself: after it was really hidden for five
// minutes, never because time passed while the user worked, and never over
// the user's input. The clock is ours: each case moves it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAwayClock, resumePlanFor } from '../../page/shell/connectivity/timing.js';

const MIN = 60000;

function session() {
  let t = 1_000_000;
  const saved = new Map();
  const store = { get: (k) => saved.get(k) ?? null, set: (k, v) => saved.set(k, v), remove: (k) => saved.delete(k) };
  const clock = createAwayClock({ now: () => t, store });
  // what a resume after the steps so far would decide
  const resume = (holdsInput = false) => resumePlanFor(clock.takeAway(), { holdsInput });
  return { clock, resume, move: (ms) => { t += ms; }, saved };
}

test('only time hidden counts: active use, offline work and short absences never reload', () => {
  const cases = [
    // [steps, holds input, reloads?]
    ['active 5.3 min, then a focus change', (s) => { s.resume(); s.move(5.3 * MIN); }, false, false],
    ['offline 5.5 min with the page shown, then the network returns', (s) => { s.move(5.5 * MIN); }, false, false],
    ['hidden 2 min, shown, active 4 min, focus change', (s) => { s.clock.hidden(); s.move(2 * MIN); s.clock.shown(); s.resume(); s.move(4 * MIN); }, false, false],
    ['hidden 6 min, then shown', (s) => { s.clock.hidden(); s.move(6 * MIN); s.clock.shown(); }, false, true],
    ['hidden 6 min with a basket on screen', (s) => { s.clock.hidden(); s.move(6 * MIN); s.clock.shown(); }, true, false],
    ['the device slept 7 min while shown', (s) => { s.clock.slept(7 * MIN); }, false, true],
    ['hidden twice 3 min each', (s) => { for (let i = 0; i < 2; i += 1) { s.clock.hidden(); s.move(3 * MIN); s.clock.shown(); s.resume(); } }, false, false],
  ];
  for (const [name, steps, holdsInput, reloads] of cases) {
    const s = session();
    steps(s);
    assert.equal(s.resume(holdsInput).reload, reloads, name);
  }
});

test('an absence is acted on once; a page holding input checks its connection instead of redrawing', () => {
  const s = session();
  s.clock.hidden();
  s.move(6 * MIN);
  assert.equal(s.saved.size, 1, 'the hiding moment survives a reload of the page');
  s.clock.shown();
  assert.equal(s.saved.size, 0);
  assert.deepEqual(resumePlanFor(s.clock.takeAway(), { holdsInput: true }), { reload: false, checkStalled: true, rerender: false });
  assert.equal(s.resume().reload, false, 'the next resume starts from zero');
  assert.equal(s.clock.hiddenFor(), 0);
  s.clock.hidden();
  s.move(MIN);
  assert.equal(s.clock.hiddenFor(), MIN);
});

// Pure rules behind the kit's widgets: dropdown placement, time options,
// toast display time, and the paging, tag grouping and load order of lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { computeDropdownPlacement } from '../../page/shell/ui/dropdown.js';
import { timeOptions } from '../../page/shell/ui/select.js';
import { toastDuration } from '../../page/shell/ui/toast.js';
import { formatLoaderDots } from '../../page/shell/ui/loaders.js';
import { playSound } from '../../page/shell/ui/sound.js';
import { pageStep, tagsByRecord, loadSequence } from '../../page/shell/ui/list-parts.js';

function place(trigger, extra = {}) {
  return computeDropdownPlacement({ viewportWidth: 1000, viewportHeight: 800, trigger: { left: 100, width: 200, ...trigger }, ...extra });
}

test('a list opens upwards only when the room below is short and there is more above', () => {
  const cases = [
    // room below = 800 - bottom - 12; room above = top - 12
    [{ top: 412, bottom: 588 }, {}, true], // 200 below, 400 above
    [{ top: 500, bottom: 528 }, {}, false], // 260 below opens down whatever is above
    [{ top: 100, bottom: 588 }, {}, false], // 200 below but only 88 above
    [{ top: 500, bottom: 528 }, { forceUp: true }, true],
    [{ top: 412, bottom: 588 }, { forceDown: true }, false],
  ];
  for (const [trigger, extra, up] of cases) assert.equal(place(trigger, extra).up, up, JSON.stringify({ trigger, extra }));
  const down = place({ top: 100, bottom: 130 });
  assert.equal(down.top, 136);
  const upward = place({ top: 412, bottom: 588 });
  assert.equal(upward.bottom, 800 - 412 + 6);
});

test('a list stays 12 inside the window and a calendar is at least 280 wide', () => {
  assert.equal(place({ top: 10, bottom: 40, left: 800, width: 300 }).left, 688);
  assert.equal(place({ top: 10, bottom: 40, left: 5, width: 300 }).left, 12);
  const cal = place({ top: 10, bottom: 40, left: 900, width: 120 }, { minWidth: 280 });
  assert.equal(cal.width, 280);
  assert.equal(cal.left, 1000 - 12 - 280);
});

test('the scrolling part of a list is sized to the room, between 70 and 320', () => {
  assert.equal(place({ top: 10, bottom: 40 }, { searchBarHeight: 45 }).listHeight, 320);
  // 800-700-12 = 88 below, 688 above -> opens up with plenty of room
  assert.equal(place({ top: 700, bottom: 730 }).up, true);
  // Tight inside a scrolling box: 100 below inside the box.
  const boxed = place({ top: 300, bottom: 330 }, { scrollBox: { top: 0, bottom: 430 }, searchBarHeight: 45 });
  assert.equal(boxed.up, true);
  const tiny = computeDropdownPlacement({ viewportWidth: 400, viewportHeight: 200, trigger: { top: 60, bottom: 90, left: 0, width: 100 } });
  assert.equal(tiny.listHeight, 75); // max(98-8, 120) - 45
});

test('time select options: 72 quarter hours by default, 12-hour labels', () => {
  const all = timeOptions();
  assert.equal(all.length, 72);
  assert.deepEqual(all[0], { value: '06:00', label: '6:00 AM' });
  assert.deepEqual(all[all.length - 1], { value: '23:45', label: '11:45 PM' });
  assert.equal(all.find((o) => o.value === '12:30').label, '12:30 PM');
  assert.equal(timeOptions({ startHour: 0, endHour: 0 }).find((o) => o.value === '00:15').label, '12:15 AM');
  assert.deepEqual(timeOptions({ interval: 30, startHour: 13, endHour: 13 }).map((o) => o.label), ['1:00 PM', '1:30 PM']);
});

test('toast display time and loader dots', () => {
  assert.equal(toastDuration('x'.repeat(20)), 4500);
  assert.equal(toastDuration('x'.repeat(100)), 6500);
  assert.equal(toastDuration('x'.repeat(300)), 14000);
  assert.equal(toastDuration('short', 2000), 2000);
  assert.match(formatLoaderDots('Loading...'), /^Loading<span class="orv-dots"/);
  assert.equal(formatLoaderDots('Saving'), 'Saving');
  assert.match(formatLoaderDots(''), /^Just a moment<span/);
  assert.equal(formatLoaderDots('<b>x</b>'), '&lt;b&gt;x&lt;/b&gt;');
});

test('sounds: one play per name within 500 ms, none when switched off', async () => {
  const played = [];
  const store = new Map();
  globalThis.Audio = class { constructor(src) { this.src = src; } play() { played.push([this.src, this.volume]); return Promise.reject(new Error('no device')); } };
  globalThis.localStorage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) };
  try {
    playSound('error');
    playSound('error');
    playSound('pop-alert');
    assert.deepEqual(played, [['/audio/error.mp3', 0.5], ['/audio/pop-alert.mp3', 0.5]]);
    await new Promise((r) => setTimeout(r, 520));
    playSound('error');
    assert.equal(played.length, 3);
    store.set('orv_sound_pref', 'false');
    await new Promise((r) => setTimeout(r, 520));
    playSound('notification');
    assert.equal(played.length, 3);
  } finally {
    delete globalThis.Audio;
    delete globalThis.localStorage;
  }
});

test('list paging: a step stays within 1 … pages, a step outside is refused', () => {
  const cases = [
    [1, -1, 3, null], [1, 1, 3, 2], [3, 1, 3, null], [3, -1, 3, 2], [2, '1', 3, 3], [1, 1, 1, null],
  ];
  for (const [page, delta, pages, next] of cases) assert.equal(pageStep(page, delta, pages), next, `${page}${delta > 0 ? '+' : ''}${delta} of ${pages}`);
});

test('list tags are grouped by their record, numeric and text ids alike, in their order', () => {
  const byRecord = tagsByRecord([
    { sale_id: 7, tag: 'vip' }, { sale_id: 'a', tag: 'bulk' }, { sale_id: '7', tag: 'late' },
  ], 'sale_id');
  assert.deepEqual([...byRecord.keys()], ['7', 'a']);
  assert.deepEqual(byRecord.get('7').map((t) => t.tag), ['vip', 'late']);
});

test('only the latest load of a list may draw', () => {
  const loads = loadSequence();
  const first = loads.begin();
  assert.equal(first(), true);
  const second = loads.begin();
  assert.deepEqual([first(), second()], [false, true]);
  assert.equal(loadSequence().begin()(), true, 'each list counts its own loads');
});

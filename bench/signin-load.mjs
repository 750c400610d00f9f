// Cold load of the sign-in screen in Chromium, from the page server that
// scripts/bench.sh started: a fresh browser context (empty cache) per run,
// timed from navigation to a usable form (the start-up loader gone, the
// sign-in button on screen: the page's own code has drawn and wired it), and
// the JavaScript it fetched before that point, as sent (compressed) and as
// unpacked. Prints the median and the spread; never fails on a number. One
// load before the counted ones warms the browser itself up.
//
// The test runs in the page's own animation frames from the document's
// creation (an init script), so the time is the first frame in which the
// form is usable. A poll sent from here starts only after a few round trips
// to the browser, which on a loaded machine came hundreds of ms after the
// form and timed the tool instead of the page.
import { chromium } from 'playwright-core';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const RUNS = Number(process.env.SIGNIN_RUNS || 7);

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const runs = [];
try {
  // The first page a freshly started browser loads also pays for starting its
  // network and renderer services; that load is shown, not counted.
  for (let i = -1; i < RUNS; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
      const frame = () => {
        const button = document.getElementById('mainLoginBtn');
        if (document.getElementById('initial-loader') || !button || !button.checkVisibility()) requestAnimationFrame(frame);
        else window.signinUsableAt = performance.now();
      };
      requestAnimationFrame(frame);
    });
    await page.goto(`${PAGE}/app/index.html`, { waitUntil: 'commit' });
    const usable = await page.waitForFunction(() => window.signinUsableAt, null, { polling: 100, timeout: 60000 });
    const at = await usable.jsonValue();
    const js = await page.evaluate((until) => performance.getEntriesByType('resource')
      .filter((e) => /\.m?js(\?|$)/.test(e.name) && e.responseEnd <= until)
      .reduce((s, e) => ({ sent: s.sent + e.encodedBodySize, unpacked: s.unpacked + e.decodedBodySize, files: s.files + 1 }),
        { sent: 0, unpacked: 0, files: 0 }), at);
    if (i < 0) console.log(`warm-up load (not counted): ${at.toFixed(0)} ms`);
    else runs.push({ at, ...js });
    await context.close();
  }
} finally {
  await browser.close();
}
const sorted = (k) => runs.map((r) => r[k]).sort((a, b) => a - b);
const median = (k) => sorted(k)[Math.floor(runs.length / 2)];
const kb = (b) => `${(b / 1024).toFixed(0)} KB`;
console.log(`cold load to a usable sign-in form (${RUNS} runs): median ${median('at').toFixed(0)} ms, `
  + `range ${sorted('at')[0].toFixed(0)}-${sorted('at').at(-1).toFixed(0)} ms (goal 400 ms)`);
console.log(`JavaScript before the form: ${median('files')} files, ${kb(median('sent'))} sent, `
  + `${kb(median('unpacked'))} unpacked (goal 200 KB sent)`);

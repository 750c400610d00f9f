// Interface language lookup and the two dictionaries.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { t } from '../../page/shell/ui/language.js';
import { en, sw, TEXTS } from '../../page/shell/i18n/index.js';
import { state } from '../../page/shell/state.js';

beforeEach(() => { state.lang = undefined; });

test('every key has a non-empty English and Kiswahili text', () => {
  const problems = [];
  for (const [key, pair] of Object.entries(TEXTS)) {
    if (!/^[a-z0-9_]+$/.test(key)) problems.push(`${key}: key is not lower case with underscores`);
    if (!Array.isArray(pair) || pair.length !== 2) problems.push(`${key}: not an [en, sw] pair`);
    else if (!String(pair[0]).trim() || !String(pair[1]).trim()) problems.push(`${key}: empty text`);
  }
  assert.deepEqual(problems, []);
  assert.deepEqual(Object.keys(sw).sort(), Object.keys(en).sort());
  // Placeholders appear in both languages.
  for (const key of Object.keys(en)) {
    const holes = (s) => (s.match(/\{\w+\}/g) || []).sort().join();
    assert.equal(holes(sw[key]), holes(en[key]), key);
  }
});

test('the dictionaries cover every key the screens look up in the kit', () => {
  const sources = ['shell/ui/modal.js', 'shell/ui/dialogs.js', 'shell/ui/select.js', 'shell/ui/date-picker.js', 'shell/ui/theme.js'];
  const missing = [];
  for (const file of sources) {
    const text = readFileSync(new URL(`../../page/${file}`, import.meta.url), 'utf8');
    for (const m of text.matchAll(/\bt\('([a-z0-9_]+)'/g)) if (!en[m[1]]) missing.push(`${file}: ${m[1]}`);
  }
  assert.deepEqual(missing, []);
});

test('t: current language, then English, then the default, then the key', () => {
  const cases = [
    ['en', 'save', undefined, 'Save'],
    ['sw', 'save', undefined, 'Hifadhi'],
    ['sw', 'nav_overview', 'x', 'Muhtasari wa Biashara'],
    ['en', 'nav_staff', undefined, 'Staff & HR'],
    ['sw', 'offline_sales_queued', undefined, 'mauzo yamehifadhiwa (nje ya mtandao)'],
    ['en', 'nav_sales', undefined, 'Sales'],
    ['sw', 'allowlist', undefined, 'Ruhusa za Tawi'],
    ['en', 'not_a_key', 'Fallback', 'Fallback'],
    ['sw', 'not_a_key', 'Fallback', 'Fallback'],
    ['en', 'not_a_key', undefined, 'not_a_key'],
    ['en', 'not_a_key', '', 'not_a_key'],
    ['fr', 'cancel', undefined, 'Cancel'],
  ];
  for (const [lang, key, def, expected] of cases) {
    state.lang = lang;
    assert.equal(t(key, def), expected, `${lang}/${key}`);
  }
});

test('t: language from state, else the stored choice, else English; placeholders filled on request', () => {
  const store = new Map();
  globalThis.localStorage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)) };
  try {
    state.lang = undefined;
    assert.equal(t('cancel'), 'Cancel');
    store.set('app_lang', 'sw');
    assert.equal(t('cancel'), 'Ghairi');
    state.lang = 'en';
    assert.equal(t('cancel'), 'Cancel');
    assert.equal(t('items_selected', '', { count: 4 }), '4 selected');
    state.lang = 'sw';
    assert.equal(t('items_selected', '', { count: 4 }), 'Zilizochaguliwa: 4');
    assert.equal(t('items_selected'), 'Zilizochaguliwa: {count}');
  } finally {
    delete globalThis.localStorage;
  }
});

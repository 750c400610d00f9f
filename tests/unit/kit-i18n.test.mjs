// Interface language lookup and the two dictionaries.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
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

/** Every page/shell source file (the dictionaries themselves excepted). */
function shellSources() {
  const root = new URL('../../page/shell/', import.meta.url);
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) { if (entry.name !== 'i18n') walk(path); } else if (entry.name.endsWith('.js')) out.push(path);
    }
  };
  walk(root.pathname);
  return out;
}

test('every text key the shell and the kit use has both languages, and the English is the text written beside it', async () => {
  const { VIEWS, GROUPS } = await import('../../page/shell/nav/views.js');
  const { navigatorItems, navigatorTitleKey, navigatorGroupKey } = await import('../../page/shell/nav/navigator.js');
  const { TEXTS_A } = await import('../../page/shell/i18n/texts-a.js');
  const { TEXTS_B } = await import('../../page/shell/i18n/texts-b.js');
  const { TEXTS_SHELL } = await import('../../page/shell/i18n/texts-shell.js');
  const { TEXTS_SIGNIN } = await import('../../page/shell/i18n/texts-signin.js');
  const ownTexts = { ...TEXTS_SHELL, ...TEXTS_SIGNIN };
  const used = []; // [where, key, English written in the code or null]
  const patterns = [
    /\bt\(\s*'([a-z0-9_]+)'\s*,\s*'((?:\\.|[^'\\])*)'/g, // t('key', 'English')
    /\bt\(\s*'([a-z0-9_]+)'\s*,\s*"((?:\\.|[^"\\])*)"/g,
    /\bt\(\s*'([a-z0-9_]+)'\s*\)/g, // t('key')
    /setI18nText\([^,]+,\s*'([a-z0-9_]+)'\s*,\s*'((?:\\.|[^'\\])*)'/g,
    /setMainButtonLabel\(\s*'([a-z0-9_]+)'\s*,\s*'([^']*)'/g,
    /\['([a-z0-9_]+)',\s*'([^']*)'\]/g, // [key, English] pairs handed on
    /data-i18n(?:-placeholder|-aria-label|-title)?="([a-z0-9_]+)"/g,
  ];
  for (const file of shellSources()) {
    const text = readFileSync(file, 'utf8');
    for (const re of patterns) {
      for (const m of text.matchAll(re)) {
        if (['owner', 'en'].includes(m[1])) continue; // role and language pairs, not text keys
        used.push([file.split('/page/')[1], m[1], m[2] ?? null]);
      }
    }
  }
  // Every sidebar item and section heading of the views table has its texts.
  for (const view of VIEWS) if (view.group) used.push(['views.js', view.label?.[0], null]);
  for (const [key] of Object.values(GROUPS)) used.push(['views.js', key, null]);
  for (const role of ['owner', 'branch', 'sysadmin']) {
    for (const item of navigatorItems(role)) {
      used.push(['navigator.js', navigatorTitleKey(item), item.title]);
      used.push(['navigator.js', navigatorGroupKey(item), item.category]);
    }
  }
  const problems = [];
  for (const [where, key, english] of used) {
    const pair = TEXTS[key];
    if (!key) problems.push(`${where}: an item without a text key`);
    else if (!pair) problems.push(`${where}: ${key} has no texts`);
    else if (english !== null && english.replace(/\\'/g, "'") !== pair[0] && !String(english).startsWith('{')) {
      // A key shared with an older screen may keep that screen's English only when it is not new here.
      if (ownTexts[key]) problems.push(`${where}: ${key} is "${pair[0]}" but the screen was written with "${english}"`);
    }
  }
  assert.deepEqual(problems, []);
  // The patterns still see each way a key is written (a call, a markup attribute, a label helper, a table).
  const seen = new Set(used.map((u) => u[1]));
  for (const key of ['enter_email_password', 'tab_branch_manager', 'country_code', 'sign_out_question', 'nav_capital', 'nav_group_main_navigation']) assert.ok(seen.has(key), key);
  // The shell's and the sign-in screen's tables do not silently replace an older key or each other's.
  const clashes = Object.keys(ownTexts).filter((k) => TEXTS_A[k] || TEXTS_B[k] || (TEXTS_SHELL[k] && TEXTS_SIGNIN[k]));
  assert.deepEqual(clashes, []);
});

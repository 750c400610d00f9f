#!/usr/bin/env node
// Builds the site root the host embeds: build/page/.
//
//   page/assets/       copied as they are (pages, manifest, release notes ...)
//   page/shell/main.js bundled by esbuild into /assets/ with code splitting
//   page/shell/styles.css built by Tailwind into one hashed style sheet
//   page/assets/logo.svg the one drawing every image of the site is made from
//
// The result is assembled in a staging folder and then synced into
// build/page/, writing only files whose bytes changed and removing files that
// are gone, so an unchanged page leaves the host's asset table alone.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import {
  cpSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync,
  statSync, unlinkSync, writeFileSync,
} from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateImages } from './page/images.mjs';
import { mobileconfig } from './page/mobileconfig.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = join(ROOT, 'build', 'page');
const STAGE = join(ROOT, 'build', '.page-stage');
const IMAGE_CACHE = join(ROOT, 'build', '.page-images');
const ORIGIN = 'http://orvanta.localhost:8790';

// Sources inside assets/ that are inputs of the build, not files of the site.
const BUILD_ONLY = new Set(['logo.svg']);

const log = (msg) => console.log(`[page] ${msg}`);

function shortHash(bytes) {
  return createHash('sha256').update(bytes).digest('hex').slice(0, 8).toUpperCase();
}

function walk(dir) {
  if (!existsSync(dir)) return [];
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...walk(full));
    else if (entry.isFile()) files.push(full);
  }
  return files;
}

async function bundleScripts() {
  const result = await build({
    absWorkingDir: ROOT,
    entryPoints: ['page/shell/main.js'],
    outdir: join(STAGE, 'assets'),
    bundle: true,
    format: 'esm',
    splitting: true,
    minify: true,
    target: ['es2020'],
    entryNames: '[name]-[hash]',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    publicPath: '/assets/',
    loader: { '.ttf': 'file', '.woff': 'file', '.woff2': 'file', '.png': 'file', '.svg': 'file' },
    metafile: true,
    logLevel: 'warning',
    legalComments: 'none',
  });
  const outputs = result.metafile.outputs;
  const entryOut = Object.keys(outputs).find((o) => outputs[o].entryPoint === 'page/shell/main.js');
  if (!entryOut) throw new Error('esbuild produced no output for page/shell/main.js');
  const toUrl = (o) => '/' + relative(STAGE, resolve(ROOT, o)).split(sep).join('/');
  const preloads = outputs[entryOut].imports
    .filter((i) => i.kind === 'import-statement' && i.path.endsWith('.js'))
    .map((i) => toUrl(i.path));
  const chunks = Object.keys(outputs).filter((o) => o.endsWith('.js')).length;
  log(`bundled page/shell/main.js into ${chunks} module(s)`);
  return { entry: toUrl(entryOut), preloads };
}

function buildStyles() {
  const tmp = join(STAGE, 'styles.tmp.css');
  execFileSync(join(ROOT, 'node_modules', '.bin', 'tailwindcss'), [
    '-c', join(ROOT, 'page', 'tailwind.config.cjs'), '-i', join(ROOT, 'page', 'shell', 'styles.css'),
    '-o', tmp, '--minify',
  ], { cwd: ROOT, stdio: ['ignore', 'ignore', 'pipe'] });
  const css = readFileSync(tmp);
  const name = `styles-${shortHash(css)}.css`;
  renameSync(tmp, join(STAGE, 'assets', name));
  log(`style sheet /assets/${name} (${css.length} bytes)`);
  return `/assets/${name}`;
}

function copyAssets() {
  const src = join(ROOT, 'page', 'assets');
  for (const file of walk(src)) {
    const rel = relative(src, file);
    if (BUILD_ONLY.has(rel.split(sep).join('/'))) continue;
    const dest = join(STAGE, rel);
    mkdirSync(dirname(dest), { recursive: true });
    cpSync(file, dest);
  }
}

// Every page may carry the two markers; the application shell must.
function fillMarkers(styleUrl, scripts) {
  const styleTag = `<link rel="stylesheet" href="${styleUrl}">`;
  const scriptTags = [
    ...scripts.preloads.map((p) => `<link rel="modulepreload" href="${p}">`),
    `<script type="module" src="${scripts.entry}"></script>`,
  ].join('\n  ');
  for (const file of walk(STAGE).filter((f) => f.endsWith('.html'))) {
    const html = readFileSync(file, 'utf8');
    if (!html.includes('<!-- STYLES -->') && !html.includes('<!-- SCRIPTS -->')) continue;
    writeFileSync(file, html.replace('<!-- STYLES -->', styleTag).replace('<!-- SCRIPTS -->', scriptTags));
  }
  const app = readFileSync(join(STAGE, 'app', 'index.html'), 'utf8');
  if (!app.includes(scripts.entry) || !app.includes(styleUrl)) {
    throw new Error('page/assets/app/index.html lacks the <!-- STYLES --> or <!-- SCRIPTS --> marker');
  }
}

// Copies the staged tree into OUT, touching only what changed.
function sync() {
  mkdirSync(OUT, { recursive: true });
  const staged = new Set(walk(STAGE).map((f) => relative(STAGE, f)));
  let written = 0;
  let removed = 0;
  for (const rel of staged) {
    const from = join(STAGE, rel);
    const to = join(OUT, rel);
    const bytes = readFileSync(from);
    if (existsSync(to) && statSync(to).size === bytes.length && readFileSync(to).equals(bytes)) continue;
    mkdirSync(dirname(to), { recursive: true });
    writeFileSync(to, bytes);
    written++;
  }
  for (const file of walk(OUT)) {
    if (!staged.has(relative(OUT, file))) { unlinkSync(file); removed++; }
  }
  // Empty folders left behind by removed files.
  const dirs = (d) => readdirSync(d, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => join(d, e.name));
  const prune = (d) => { for (const c of dirs(d)) prune(c); if (d !== OUT && readdirSync(d).length === 0) rmSync(d, { recursive: true }); };
  prune(OUT);
  // The host's build repacks its asset table when this stamp moves.
  const stamp = join(ROOT, 'build', '.page-stamp');
  if (written + removed > 0 || !existsSync(stamp)) writeFileSync(stamp, `${new Date().toISOString()}\n`);
  log(`${staged.size} files in build/page (${written} written, ${removed} removed)`);
}

async function main() {
  rmSync(STAGE, { recursive: true, force: true });
  mkdirSync(join(STAGE, 'assets'), { recursive: true });
  copyAssets();
  execFileSync('bash', [join(ROOT, 'scripts', 'gen-sounds.sh'), join(STAGE, 'audio')], { stdio: 'inherit' });
  const scripts = await bundleScripts();
  const styleUrl = buildStyles();
  fillMarkers(styleUrl, scripts);
  generateImages(join(ROOT, 'page', 'assets', 'logo.svg'), STAGE, IMAGE_CACHE, log);
  writeFileSync(join(STAGE, 'orvanta.mobileconfig'),
    mobileconfig(ORIGIN, readFileSync(join(STAGE, 'apple-touch-icon.png'))));
  sync();
  rmSync(STAGE, { recursive: true, force: true });
}

main().catch((err) => {
  console.error(`[page] build failed: ${err.stack || err.message}`);
  process.exit(1);
});

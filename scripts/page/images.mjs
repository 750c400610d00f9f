// Every image of the site, made from the one drawing in page/assets/logo.svg.
// Compositions (splash screens, word mark, banners) are written as SVG around
// the logo and rendered with rsvg-convert; ImageMagick makes the ICO, the JPEG
// and the animated GIF. Results are cached by the logo's and this file's
// content, so an unchanged logo costs nothing on the next build.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const BACKGROUND = '#0b141a';
const BRAND = '#4f46e5';
const ICON_SIZES = [48, 64, 96, 128, 144, 192, 384, 512];
const SPLASHES = [
  [640, 1136], [750, 1334], [828, 1792], [1125, 2436], [1170, 2532], [1242, 2688],
  [1284, 2778], [1290, 2796], [1536, 2048], [1668, 2388], [2048, 2732],
];
const FONT = 'DejaVu Sans, Liberation Sans, sans-serif';

// The logo's drawing without its outer <svg> element, for nesting.
function logoBody(svg) {
  const open = svg.indexOf('>', svg.indexOf('<svg'));
  const close = svg.lastIndexOf('</svg>');
  if (open < 0 || close < 0) throw new Error('page/assets/logo.svg is not an SVG document');
  return svg.slice(open + 1, close).replace(/<title>[^<]*<\/title>/, '');
}

function placeLogo(body, x, y, size, extra = '') {
  return `<svg x="${x}" y="${y}" width="${size}" height="${size}" viewBox="0 0 512 512" ${extra}>${body}</svg>`;
}

function svgDoc(w, h, content) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${content}</svg>`;
}

function splash(body, w, h) {
  const size = Math.round(Math.min(w, h) * 0.32);
  const x = Math.round((w - size) / 2);
  const y = Math.round(h / 2 - size * 0.75);
  const fontSize = Math.round(size * 0.24);
  return svgDoc(w, h, `<rect width="100%" height="100%" fill="${BACKGROUND}"/>`
    + placeLogo(body, x, y, size)
    + `<text x="${w / 2}" y="${y + size + fontSize * 1.6}" text-anchor="middle" font-family="${FONT}" `
    + `font-size="${fontSize}" font-weight="bold" fill="#ffffff">Orvanta</text>`);
}

function wordmark(body, dark) {
  return svgDoc(960, 256, placeLogo(body, 0, 0, 256)
    + `<text x="288" y="170" font-family="${FONT}" font-size="136" font-weight="bold" `
    + `fill="${dark ? '#ffffff' : '#1e1b4b'}">Orvanta</text>`);
}

function banner(body, label, from, to) {
  return svgDoc(1200, 630, `<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">`
    + `<stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>`
    + `<rect width="1200" height="630" fill="url(#bg)"/>`
    + placeLogo(body, 90, 175, 280)
    + `<text x="420" y="290" font-family="${FONT}" font-size="84" font-weight="bold" fill="#ffffff">Orvanta</text>`
    + `<text x="424" y="380" font-family="${FONT}" font-size="56" fill="#e0e7ff">${label}</text>`);
}

// A ring that turns around the logo, twelve frames.
function loadingFrame(body, step) {
  const angle = step * 30;
  return svgDoc(128, 128, placeLogo(body, 24, 24, 80)
    + `<circle cx="64" cy="64" r="56" fill="none" stroke="#e0e7ff" stroke-width="8"/>`
    + `<path d="M64 8 A56 56 0 0 1 120 64" fill="none" stroke="${BRAND}" stroke-width="8" `
    + `stroke-linecap="round" transform="rotate(${angle} 64 64)"/>`);
}

function chatbotSvg(body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">`
    + `<path d="M8 6h48a6 6 0 0 1 6 6v30a6 6 0 0 1-6 6H26l-12 10v-10H8a6 6 0 0 1-6-6V12a6 6 0 0 1 6-6z" fill="${BRAND}"/>`
    + placeLogo(body, 16, 8, 32) + `</svg>\n`;
}

const LOGOUT_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" `
  + `fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">`
  + `<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="M16 17l5-5-5-5"/><path d="M21 12H9"/></svg>\n`;

function render(svgFile, pngFile, w, h, background) {
  const args = ['-w', String(w), '-h', String(h), svgFile, '-o', pngFile];
  if (background) args.unshift('-b', background);
  execFileSync('rsvg-convert', args);
}

function magick(args) {
  execFileSync('convert', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function generate(logoSvg, dir) {
  const body = logoBody(logoSvg);
  const work = join(dir, '.work');
  mkdirSync(work, { recursive: true });
  const svgFile = (name, text) => { const f = join(work, name); writeFileSync(f, text); return f; };
  const logo = svgFile('logo.svg', logoSvg);

  render(logo, join(dir, 'favicon-16x16.png'), 16, 16);
  render(logo, join(dir, 'favicon-32x32.png'), 32, 32);
  for (const s of ICON_SIZES) render(logo, join(dir, `icon-${s}x${s}.png`), s, s);
  render(logo, join(dir, 'apple-touch-icon.png'), 180, 180, BRAND);
  render(logo, join(dir, 'apple-touch-icon-152x152.png'), 152, 152, BRAND);
  render(logo, join(dir, 'logo.png'), 512, 512);
  render(logo, join(dir, 'orvnofficiallogo.png'), 1024, 1024);
  render(svgFile('bg.svg', svgDoc(800, 800, placeLogo(body, 0, 0, 800, 'opacity="0.08"'))),
    join(dir, 'bg_logo.png'), 800, 800);
  render(svgFile('wordmark.svg', wordmark(body, false)), join(dir, 'orvantalogo.png'), 960, 256);
  render(svgFile('splash.svg', splash(body, 1242, 2688)), join(dir, 'splash-screen.png'), 1242, 2688);
  for (const [w, h] of SPLASHES) {
    render(svgFile(`splash-${w}x${h}.svg`, splash(body, w, h)), join(dir, `apple-splash-${w}x${h}.png`), w, h);
  }
  render(svgFile('enterprise.svg', banner(body, 'Enterprise', '#312e81', BRAND)),
    join(dir, 'enterpriseimage.png'), 1200, 630);
  render(svgFile('exclusive.svg', banner(body, 'Exclusive', '#0b141a', '#065f46')),
    join(dir, 'exclusiveimage.png'), 1200, 630);

  magick([join(dir, 'favicon-16x16.png'), join(dir, 'favicon-32x32.png'), join(dir, 'icon-48x48.png'),
    join(dir, 'favicon.ico')]);
  magick([join(dir, 'logo.png'), '-background', '#ffffff', '-alpha', 'remove', '-alpha', 'off',
    '-quality', '90', join(dir, 'logo.jpg')]);
  const frames = [];
  for (let i = 0; i < 12; i++) {
    const png = join(work, `loading-${String(i).padStart(2, '0')}.png`);
    render(svgFile(`loading-${i}.svg`, loadingFrame(body, i)), png, 128, 128, '#ffffff');
    frames.push(png);
  }
  magick(['-delay', '8', '-loop', '0', ...frames, join(dir, 'loading.gif')]);

  writeFileSync(join(dir, 'chatbot.svg'), chatbotSvg(body));
  writeFileSync(join(dir, 'logout.svg'), LOGOUT_SVG);
  rmSync(work, { recursive: true, force: true });
}

export function generateImages(logoPath, stage, cacheRoot, log) {
  const logoSvg = readFileSync(logoPath, 'utf8');
  const key = createHash('sha256').update(logoSvg)
    .update(readFileSync(fileURLToPath(import.meta.url))).digest('hex').slice(0, 16);
  const dir = join(cacheRoot, key);
  if (!existsSync(join(dir, '.complete'))) {
    rmSync(cacheRoot, { recursive: true, force: true });
    mkdirSync(dir, { recursive: true });
    generate(logoSvg, dir);
    writeFileSync(join(dir, '.complete'), '');
    log('images generated from page/assets/logo.svg');
  }
  const names = readdirSync(dir).filter((n) => !n.startsWith('.'));
  for (const name of names) cpSync(join(dir, name), join(stage, name));
  return names;
}

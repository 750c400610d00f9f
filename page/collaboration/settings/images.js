// Pictures for the profile and the documents, made small before they are
// stored as data URLs: an avatar is the picture's central square at
// 200 x 200, a document logo at most 280 pixels on its longer side.
export const MB = 1024 * 1024;

/** The source square (x, y, side) of the central square of a w x h picture. */
export function centralSquare(w, h) {
  const side = Math.min(w, h);
  return { x: Math.round((w - side) / 2), y: Math.round((h - side) / 2), side };
}

/** The size of a w x h picture scaled so that its longer side is at most `max`. */
export function fitWithin(w, h, max) {
  const scale = Math.min(1, max / Math.max(w, h));
  return { width: Math.round(w * scale), height: Math.round(h * scale) };
}

function loadImage(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => { URL.revokeObjectURL(url); resolve(img); };
    img.onerror = () => { URL.revokeObjectURL(url); reject(new Error('Not an image')); };
    img.src = url;
  });
}

export async function avatarDataUrl(file) {
  const img = await loadImage(file);
  const { x, y, side } = centralSquare(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = 200; canvas.height = 200;
  canvas.getContext('2d').drawImage(img, x, y, side, side, 0, 0, 200, 200);
  return canvas.toDataURL('image/jpeg', 0.85);
}

export async function logoDataUrl(file) {
  const img = await loadImage(file);
  const { width, height } = fitWithin(img.naturalWidth, img.naturalHeight, 280);
  const canvas = document.createElement('canvas');
  canvas.width = width; canvas.height = height;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, width, height);
  ctx.drawImage(img, 0, 0, width, height);
  return canvas.toDataURL('image/jpeg', 0.82);
}

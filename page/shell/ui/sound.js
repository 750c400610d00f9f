// Short sound cues. Files are generated at build time into /audio/.
import { keepStore } from './dom.js';

const lastPlayed = new Map();
const REPEAT_GUARD_MS = 500;

export function playSound(name) {
  if (!name || keepStore.get('orv_sound_pref') === 'false') return;
  const now = Date.now();
  const last = lastPlayed.get(name);
  if (last !== undefined && now - last < REPEAT_GUARD_MS) return;
  lastPlayed.set(name, now);
  try {
    const audio = new Audio(`/audio/${encodeURIComponent(name)}.mp3`);
    audio.volume = 0.5;
    const playing = audio.play();
    if (playing && typeof playing.catch === 'function') playing.catch(() => {});
  } catch {
    // No audio support: cues are optional.
  }
}

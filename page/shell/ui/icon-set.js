// The whole icon set, in a module of its own so that only the views that
// draw icons beyond the first few wait for it (see icons.js).
export { icons } from 'lucide';

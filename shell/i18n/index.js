// The two interface dictionaries: English and Kiswahili.
import { en } from './en.js';
import { sw } from './sw.js';

export const dictionaries = { en, sw };
export { en, sw };

// Kiswahili interface texts (see index.js for the shared table).
export { sw } from './index.js';

// English interface texts (see index.js for the shared table).
export { en } from './index.js';

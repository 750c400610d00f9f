// Where the bundled Inter files are served from (the build gives each a
// hashed file under /assets/). Imported only when a report is made.
import regular from './Inter-Regular.ttf';
import bold from './Inter-Bold.ttf';

export const INTER_URLS = { regular, bold };

// The two interface dictionaries, English and Kiswahili, built from the
// shared text tables so that every key always has both languages. Importing
// this module hands every table to t(): the application imports it before
// anything it draws, the sign-in screen (which has its own table) does not.
import { addTexts } from '../ui/language.js';
import { TEXTS_SIGNIN } from './texts-signin.js';
import { TEXTS_A } from './texts-a.js';
import { TEXTS_B } from './texts-b.js';
import { TEXTS_SHELL } from './texts-shell.js';
import { TEXTS_LISTS } from './texts-lists.js';
import { TEXTS_LIVE } from './texts-live.js';
import { TEXTS_POS } from './texts-pos.js';
import { TEXTS_SCAN } from './texts-scan.js';
import { TEXTS_REQUESTS } from './texts-requests.js';
import { TEXTS_CENTRAL } from './texts-central.js';
import { TEXTS_PEOPLE } from './texts-people.js';
import { TEXTS_REPORTS } from './texts-reports.js';
import { TEXTS_A11Y } from './texts-a11y.js';
import { TEXTS_CATALOGUE } from './texts-catalogue.js';
import { TEXTS_CAPITAL } from './texts-capital.js';
import { TEXTS_OVERVIEW } from './texts-overview.js';
import { TEXTS_DRAWER } from './texts-drawer.js';
import { TEXTS_ATTENDANCE } from './texts-attendance.js';
import { TEXTS_TILL } from './texts-till.js';
import { TEXTS_SUPPLIERS } from './texts-suppliers.js';
import { TEXTS_REVIEW } from './texts-review.js';
import { TEXTS_CUSTOMERS } from './texts-customers.js';
import { TEXTS_RETURNS } from './texts-returns.js';
import { TEXTS_DASHBOARD } from './texts-dashboard.js';
import { TEXTS_BRANCH_REPORTS } from './texts-branch-reports.js';
import { TEXTS_SETTINGS } from './texts-settings.js';
import { TEXTS_DOCUMENTS } from './texts-documents.js';
import { TEXTS_TASKS } from './texts-tasks.js';

// One table per line, so a feature adding its table touches one line here.
export const TEXTS = Object.assign({},
  TEXTS_SIGNIN,
  TEXTS_A,
  TEXTS_B,
  TEXTS_SHELL,
  TEXTS_LISTS,
  TEXTS_LIVE,
  TEXTS_POS,
  TEXTS_SCAN,
  TEXTS_REQUESTS,
  TEXTS_CENTRAL,
  TEXTS_PEOPLE,
  TEXTS_REPORTS,
  TEXTS_A11Y,
  TEXTS_CATALOGUE,
  TEXTS_CAPITAL,
  TEXTS_OVERVIEW,
  TEXTS_DRAWER,
  TEXTS_ATTENDANCE,
  TEXTS_TILL,
  TEXTS_REVIEW,
  TEXTS_CUSTOMERS,
  TEXTS_RETURNS,
  TEXTS_DASHBOARD,
  TEXTS_BRANCH_REPORTS,
  TEXTS_SETTINGS,
  TEXTS_SUPPLIERS,
  TEXTS_DOCUMENTS,
  TEXTS_TASKS,
);

function column(i) {
  const out = {};
  for (const [key, pair] of Object.entries(TEXTS)) out[key] = pair[i];
  return out;
}

export const en = column(0);
export const sw = column(1);
export const dictionaries = { en, sw };

addTexts(TEXTS);

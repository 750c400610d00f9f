// What every part of the till reads from the signed-in session: the branch,
// the business's day and its currency.
import { fmt, t } from '../../shell/ui/index.js';
import { state } from '../../shell/state.js';
import { businessDay, businessTimeZone } from '../../shell/business-day.js';
import { currencyCode } from '../../shell/ui/format.js';

export const branchId = () => state.branchId ?? state.branchProfile?.id ?? null;
export const branchName = () => state.branchProfile?.name || 'Branch';
export const zone = () => businessTimeZone(state);
export const today = (now = new Date()) => businessDay(now, zone());
export const money = (v) => fmt.currency(v);
/** The currency's code, as the amount fields' prefix ("TZS", "KES" ...). */
export const code = () => currencyCode();
/** The currency's symbol for the figure badges ("TSh" when the formatter has none). */
export const symbol = () => String(fmt.getSymbol?.() || '').trim() || 'TSh';
const locale = () => (state.lang === 'sw' ? 'sw-TZ' : 'en-US');

/** Today as weekday, month and day in words (Monday, June 2), in the business's zone. */
export const reportDate = (now = new Date()) => now.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric', timeZone: zone() });
/** Today as "Mon D, YYYY" for the quick dialog. */
export const shortDate = (now = new Date()) => now.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: zone() });
/** Today in the user's language, for headers. */
export const longDate = (now = new Date()) => now.toLocaleDateString(locale(), { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric', timeZone: zone() });
export const timeText = (iso) => (iso ? new Date(iso).toLocaleString(locale(), { timeZone: zone(), month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }) : '');

export const failed = (err) => `${t('drw_failed', 'Failed:')} ${err?.message ?? err}`;

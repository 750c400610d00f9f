// The sign-in screen's frame: its markup and its texts in the chosen
// language. This is what the page draws first, before the application's code
// has loaded, so it brings only what it needs: the markup (icons included)
// and the sign-in table of texts.
import { SIGNIN_HTML } from './markup.js';
import { TEXTS_SIGNIN } from '../i18n/texts-signin.js';
import { addTexts, initLanguage, getAppLanguage, updateStaticDomTranslations } from '../ui/language.js';

addTexts(TEXTS_SIGNIN);

/** Builds the sign-in screen (shown) as the content of root. */
export function buildSignInScreen(root) {
  root.className = 'h-full';
  const signin = document.createElement('div');
  signin.id = 'loginScreen';
  signin.className = 'h-full overflow-y-auto';
  // Static markup only: nothing from data or the address is ever placed in it.
  signin.innerHTML = SIGNIN_HTML;
  initLanguage();
  if (getAppLanguage() !== 'en') updateStaticDomTranslations(signin);
  root.replaceChildren(signin);
  return signin;
}

// Entry of the application page: the first screen. The sign-in form is drawn
// from a few small modules before anything else loads; the application
// (app.js: the backend client, the local database, realtime, the views and
// every table of texts) loads behind it.
//
// When nobody can be signed in on this start (signin/first-screen.js) the
// form is ready for input at once, and the application is fetched after the
// form has been painted. Otherwise the start-up loader stays and the
// application is fetched at once: it restores the signed-in user without the
// form ever showing, or settles on the form itself.
import { buildSignInScreen } from './signin/frame.js';
import { signInIsCertain } from './signin/first-screen.js';
import {
  setLoginRole, onRoleTabKey, toggleRegistration, toggleResetPassword, toggleBranchPinReset, togglePasswordVisibility,
} from './signin/screen.js';
import { persist } from '../data/storage.js';
import { lastRole } from './session-cache.js';
import { removeInitialLoader } from './start-loader.js';

buildSignInScreen(document.getElementById('app'));
const signInShown = signInIsCertain(persist, globalThis.location);
if (signInShown) {
  setLoginRole(lastRole() === 'branch' ? 'branch' : 'owner');
  removeInitialLoader();
}

let app = null;
let loading = null;
// A failed load is left unhandled on purpose: the page's stale-bundle guard
// (index.html) reloads the page when the application's code cannot load.
function loadApplication() {
  loading ??= import('./app.js').then((module) => {
    app = module;
    module.startApplication({ signInShown });
    return module;
  });
  return loading;
}

/** Runs fn with the application, at once when it has loaded, else once it has. */
function withApp(fn) {
  if (app) fn(app);
  else void loadApplication().then(fn);
}

if (signInShown && document.visibilityState !== 'hidden') {
  // After the form's first frame, so its paint does not wait for the
  // application's code. The timer is a net for a page hidden before that
  // frame (a hidden page draws no frames).
  const later = () => { setTimeout(loadApplication, 0); };
  requestAnimationFrame(later);
  setTimeout(loadApplication, 1000);
} else {
  loadApplication();
}

// The sign-in screen's controls. Its modes switch here at once; what needs
// the backend waits for the application. Only names in these tables run:
// markup never turns into code. (The application wires its own controls.)
const SCREEN_ACTIONS = { toggleRegistration, toggleResetPassword, toggleBranchPinReset };
const BACKEND_ACTIONS = { requestPinReset: (a) => a.screenOperations.requestPinReset() };
const own = (table, name) => Object.prototype.hasOwnProperty.call(table, name);
document.addEventListener('click', (e) => {
  const target = e.target instanceof Element ? e.target : null;
  if (!target) return;
  const role = target.closest('[data-login-role]');
  if (role) { setLoginRole(role.dataset.loginRole); return; }
  const pw = target.closest('[data-toggle-password]');
  if (pw) { togglePasswordVisibility(pw.dataset.togglePassword, pw); return; }
  const name = target.closest('[data-action]')?.dataset.action;
  if (own(SCREEN_ACTIONS, name)) { e.preventDefault(); SCREEN_ACTIONS[name](); }
  else if (own(BACKEND_ACTIONS, name)) { e.preventDefault(); withApp(BACKEND_ACTIONS[name]); }
});
const $ = (id) => document.getElementById(id);
$('roleTabs')?.addEventListener('keydown', onRoleTabKey);
$('mainLoginBtn')?.addEventListener('click', () => withApp((a) => { void a.screenOperations.login(); }));
const SUBMITS = {
  loginForm: (a) => a.screenOperations.login(), branchLoginForm: (a) => a.screenOperations.login(),
  registerForm: (a) => a.screenOperations.register(), resetPasswordForm: (a) => a.screenOperations.handlePasswordReset(),
};
for (const [id, run] of Object.entries(SUBMITS)) {
  $(id)?.addEventListener('submit', (e) => { e.preventDefault(); withApp((a) => { void run(a); }); });
}

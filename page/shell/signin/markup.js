// Markup of the sign-in screen. Static text only: nothing from data or the
// address is ever placed in here.

const input = 'w-full rounded-lg border border-slate-300 dark:border-slate-600 bg-white dark:bg-slate-900 px-3 py-2 text-sm text-slate-900 dark:text-slate-100 placeholder-slate-400 focus:outline-none focus:ring-2 focus:ring-indigo-500 focus:border-indigo-500';
const label = 'block text-xs font-medium text-slate-700 dark:text-slate-300 mb-1';
const link = 'text-xs font-medium text-indigo-700 hover:text-indigo-800 dark:text-indigo-300';
const primary = 'w-full inline-flex items-center justify-center gap-2 rounded-lg bg-indigo-600 hover:bg-indigo-700 disabled:opacity-60 disabled:cursor-not-allowed text-white text-sm font-semibold py-2.5 shadow-sm transition';
const back = 'w-full text-center text-xs font-medium text-slate-600 hover:text-slate-800 dark:text-slate-300 py-1';

// The screen's three icons (from the page's icon set), written out so that the
// first screen draws them without any icon code.
function svg(cls, name, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" class="${cls}" aria-hidden="true" data-icon="${name}">${body}</svg>`;
}
const EYE = '<path d="M2.062 12.348a1 1 0 0 1 0-.696 10.75 10.75 0 0 1 19.876 0 1 1 0 0 1 0 .696 10.75 10.75 0 0 1-19.876 0"/><circle cx="12" cy="12" r="3"/>';
const STORE = '<path d="M15 21v-5a1 1 0 0 0-1-1h-4a1 1 0 0 0-1 1v5"/><path d="M17.774 10.31a1.12 1.12 0 0 0-1.549 0 2.5 2.5 0 0 1-3.451 0 1.12 1.12 0 0 0-1.548 0 2.5 2.5 0 0 1-3.452 0 1.12 1.12 0 0 0-1.549 0 2.5 2.5 0 0 1-3.77-3.248l2.889-4.184A2 2 0 0 1 7 2h10a2 2 0 0 1 1.653.873l2.895 4.192a2.5 2.5 0 0 1-3.774 3.244"/><path d="M4 10.95V19a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-8.05"/>';
const LOG_OUT = '<path d="m16 17 5-5-5-5"/><path d="M21 12H9"/><path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/>';

function passwordField(id, text, key, placeholder = '', placeholderKey = '') {
  return `
    <div>
      <label for="${id}" class="${label}" data-i18n="${key}">${text}</label>
      <div class="relative">
        <input id="${id}" type="password" autocomplete="current-password" class="${input} pr-10" placeholder="${placeholder}"${placeholderKey ? ` data-i18n-placeholder="${placeholderKey}"` : ''}>
        <button type="button" class="absolute inset-y-0 right-0 px-3 text-slate-500 hover:text-slate-700 dark:text-slate-400" data-toggle-password="${id}" aria-label="Show password" data-i18n-aria-label="show_password">${svg('w-4 h-4', 'eye', EYE)}</button>
      </div>
    </div>`;
}

export const SIGNIN_HTML = `
<main id="signinMain" class="min-h-full w-full flex items-center justify-center p-4 bg-gradient-to-br from-indigo-50 via-white to-sky-50 dark:from-slate-900 dark:via-slate-900 dark:to-slate-800">
  <div class="w-full max-w-md">
    <div class="bg-white dark:bg-slate-800 rounded-2xl shadow-xl ring-1 ring-slate-200 dark:ring-slate-700 p-6 sm:p-7 space-y-4">
      <div class="text-center space-y-1">
        <button type="button" id="loginLogo" class="mx-auto flex h-12 w-12 items-center justify-center rounded-xl bg-indigo-600 text-white shadow select-none" aria-label="Orvanta">
          ${svg('w-6 h-6', 'store', STORE)}
        </button>
        <h1 class="text-xl font-bold text-slate-900 dark:text-white">Orvanta</h1>
        <p id="loginSubtitle" class="text-xs uppercase tracking-wide text-indigo-700 dark:text-indigo-300 font-semibold" data-i18n="signin_subtitle">Business &amp; Branch Management</p>
        <p id="loginGreeting" class="text-sm text-slate-600 dark:text-slate-300" data-i18n="signin_greeting">Welcome back, please sign in</p>
      </div>

      <div id="roleTabs" role="tablist" aria-label="Sign in as" data-i18n-aria-label="signin_as" class="relative grid grid-cols-2 rounded-lg bg-slate-100 dark:bg-slate-700 p-1 text-sm font-medium">
        <span id="roleSlider" aria-hidden="true" class="absolute top-1 bottom-1 left-1 w-[calc(50%-0.25rem)] rounded-md bg-white dark:bg-slate-900 shadow transition-transform duration-200"></span>
        <button type="button" id="btn-owner" role="tab" aria-selected="true" aria-controls="ownerFields" tabindex="0" class="relative z-10 py-2 rounded-md text-indigo-700 dark:text-white" data-login-role="owner" data-i18n="tab_business_admin">Business Admin</button>
        <button type="button" id="btn-branch" role="tab" aria-selected="false" aria-controls="branchSelector" tabindex="-1" class="relative z-10 py-2 rounded-md text-slate-600 dark:text-slate-300" data-login-role="branch" data-i18n="tab_branch_manager">Branch Manager</button>
      </div>
      <input type="hidden" id="roleSelect" value="owner">

      <div id="ownerFields" role="tabpanel" aria-labelledby="btn-owner">
        <form id="loginForm" class="space-y-3" autocomplete="on">
          <div>
            <label for="ownerEmail" class="${label}" data-i18n="email">Email</label>
            <input id="ownerEmail" type="text" inputmode="email" autocomplete="username" class="${input}" placeholder="you@business.com">
          </div>
          ${passwordField('ownerPassword', 'Password', 'password_label')}
          <div id="adminKeywordContainer" class="hidden">
            <label for="adminKeyword" class="${label}" data-i18n="keyword_pass">Keyword Pass</label>
            <input id="adminKeyword" type="password" autocomplete="off" class="${input}">
          </div>
          <div class="flex justify-end"><button type="button" class="${link}" data-action="toggleResetPassword" data-i18n="forgot_password">Forgot Password?</button></div>
          <button type="submit" class="hidden" tabindex="-1" aria-hidden="true"></button>
        </form>
      </div>

      <div id="branchSelector" role="tabpanel" aria-labelledby="btn-branch" class="hidden">
        <form id="branchLoginForm" class="space-y-3">
          <div>
            <label for="branchEmailInput" class="${label}" data-i18n="manager_email">Manager Email</label>
            <input id="branchEmailInput" type="email" autocomplete="username" class="${input}" placeholder="manager@business.com">
          </div>
          ${passwordField('branchPasswordInput', 'Password', 'password_label')}
          <div class="flex justify-end"><button type="button" class="${link}" data-action="toggleBranchPinReset" data-i18n="forgot_password">Forgot Password?</button></div>
          <button type="submit" class="hidden" tabindex="-1" aria-hidden="true"></button>
        </form>
      </div>

      <div id="branchPinReset" class="hidden space-y-3">
        <div>
          <h2 class="text-base font-semibold text-slate-900 dark:text-white" data-i18n="request_pin_reset">Request PIN Reset</h2>
          <p class="text-xs text-slate-600 dark:text-slate-300" data-i18n="ask_admin_pin_reset">Ask the admin to reset your PIN.</p>
        </div>
        <div>
          <label for="reqOwnerEmail" class="${label}" data-i18n="admin_email">Admin Email</label>
          <input id="reqOwnerEmail" type="email" class="${input}">
        </div>
        <div>
          <label for="reqBranchName" class="${label}" data-i18n="branch_name">Branch Name</label>
          <input id="reqBranchName" type="text" class="${input}">
        </div>
        <button type="button" id="reqPinBtn" class="${primary}" data-action="requestPinReset" data-i18n="send_request">Send Request</button>
        <button type="button" class="${back}" data-action="toggleBranchPinReset" data-i18n="back_to_login">Back to Login</button>
      </div>

      <form id="registerForm" class="hidden space-y-3">
        <h2 class="text-base font-semibold text-slate-900 dark:text-white" data-i18n="create_business_account">Create your business account</h2>
        <div>
          <label for="regBusinessName" class="${label}" data-i18n="business_name">Business Name</label>
          <input id="regBusinessName" type="text" class="${input}">
        </div>
        <div>
          <label for="regPhone" class="${label}" data-i18n="mobile_number">Mobile Number</label>
          <div class="flex gap-2">
            <select id="regCountryCode" class="${input} !w-32" aria-label="Country code" data-i18n-aria-label="country_code">
              <option value="+255" selected>+255 Tanzania</option>
              <option value="+254">+254 Kenya</option>
              <option value="+256">+256 Uganda</option>
              <option value="+250">+250 Rwanda</option>
              <option value="+1" data-i18n="country_usa">+1 USA</option>
              <option value="+44" data-i18n="country_uk">+44 UK</option>
              <option value="" data-i18n="country_other">Other</option>
            </select>
            <input id="regPhone" type="tel" class="${input}">
          </div>
        </div>
        <div>
          <label for="regEmail" class="${label}" data-i18n="email">Email</label>
          <input id="regEmail" type="email" autocomplete="email" class="${input}">
        </div>
        ${passwordField('regPassword', 'Password', 'password_label', 'At least 6 characters', 'at_least_6_chars')}
        <button type="submit" id="regBtn" class="${primary}" data-i18n="create_account">Create Account</button>
        <button type="button" class="${back}" data-action="toggleRegistration" data-i18n="back_to_login">Back to Login</button>
      </form>

      <form id="resetPasswordForm" class="hidden space-y-3">
        <h2 class="text-base font-semibold text-slate-900 dark:text-white" data-i18n="reset_your_password">Reset your password</h2>
        <div>
          <label for="resetEmail" class="${label}" data-i18n="email">Email</label>
          <input id="resetEmail" type="email" class="${input}">
        </div>
        <button type="submit" id="resetBtn" class="${primary}" data-i18n="send_reset_link">Send Reset Link</button>
        <button type="button" class="${back}" data-action="toggleResetPassword" data-i18n="back_to_login">Back to Login</button>
      </form>

      <button type="button" id="mainLoginBtn" class="${primary}">${svg('w-4 h-4 rotate-180', 'log-out', LOG_OUT)}<span class="btn-label" data-i18n="access_dashboard">Access Dashboard</span></button>
      <p id="regToggleRow" class="text-center text-xs text-slate-600 dark:text-slate-300"><span data-i18n="new_here">New here?</span> <button type="button" id="regToggle" class="${link}" data-action="toggleRegistration" data-i18n="create_new_account">Create new account</button></p>
    </div>
    <div class="mt-4 flex justify-center gap-6 text-xs text-slate-600 dark:text-slate-300">
      <a href="/" class="hover:text-slate-800 dark:hover:text-white" data-i18n="back_to_website">Back to Website</a>
      <a href="/about" class="hover:text-slate-800 dark:hover:text-white" data-i18n="about_platform">About Platform</a>
    </div>
  </div>
</main>`;

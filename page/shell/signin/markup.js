// Markup of the sign-in screen. Static text only: nothing from data or the
// address is ever placed in here.

const input = 'w-full rounded-lg border border-slate-300 dark:border-slate-600 bg-white dark:bg-slate-900 px-3 py-2 text-sm text-slate-900 dark:text-slate-100 placeholder-slate-400 focus:outline-none focus:ring-2 focus:ring-indigo-500 focus:border-indigo-500';
const label = 'block text-xs font-medium text-slate-600 dark:text-slate-300 mb-1';
const link = 'text-xs font-medium text-indigo-600 hover:text-indigo-700 dark:text-indigo-400';
const primary = 'w-full inline-flex items-center justify-center gap-2 rounded-lg bg-indigo-600 hover:bg-indigo-700 disabled:opacity-60 disabled:cursor-not-allowed text-white text-sm font-semibold py-2.5 shadow-sm transition';
const back = 'w-full text-center text-xs font-medium text-slate-500 hover:text-slate-700 dark:text-slate-400 py-1';

function passwordField(id, text, placeholder = '') {
  return `
    <div>
      <label for="${id}" class="${label}">${text}</label>
      <div class="relative">
        <input id="${id}" type="password" autocomplete="current-password" class="${input} pr-10" placeholder="${placeholder}">
        <button type="button" class="absolute inset-y-0 right-0 px-3 text-slate-400 hover:text-slate-600" data-toggle-password="${id}" aria-label="Show password"><i data-icon="eye" class="w-4 h-4"></i></button>
      </div>
    </div>`;
}

export const SIGNIN_HTML = `
<div class="min-h-full w-full flex items-center justify-center p-4 bg-gradient-to-br from-indigo-50 via-white to-sky-50 dark:from-slate-900 dark:via-slate-900 dark:to-slate-800">
  <div class="w-full max-w-md">
    <div class="bg-white dark:bg-slate-800 rounded-2xl shadow-xl ring-1 ring-slate-200 dark:ring-slate-700 p-6 sm:p-7 space-y-4">
      <div class="text-center space-y-1">
        <button type="button" id="loginLogo" class="mx-auto flex h-12 w-12 items-center justify-center rounded-xl bg-indigo-600 text-white shadow select-none" aria-label="Orvanta">
          <i data-icon="store" class="w-6 h-6"></i>
        </button>
        <h1 class="text-xl font-bold text-slate-900 dark:text-white">Orvanta</h1>
        <p id="loginSubtitle" class="text-xs uppercase tracking-wide text-indigo-600 dark:text-indigo-400 font-semibold">Business &amp; Branch Management</p>
        <p id="loginGreeting" class="text-sm text-slate-500 dark:text-slate-400">Welcome back, please sign in</p>
      </div>

      <div id="roleTabs" class="relative grid grid-cols-2 rounded-lg bg-slate-100 dark:bg-slate-700 p-1 text-sm font-medium">
        <span id="roleSlider" class="absolute top-1 bottom-1 left-1 w-[calc(50%-0.25rem)] rounded-md bg-white dark:bg-slate-900 shadow transition-transform duration-200"></span>
        <button type="button" id="btn-owner" class="relative z-10 py-2 rounded-md text-indigo-700 dark:text-white" data-login-role="owner">Business Admin</button>
        <button type="button" id="btn-branch" class="relative z-10 py-2 rounded-md text-slate-500 dark:text-slate-300" data-login-role="branch">Branch Manager</button>
      </div>
      <input type="hidden" id="roleSelect" value="owner">

      <div id="ownerFields">
        <form id="loginForm" class="space-y-3" autocomplete="on">
          <div>
            <label for="ownerEmail" class="${label}">Email</label>
            <input id="ownerEmail" type="text" inputmode="email" autocomplete="username" class="${input}" placeholder="you@business.com">
          </div>
          ${passwordField('ownerPassword', 'Password')}
          <div id="adminKeywordContainer" class="hidden">
            <label for="adminKeyword" class="${label}">Keyword Pass</label>
            <input id="adminKeyword" type="password" autocomplete="off" class="${input}">
          </div>
          <div class="flex justify-end"><button type="button" class="${link}" data-action="toggleResetPassword">Forgot Password?</button></div>
          <button type="submit" class="hidden" tabindex="-1" aria-hidden="true"></button>
        </form>
      </div>

      <div id="branchSelector" class="hidden">
        <form id="branchLoginForm" class="space-y-3">
          <div>
            <label for="branchEmailInput" class="${label}">Manager Email</label>
            <input id="branchEmailInput" type="email" autocomplete="username" class="${input}" placeholder="manager@business.com">
          </div>
          ${passwordField('branchPasswordInput', 'Password')}
          <div class="flex justify-end"><button type="button" class="${link}" data-action="toggleBranchPinReset">Forgot Password?</button></div>
          <button type="submit" class="hidden" tabindex="-1" aria-hidden="true"></button>
        </form>
      </div>

      <div id="branchPinReset" class="hidden space-y-3">
        <div>
          <h2 class="text-base font-semibold text-slate-900 dark:text-white">Request PIN Reset</h2>
          <p class="text-xs text-slate-500 dark:text-slate-400">Ask the admin to reset your PIN.</p>
        </div>
        <div>
          <label for="reqOwnerEmail" class="${label}">Admin Email</label>
          <input id="reqOwnerEmail" type="email" class="${input}">
        </div>
        <div>
          <label for="reqBranchName" class="${label}">Branch Name</label>
          <input id="reqBranchName" type="text" class="${input}">
        </div>
        <button type="button" id="reqPinBtn" class="${primary}" data-action="requestPinReset">Send Request</button>
        <button type="button" class="${back}" data-action="toggleBranchPinReset">Back to Login</button>
      </div>

      <form id="registerForm" class="hidden space-y-3">
        <h2 class="text-base font-semibold text-slate-900 dark:text-white">Create your business account</h2>
        <div>
          <label for="regBusinessName" class="${label}">Business Name</label>
          <input id="regBusinessName" type="text" class="${input}">
        </div>
        <div>
          <label for="regPhone" class="${label}">Mobile Number</label>
          <div class="flex gap-2">
            <select id="regCountryCode" class="${input} !w-32">
              <option value="+255" selected>+255 Tanzania</option>
              <option value="+254">+254 Kenya</option>
              <option value="+256">+256 Uganda</option>
              <option value="+250">+250 Rwanda</option>
              <option value="+1">+1 USA</option>
              <option value="+44">+44 UK</option>
              <option value="">Other</option>
            </select>
            <input id="regPhone" type="tel" class="${input}">
          </div>
        </div>
        <div>
          <label for="regEmail" class="${label}">Email</label>
          <input id="regEmail" type="email" autocomplete="email" class="${input}">
        </div>
        ${passwordField('regPassword', 'Password', 'At least 6 characters')}
        <button type="submit" id="regBtn" class="${primary}">Create Account</button>
        <button type="button" class="${back}" data-action="toggleRegistration">Back to Login</button>
      </form>

      <form id="resetPasswordForm" class="hidden space-y-3">
        <h2 class="text-base font-semibold text-slate-900 dark:text-white">Reset your password</h2>
        <div>
          <label for="resetEmail" class="${label}">Email</label>
          <input id="resetEmail" type="email" class="${input}">
        </div>
        <button type="submit" id="resetBtn" class="${primary}">Send Reset Link</button>
        <button type="button" class="${back}" data-action="toggleResetPassword">Back to Login</button>
      </form>

      <button type="button" id="mainLoginBtn" class="${primary}"><i data-icon="log-out" class="w-4 h-4 rotate-180"></i><span class="btn-label">Access Dashboard</span></button>
      <p id="regToggleRow" class="text-center text-xs text-slate-500 dark:text-slate-400">New here? <button type="button" id="regToggle" class="${link}" data-action="toggleRegistration">Create new account</button></p>
    </div>
    <div class="mt-4 flex justify-center gap-6 text-xs text-slate-500 dark:text-slate-400">
      <a href="/" class="hover:text-slate-700">Back to Website</a>
      <a href="/about" class="hover:text-slate-700">About Platform</a>
    </div>
  </div>
</div>`;

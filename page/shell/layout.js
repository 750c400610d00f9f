// The application's area (sidebar, header, main content), built once when the
// application loads, beside the sign-in screen the first screen drew
// (signin/frame.js). Names and e-mails are always written as text.
import { NAV_IDS, sidebarOf } from './nav/views.js';
import { drawIcons, icon } from './icons.js';
import { el } from './ui/dom.js';
import { t } from './kit.js';

const APP_HTML = `
<a href="#mainContent" class="orv-skip-link" data-skip-link data-i18n="skip_to_content">Skip to main content</a>
<div id="sidebarOverlay" class="fixed inset-0 z-30 bg-slate-900/40 hidden xl:hidden"></div>
<aside id="sidebar" aria-label="Sidebar" data-i18n-aria-label="sidebar_label" class="fixed inset-y-0 left-0 z-40 w-64 -translate-x-full xl:translate-x-0 transition-transform duration-200 motion-reduce:transition-none bg-slate-900 text-slate-200 flex flex-col">
  <div class="flex items-center gap-3 px-4 h-14 border-b border-slate-800 shrink-0">
    <div class="flex h-8 w-8 items-center justify-center rounded-lg bg-indigo-600 text-white"><i data-icon="store" class="w-4 h-4"></i></div>
    <div class="min-w-0">
      <div id="sidebarBrandName" class="text-sm font-semibold text-white truncate">Orvanta</div>
      <div id="sidebarRoleLabel" class="text-[11px] uppercase tracking-wide text-slate-400"></div>
    </div>
    <img id="sidebarBrandLogo" class="hidden ml-auto h-7 w-7 rounded object-cover" alt="">
  </div>
  <nav id="sidebarNavs" aria-label="Main navigation" data-i18n-aria-label="main_navigation" class="flex-1 overflow-y-auto py-3 px-2 text-sm"></nav>
  <div class="border-t border-slate-800 p-3 flex items-center gap-3 shrink-0">
    <div id="sidebarAvatar" class="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-indigo-500/20 text-indigo-200 font-semibold overflow-hidden"></div>
    <div class="min-w-0 flex-1">
      <div id="sidebarUserName" class="text-xs font-medium text-white truncate"></div>
      <button type="button" class="text-[11px] text-slate-400 hover:text-white" data-action="confirmSignOut" data-signout-button data-i18n="sign_out">Sign Out</button>
    </div>
  </div>
</aside>
<div id="appMain" class="xl:pl-64 min-h-full flex flex-col">
  <header id="appHeader" class="sticky top-0 z-20 h-14 bg-white/90 dark:bg-slate-900/90 backdrop-blur border-b border-slate-200 dark:border-slate-800 flex items-center gap-3 px-3 sm:px-4">
    <button type="button" id="sidebarToggle" class="xl:hidden p-2 rounded-lg hover:bg-slate-100 dark:hover:bg-slate-800 text-slate-700 dark:text-slate-200" aria-label="Menu" data-i18n-aria-label="menu" aria-expanded="false" aria-controls="sidebar" data-action="toggleSidebar"><i data-icon="menu" class="w-5 h-5"></i></button>
    <span id="headerBrand" class="hidden shrink-0 h-8 w-8 rounded-lg overflow-hidden"></span>
    <div class="min-w-0 flex-1">
      <h1 id="headerGreeting" class="text-sm font-semibold text-slate-900 dark:text-white truncate"></h1>
      <div class="flex items-center gap-2 text-xs text-slate-600 dark:text-slate-300 min-w-0">
        <span id="headerRoleLabel" class="shrink-0 rounded bg-indigo-50 dark:bg-indigo-500/20 px-1.5 py-0.5 font-semibold text-indigo-700 dark:text-indigo-200"></span>
        <span id="headerBranchName" class="truncate"></span>
        <span id="headerUserName" class="truncate"></span>
      </div>
    </div>
    <span id="networkStatus" class="hidden shrink-0 inline-flex items-center gap-1 rounded-full bg-amber-100 dark:bg-amber-500/20 px-2 py-0.5 text-xs font-semibold text-amber-800 dark:text-amber-200" role="status" title="Offline Mode" data-i18n-title="offline_mode"><span data-i18n="offline">Offline</span></span>
    <button type="button" id="langToggleButton" class="hidden sm:inline-flex items-center gap-1 rounded-lg px-2 py-1.5 text-xs font-semibold text-slate-600 dark:text-slate-300 hover:bg-slate-100 dark:hover:bg-slate-800" title="Language" data-i18n-title="language" data-action="toggleAppLanguage"><i data-icon="languages" class="w-4 h-4"></i><span id="langToggleLabel">EN</span></button>
    <button type="button" id="navigatorButton" class="hidden sm:inline-flex items-center gap-2 rounded-lg border border-slate-200 dark:border-slate-700 px-3 py-1.5 text-xs text-slate-600 dark:text-slate-300 hover:bg-slate-50 dark:hover:bg-slate-800" aria-keyshortcuts="/" data-action="openGlobalNavigator"><i data-icon="search" class="w-3.5 h-3.5"></i><span data-i18n="search">Search</span><kbd class="ml-1 rounded bg-slate-100 dark:bg-slate-800 px-1 text-[10px]">/</kbd></button>
    <div class="relative">
      <button type="button" id="headerMoreButton" class="p-2 rounded-lg hover:bg-slate-100 dark:hover:bg-slate-800 text-slate-600 dark:text-slate-300" aria-label="More" data-i18n-aria-label="more" aria-haspopup="menu" aria-expanded="false" aria-controls="headerMoreMenu"><i data-icon="more" class="w-5 h-5"></i></button>
      <div id="headerMoreMenu" role="menu" aria-label="More" data-i18n-aria-label="more" class="hidden absolute right-0 mt-2 w-52 rounded-xl bg-white dark:bg-slate-800 shadow-xl ring-1 ring-slate-200 dark:ring-slate-700 py-1 text-sm text-slate-700 dark:text-slate-200 z-40">
        <button type="button" role="menuitem" tabindex="-1" class="w-full flex items-center gap-3 px-3 py-2 hover:bg-slate-50 dark:hover:bg-slate-700" data-action="toggleAppLanguage"><i data-icon="languages" class="w-4 h-4"></i><span class="flex-1 text-left" data-i18n="lang_switch">Language</span><span id="moreMenuLangLabel" class="rounded bg-slate-100 dark:bg-slate-700 px-1.5 text-[11px] font-semibold">EN</span></button>
        <button type="button" role="menuitem" tabindex="-1" class="w-full flex items-center gap-3 px-3 py-2 hover:bg-slate-50 dark:hover:bg-slate-700" data-action="toggleTheme"><i data-icon="moon" class="w-4 h-4"></i><span class="flex-1 text-left" data-i18n="light_dark">Light / Dark</span></button>
        <button type="button" role="menuitem" tabindex="-1" class="w-full flex items-center gap-3 px-3 py-2 hover:bg-slate-50 dark:hover:bg-slate-700" data-action="triggerAppRefresh"><i data-icon="refresh" class="w-4 h-4"></i><span class="flex-1 text-left" data-i18n="refresh">Refresh</span></button>
        <div role="separator" class="my-1 border-t border-slate-100 dark:border-slate-700"></div>
        <button type="button" role="menuitem" tabindex="-1" class="w-full flex items-center gap-3 px-3 py-2 text-rose-600 dark:text-rose-300 hover:bg-rose-50 dark:hover:bg-slate-700" data-action="confirmSignOut" data-signout-button><i data-icon="log-out" class="w-4 h-4"></i><span class="flex-1 text-left" data-i18n="sign_out">Sign Out</span></button>
      </div>
    </div>
  </header>
  <section id="offlineNotice" class="hidden px-3 pt-3 sm:px-5" aria-label="Connection" data-i18n-aria-label="connection"></section>
  <main id="mainContent" tabindex="-1" class="flex-1 overflow-y-auto p-3 sm:p-5 focus:outline-none"></main>
</div>`;

function buildNav(role) {
  const nav = el('div', { className: 'hidden space-y-0.5', attrs: { id: NAV_IDS[role], 'data-role': role } });
  for (const item of sidebarOf(role)) {
    if (item.section) {
      nav.appendChild(el('div', {
        className: 'px-3 pt-4 pb-1 text-[11px] font-semibold uppercase tracking-wider text-slate-400',
        text: t(item.key, item.section),
        attrs: { 'data-nav-section': 'true', 'data-i18n': item.key },
      }));
      continue;
    }
    nav.appendChild(el('button', {
      className: 'nav-item w-full flex items-center gap-3 rounded-lg px-3 py-2 text-left text-slate-300 hover:bg-slate-800 hover:text-white transition',
      attrs: { type: 'button', 'data-switch-view': item.view },
      children: [
        icon(item.icon, 'w-4 h-4 shrink-0'),
        // Labels wrap: Kiswahili names are longer, and a cut label ("Mali za Kudumu na Mate…") hides which view it is.
        el('span', { className: 'min-w-0 flex-1 break-words leading-snug', text: item.key ? t(item.key, item.label) : item.label, attrs: { 'data-i18n': item.key } }),
        item.badge && el('span', { className: 'hidden ml-auto rounded-full bg-rose-600 px-1.5 text-[10px] font-bold text-white', attrs: { id: item.badge } }),
      ],
    }));
  }
  return nav;
}

export function buildLayout(root) {
  // The static frame carries no data; everything drawn from data goes in as text later.
  const app = el('div', { className: 'hidden h-full', attrs: { id: 'appArea' } });
  app.innerHTML = APP_HTML;
  const navs = app.querySelector('#sidebarNavs');
  for (const role of ['owner', 'branch', 'sysadmin']) navs.appendChild(buildNav(role));
  drawIcons(app);
  // The application comes first so its skip link precedes every other link of the page.
  root.prepend(app);
}

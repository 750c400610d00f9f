// The one application state. Every assignment of a field to a different
// value (strict inequality) is announced to the listeners, in order; a
// listener that throws does not stop the others.

function initialStateFields(lang = 'en') {
  return {
    role: null,
    currentUser: null,
    currentUserUuid: null,
    ownerId: null,
    branchId: null,
    profile: null,
    branchProfile: null,
    branches: [],
    enterpriseName: 'ORV Enterprise',
    activities: [],
    disabledModules: new Set(),
    lang,
    _modalHistory: [],
    activeView: null,
    activeViewContext: null,
    viewHistory: [],
    settingsTab: null,
    impersonatedTenant: null,
    pendingRequestCount: 0,
    _readNotifKeys: null,
  };
}

export function createState(initial = {}) {
  const listeners = [];
  const target = { ...initial };
  const proxy = new Proxy(target, {
    set(obj, key, value) {
      const old = obj[key];
      obj[key] = value;
      if (old !== value && typeof key === 'string') {
        for (const fn of listeners.slice()) {
          try { fn(key, value, old); } catch (err) { console.error('[State Observer Error]', err); }
        }
      }
      return true;
    },
  });
  function onChange(fn) {
    listeners.push(fn);
    return () => {
      const i = listeners.indexOf(fn);
      if (i >= 0) listeners.splice(i, 1);
    };
  }
  return { state: proxy, onChange };
}

function storedLang() {
  try { return globalThis.localStorage?.getItem('app_lang') || 'en'; } catch { return 'en'; }
}

const created = createState(initialStateFields(storedLang()));
export const state = created.state;
export const onStateChange = created.onChange;

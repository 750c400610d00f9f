// Public landing page: records one visit in `sys_page_views` once the page has
// loaded, through the backend /config.js names. Visits from a developer's own
// machine are not counted, and a failure never disturbs the visitor.
(function () {
  function record() {
    const host = location.hostname;
    if (host === 'localhost' || host === '127.0.0.1') return;
    const config = window.ORVANTA_CONFIG || {};
    if (!config.backendUrl || !config.anonKey) return;
    fetch(config.backendUrl.replace(/\/+$/, '') + '/rest/v1/sys_page_views', {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        apikey: config.anonKey,
        Authorization: 'Bearer ' + config.anonKey,
        Prefer: 'return=minimal',
      },
      body: JSON.stringify({
        path: location.pathname,
        referrer: document.referrer || 'direct',
        user_agent: navigator.userAgent,
      }),
    }).catch(function () { /* a visit that is not counted is no error */ });
  }
  if (document.readyState === 'complete') record();
  else window.addEventListener('load', record);
})();

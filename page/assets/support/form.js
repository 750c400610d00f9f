// Support form of the public site: stores one row in `support_requests`
// through the backend's REST interface when /config.js names a backend.
(function () {
  const form = document.getElementById('support-form');
  const status = document.getElementById('support-status');
  if (!form || !status) return;

  function show(text, ok) {
    status.textContent = text;
    status.className = 'text-sm ' + (ok ? 'text-emerald-700' : 'text-red-700');
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const config = window.ORVANTA_CONFIG || {};
    if (!config.backendUrl || !config.anonKey) {
      show('Support requests cannot be sent from here right now. Please try again later.', false);
      return;
    }
    const data = new FormData(form);
    const row = {
      id: crypto.randomUUID(),
      name: String(data.get('name') || '').trim(),
      email: String(data.get('email') || '').trim(),
      phone: String(data.get('phone') || '').trim() || null,
      subject: String(data.get('subject') || '').trim(),
      message: String(data.get('message') || '').trim(),
    };
    const button = form.querySelector('button[type="submit"]');
    button.disabled = true;
    try {
      const res = await fetch(config.backendUrl.replace(/\/+$/, '') + '/rest/v1/support_requests', {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          apikey: config.anonKey,
          Authorization: 'Bearer ' + config.anonKey,
          Prefer: 'return=minimal',
        },
        body: JSON.stringify(row),
      });
      if (!res.ok) throw new Error('status ' + res.status);
      form.reset();
      show('Thank you. Your request has been sent and we will reply by e-mail.', true);
    } catch (err) {
      console.warn('[Support] request not stored:', err);
      show('Your request could not be sent. Please check your connection and try again.', false);
    } finally {
      button.disabled = false;
    }
  });
})();

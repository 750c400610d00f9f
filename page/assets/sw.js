// Service worker of the installable application. It takes over at once and
// otherwise leaves every request to the network; caching comes with the
// installable-app work.
self.addEventListener('install', () => { self.skipWaiting(); });
self.addEventListener('activate', (event) => { event.waitUntil(self.clients.claim()); });
self.addEventListener('message', (event) => {
  const data = event.data;
  if (data === 'skipWaiting' || (data && data.type === 'SKIP_WAITING')) self.skipWaiting();
});

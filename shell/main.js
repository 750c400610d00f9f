// Entry of the application page. Start-up, sign-in and navigation are wired here.
const root = document.getElementById('app');
if (root) root.dataset.ready = 'true';

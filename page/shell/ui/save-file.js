// Saving a file the page made (a receipt image, a PDF ...). A link with the
// `download` attribute over an object URL: Chromium saves it to the
// downloads folder, and the desktop host's web view turns the same
// navigation into a download into the user's download folder. The URL is
// let go of once the save has had time to start.

export function saveFile(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

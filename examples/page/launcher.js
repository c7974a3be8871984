// The page's side of the launcher: the launcher calls these global functions to report its progress.
// `window.launcher` (play, setup, exit, startUpdate, ...) is provided by the launcher itself.

function setStatus(text, fraction) {
  document.getElementById('status-line').textContent = text;
  if (fraction !== undefined) {
    document.getElementById('progress-bar').style.width = Math.round(fraction * 100) + '%';
  }
}

function formatSpeed(bytesPerSecond) {
  var units = ['B/s', 'KiB/s', 'MiB/s', 'GiB/s'];
  var value = bytesPerSecond, unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
  return (unit === 0 ? value : value.toFixed(1)) + ' ' + units[unit];
}

function patchingStatusReady() { setStatus('The game is up to date.', 1); }
function patchingStatusError(message) { setStatus('Error: ' + message); }
function patchingStatusDownloading(done, total, bytesPerSecond) {
  setStatus('Downloading ' + done + ' of ' + total + ' patches, ' + formatSpeed(bytesPerSecond),
            total ? done / total : 0);
}
function patchingStatusInstalling(done, total) {
  setStatus('Installing ' + done + ' of ' + total + ' patches', total ? done / total : 0);
}
function patchingStatusPatchApplied(name) { setStatus('Applied ' + name + '.', 1); }
function patchingStatusCurrentPatch(name, installing) {
  setStatus((installing ? 'Installing ' : 'Downloading ') + name);
}
function notificationInProgress() { setStatus('An update is already in progress.'); }

function login() {
  window.launcher.login(document.getElementById('login').value, document.getElementById('password').value);
}

// An address ending in "#update" starts an update as soon as the page is shown.
window.addEventListener('load', function() {
  if (location.hash === '#update') window.launcher.startUpdate();
});

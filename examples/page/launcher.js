// The page's side of the launcher: the launcher calls these global functions to report its progress.
// `window.launcher` (play, setup, exit, startUpdate, ...) is provided by the launcher itself.

function setStatus(text, fraction) {
  document.getElementById('status-line').textContent = text;
  if (fraction !== undefined) {
    document.getElementById('progress-bar').style.width = Math.round(fraction * 100) + '%';
  }
}

// The launcher passes counts as numbers; anything else (a hostile or older caller) counts as absent.
function count(value) {
  return typeof value === 'number' && isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

// Byte counts in units of 1024 bytes, as the launcher's console shows them: "12.3 of 80.0 MB".
var byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'];
function unitFor(bytes) {
  var unit = 0;
  while (unit < byteUnits.length - 1 && bytes >= Math.pow(1024, unit + 1)) unit++;
  return unit;
}
function inUnit(bytes, unit) {
  return unit === 0 ? String(bytes) : (bytes / Math.pow(1024, unit)).toFixed(1);
}
function formatSpeed(bytesPerSecond) {
  var unit = unitFor(bytesPerSecond);
  return inUnit(bytesPerSecond, unit) + ' ' + byteUnits[unit] + '/s';
}
function formatBytesOf(received, expected) {
  var unit = unitFor(expected);
  return inUnit(received, unit) + ' of ' + inUnit(expected, unit) + ' ' + byteUnits[unit];
}

// "2 min left": the remaining bytes at the given rate, rounded up; empty when nothing flows.
function formatTimeLeft(remaining, bytesPerSecond) {
  if (remaining <= 0 || bytesPerSecond <= 0) return '';
  var seconds = Math.ceil(remaining / bytesPerSecond);
  if (seconds < 60) return seconds + ' s left';
  var minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return minutes + ' min left';
  var hours = Math.floor(minutes / 60);
  if (hours > 99) return 'over 99 h left';
  return hours + ' h ' + (minutes % 60 ? (minutes % 60) + ' min ' : '') + 'left';
}

// The time left follows the mean of the last five reported rates, so that it does not jump with each one.
var recentRates = [];
function recentRate(bytesPerSecond) {
  recentRates.push(bytesPerSecond);
  if (recentRates.length > 5) recentRates.shift();
  return recentRates.reduce(function(sum, rate) { return sum + rate; }, 0) / recentRates.length;
}

function patchingStatusReady() { setStatus('The game is up to date.', 1); }
function patchingStatusError(message) { setStatus('Error: ' + message); }
function patchingStatusDownloading(done, total, bytesPerSecond, received, expected) {
  done = count(done); total = count(total); bytesPerSecond = count(bytesPerSecond);
  received = count(received); expected = count(expected);
  if (!received) recentRates = [];  // a new update
  if (!expected) {  // no byte yet, or a launcher that passes only the first three counts
    setStatus('Downloading ' + done + ' of ' + total + ' patches, ' + formatSpeed(bytesPerSecond),
              total ? Math.min(done / total, 1) : 0);
    return;
  }
  var timeLeft = formatTimeLeft(expected - Math.min(received, expected), received ? recentRate(bytesPerSecond) : 0);
  setStatus(formatBytesOf(received, expected) + (timeLeft ? ', ' + timeLeft : ''), Math.min(received / expected, 1));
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

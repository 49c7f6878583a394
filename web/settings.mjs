// settings.mjs - the audio-device settings page: fills the form from
// getaudrelay, checks what was typed, posts it to audrelay and says what
// the controller answered.
import {
  addressWarning, choiceCounts, choiceWarning, commandNames, commandWarning, formWarnings,
  portWarning,
} from './checks.mjs';

const readerUrl = 'cgi-bin/getaudrelay';
const writerUrl = 'cgi-bin/audrelay';

const form = document.getElementById('settings');
const saveButton = document.getElementById('save');
const statusLine = document.getElementById('status');

const fieldCheck = {
  udp_ip: addressWarning,
  udp_port: portWarning,
  ...Object.fromEntries(Object.keys(choiceCounts).map((n) => [n, (v) => choiceWarning(n, v)])),
  ...Object.fromEntries(commandNames.map((n) => [n, commandWarning])),
};

function setStatus(text, kind = '') {
  statusLine.textContent = text;
  statusLine.className = kind;
}

function showWarning(name) {
  const field = form.elements[name];
  const message = fieldCheck[name](field.value);
  const note = document.getElementById(`${name}-warning`);
  note.textContent = message;
  note.hidden = message === '';
  field.setAttribute('aria-invalid', message ? 'true' : 'false');
  if (message) field.setAttribute('aria-describedby', note.id);
  else field.removeAttribute('aria-describedby');
}

function formValues() {
  return Object.fromEntries(new FormData(form));
}

// A reply of the programs: a JSON object whose values are all strings.
async function requestJson(url, options = {}) {
  const response = await fetch(url, { cache: 'no-store', ...options });
  if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    throw new Error('the answer was not a settings object');
  }
}

// A stored selection outside the page's choices (a damaged or foreign
// file) is shown as what it is rather than as a silent first choice.
function selectStored(select, value) {
  for (const option of [...select.options]) if (option.dataset.unknown) option.remove();
  if (![...select.options].some((o) => o.value === value)) {
    const option = new Option(`Unknown (stored ${value})`, value);
    option.dataset.unknown = 'true';
    select.add(option);
  }
  select.value = value;
}

function fill(settings) {
  for (const name of Object.keys(choiceCounts)) selectStored(form.elements[name], settings[name]);
  // The reader shows the address 0 as "0"; the dotted form stores the same.
  form.elements.udp_ip.value = settings.udp_ip === '0' ? '0.0.0.0' : settings.udp_ip;
  form.elements.udp_port.value = settings.udp_port;
  for (const name of commandNames) form.elements[name].value = settings[name];
  for (const name of Object.keys(fieldCheck)) showWarning(name);
}

async function load() {
  const settings = await requestJson(readerUrl);
  if (settings.success !== 'true') throw new Error('the controller did not answer with its settings');
  fill(settings);
}

function confirmWarnings(warnings) {
  if (warnings.length === 0) return true;
  const lines = warnings.map(({ name, message }) => {
    const field = form.elements[name];
    const label = field.labels?.[0]?.textContent ?? field.getAttribute('aria-label');
    return `• ${label}: ${message}`;
  });
  return window.confirm(
      `Some values will not be stored as typed:\n\n${lines.join('\n')}\n\nSave anyway?`);
}

async function save(event) {
  event.preventDefault();
  const values = formValues();
  for (const name of Object.keys(fieldCheck)) showWarning(name);
  if (!confirmWarnings(formWarnings(values))) {
    setStatus('Not saved: correct the marked fields or save anyway.', 'warn');
    return;
  }
  saveButton.disabled = true;
  setStatus('Saving…');
  try {
    const reply = await requestJson(writerUrl, { method: 'POST', body: new URLSearchParams(values) });
    if (reply.success !== 'true') {
      setStatus('Not saved: the controller could not store the settings (success: false).',
          'error');
      return;
    }
  } catch (error) {
    setStatus(`Not saved: ${error.message}.`, 'error');
    return;
  } finally {
    saveButton.disabled = false;
  }
  setStatus('Saved: the controller stored the settings (success: true).', 'ok');
  try {
    await load(); // show what the controller holds now
  } catch (error) {
    setStatus(`Saved (success: true), but reading the settings back failed: ${error.message}.`,
        'warn');
  }
}

form.addEventListener('submit', save);
form.addEventListener('input', (event) => {
  if (event.target.name in fieldCheck) showWarning(event.target.name);
});

setStatus('Reading the stored settings…');
saveButton.disabled = true;
load().then(
    () => setStatus('Showing the stored settings.'),
    (error) => setStatus(`Could not read the stored settings: ${error.message}.`, 'error'),
).finally(() => { saveButton.disabled = false; });

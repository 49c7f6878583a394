// settings.mjs - the audio-device settings page: fills the form from
// getaudrelay, says beside each field what to type, posts the form to
// audrelay and says what the controller answered. Values that would not
// be stored as typed hold the save back until they are corrected or the
// person chooses "Save anyway".
import {
  addressWarning, choiceCounts, choiceWarning, commandNames, commandWarning, formWarnings,
  portWarning,
} from './checks.mjs';

const readerUrl = 'cgi-bin/getaudrelay';
const writerUrl = 'cgi-bin/audrelay';

const form = document.getElementById('settings');
const saveButton = document.getElementById('save');
const saveAnywayButton = document.getElementById('save-anyway');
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

function setBusy(busy) {
  saveButton.disabled = busy;
  saveAnywayButton.disabled = busy;
}

// Holds the save back while values would not be stored as typed: the
// fields are marked, the first gets the focus, and saving anyway is a
// button of its own.
function holdBack(warnings) {
  const n = warnings.length;
  setStatus(n === 1
    ? 'Not saved: one field is marked above. Correct it, or choose Save anyway.'
    : `Not saved: ${n} fields are marked above. Correct them, or choose Save anyway.`, 'warn');
  saveAnywayButton.hidden = false;
  form.elements[warnings[0].name].focus();
}

async function post(values) {
  saveAnywayButton.hidden = true;
  setBusy(true);
  setStatus('Saving…');
  try {
    const reply = await requestJson(writerUrl, { method: 'POST', body: new URLSearchParams(values) });
    if (reply.success !== 'true') {
      setStatus('Not saved: the controller could not store the settings.', 'error');
      return;
    }
  } catch (error) {
    setStatus(`Not saved: ${error.message}.`, 'error');
    return;
  } finally {
    setBusy(false);
  }
  setStatus('Saved.', 'ok');
  try {
    await load(); // show what the controller holds now
  } catch (error) {
    setStatus(`Saved, but reading the settings back failed: ${error.message}.`, 'warn');
  }
}

async function save(event) {
  event.preventDefault();
  const values = formValues();
  for (const name of Object.keys(fieldCheck)) showWarning(name);
  const warnings = formWarnings(values);
  if (warnings.length > 0) holdBack(warnings);
  else await post(values);
}

form.addEventListener('submit', save);
saveAnywayButton.addEventListener('click', () => post(formValues()));
form.addEventListener('input', (event) => {
  if (event.target.name in fieldCheck) showWarning(event.target.name);
  if (!saveAnywayButton.hidden && formWarnings(formValues()).length === 0) {
    saveAnywayButton.hidden = true;
    setStatus('');
  }
});

setStatus('Reading the stored settings…');
setBusy(true);
load().then(
    () => setStatus('Showing the stored settings.'),
    (error) => setStatus(`Could not read the stored settings: ${error.message}.`, 'error'),
).finally(() => setBusy(false));

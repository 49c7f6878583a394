// checks.mjs - what to type in each field. The settings programs accept
// any text and store something; these checks find the values that would
// not be stored as typed. Each returns '' for a value stored as typed,
// else what to type, followed where it helps by what the controller
// would make of the value instead.

// Option counts of the five selections; the value sent is the option's
// position, "0" upward.
export const choiceCounts = {
  ctrl_type: 2,
  check_bit: 3,
  data_bit: 2,
  stop_bit: 3,
  baud_rate: 12,
};

export const commandNames = [
  'input_vol_up_cmd', 'input_vol_down_cmd', 'input_mute_cmd', 'input_unmute_cmd',
  'linein_vol_up_cmd', 'linein_vol_down_cmd', 'linein_mute_cmd', 'linein_unmute_cmd',
];

export const commandMaxBytes = 31;

// Four decimal numbers 0 to 255 without leading zeros: the one spelling
// that the controller's address conversion reads as a person does
// (it takes "010" as octal 8, "10.1" as 10.0.0.1).
const octet = '(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])';
const dottedIPv4 = new RegExp(`^${octet}(\\.${octet}){3}$`);

export function choiceWarning(name, value) {
  const count = choiceCounts[name];
  for (let i = 0; i < count; i++) if (value === String(i)) return '';
  return 'Choose one of the listed options. Saved as it is, the first option is stored.';
}

export function addressWarning(text) {
  if (dottedIPv4.test(text)) return '';
  const toType = 'Four numbers from 0 to 255, such as 192.168.1.100.';
  if (text === '') return `${toType} Left empty, 255.255.255.255 is stored.`;
  if (/^[0-9]+(\.[0-9]+){3}$/.test(text) && /(^|\.)0[0-9]/.test(text)) {
    return `${toType} A number with a leading 0 is read as octal.`;
  }
  return `${toType} Other text is stored as another address or 255.255.255.255.`;
}

export function portWarning(text) {
  if (/^[0-9]+$/.test(text) && Number(text) <= 65535) return '';
  const toType = 'A whole number from 0 to 65535.';
  if (text === '') return `${toType} Left empty, 0 is stored.`;
  // A signed number is stored as its low 16 bits.
  if (/^[+-]?[0-9]{1,9}$/.test(text)) {
    return `${toType} This one is stored as ${((Number(text) % 65536) + 65536) % 65536}.`;
  }
  return `${toType} Other text is stored as its leading number, or 0.`;
}

// Only the first 62 characters are read, two to a byte.
const commandMaxDigits = 2 * commandMaxBytes;

export function commandWarning(text) {
  const notes = [];
  if (/[^0-9A-Fa-f]/.test(text)) notes.push('Other characters count as 0.');
  if (text.length % 2 === 1 && text.length < commandMaxDigits) {
    notes.push('A lone last digit is a byte of its own.');
  }
  if (text.length > commandMaxDigits) notes.push('Characters after the 62nd are dropped.');
  if (notes.length === 0) return '';
  return ['Hex digits 0–9 and A–F, two per byte, at most 31 bytes.', ...notes].join(' ');
}

// Every warning for a form's values (field name → text), in form order.
export function formWarnings(values) {
  const warnings = [];
  const add = (name, message) => { if (message) warnings.push({ name, message }); };
  for (const name of Object.keys(choiceCounts)) add(name, choiceWarning(name, values[name] ?? ''));
  add('udp_ip', addressWarning(values.udp_ip ?? ''));
  add('udp_port', portWarning(values.udp_port ?? ''));
  for (const name of commandNames) add(name, commandWarning(values[name] ?? ''));
  return warnings;
}

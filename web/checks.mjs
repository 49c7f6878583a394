// checks.mjs - what the settings programs accept without a word but store
// differently from what was typed. The page shows these warnings before it
// posts. Each check returns '' when the value is stored as typed, else one
// sentence saying what the controller would do with it.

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
  return 'Not one of the choices: the controller stores the first choice.';
}

export function addressWarning(text) {
  if (dottedIPv4.test(text)) return '';
  if (text === '') return 'No address: the controller stores 255.255.255.255.';
  return 'Not a dotted IPv4 address such as 192.168.1.100 (four numbers from 0 to 255, ' +
      'no leading zeros): the controller would store another address or 255.255.255.255.';
}

export function portWarning(text) {
  if (/^[0-9]+$/.test(text) && Number(text) <= 65535) return '';
  if (text === '') return 'No port: the controller stores 0.';
  return 'Not a whole number from 0 to 65535: the controller keeps only the low 16 bits ' +
      'of a number and stores 0 for other text.';
}

export function commandWarning(text) {
  const problems = [];
  if (/[^0-9A-Fa-f]/.test(text)) {
    problems.push('characters other than the hexadecimal digits 0-9 and A-F are taken as 0');
  }
  if (text.length % 2 === 1) {
    problems.push('an odd number of digits: the last digit is stored as a byte of its own');
  }
  if (text.length > 2 * commandMaxBytes) {
    problems.push(`longer than ${commandMaxBytes} bytes (${2 * commandMaxBytes} digits): ` +
        'the rest is dropped');
  }
  if (problems.length === 0) return '';
  const sentence = problems.join('; ');
  return sentence[0].toUpperCase() + sentence.slice(1) + '.';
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

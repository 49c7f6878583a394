// checks.test.mjs - the page's warnings (web/checks.mjs): what the
// programs would store differently from what was typed is flagged, what
// they store as typed is not; each message says what to type, then what
// the controller would store instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  addressWarning, choiceWarning, commandWarning, formWarnings, portWarning,
} from '../../web/checks.mjs';

const hexDigits = (n) => 'F0'.repeat(n).slice(0, n);

// [text, warned?, what the programs do with it]
const cases = {
  address: [addressWarning, [
    ['192.168.1.100', false, 'stored as typed'],
    ['0.0.0.0', false, 'the empty state, shown dotted'],
    ['255.255.255.255', false, 'stored as typed'],
    ['', true, 'stored as 255.255.255.255'],
    ['10.1', true, 'read as 10.0.0.1'],
    ['010.0.0.1', true, 'octal: read as 8.0.0.1'],
    ['0x0A.0.0.1', true, 'hexadecimal: read as 10.0.0.1'],
    ['256.1.1.1', true, 'rejected: 255.255.255.255'],
    ['1.2.3.4.5', true, 'rejected'],
    [' 1.2.3.4', true, 'a blank'],
    ['192.168.100.1000', true, 'cut to 15 characters before conversion'],
  ]],
  port: [portWarning, [
    ['0', false, ''],
    ['8000', false, ''],
    ['65535', false, 'the largest port'],
    ['65536', true, 'low 16 bits: 0'],
    ['70000', true, 'low 16 bits: 4464'],
    ['-1', true, 'low 16 bits: 65535'],
    ['', true, 'stored as 0'],
    ['80abc', true, 'the leading number: 80'],
    ['abc', true, 'stored as 0'],
    ['8 000', true, 'the leading number: 8'],
  ]],
  command: [commandWarning, [
    ['', false, 'no command'],
    ['0D', false, ''],
    ['a1B2c3', false, 'either case'],
    [hexDigits(62), false, '31 bytes, the most a command holds'],
    [hexDigits(63), true, 'odd, and past 31 bytes'],
    [hexDigits(64), true, 'the last byte is dropped'],
    ['123', true, 'odd: 12 03'],
    ['0x12', true, 'x is taken as 0'],
    ['12 34', true, 'the blank is taken as 0'],
    ['ÄÖ', true, 'not ASCII'],
  ]],
};

for (const [what, [check, table]] of Object.entries(cases)) {
  test(`${what} warnings`, () => {
    for (const [text, warned, why] of table) {
      const message = check(text);
      assert.equal(message !== '', warned, `${JSON.stringify(text)} (${why}): ${message}`);
    }
  });
}

test('selections outside the choices', () => {
  const table = [
    ['ctrl_type', '1', false], ['ctrl_type', '2', true], ['check_bit', '2', false],
    ['data_bit', '2', true], ['stop_bit', '2', false], ['baud_rate', '11', false],
    ['baud_rate', '12', true], ['baud_rate', '01', true], ['baud_rate', '', true],
  ];
  for (const [name, value, warned] of table) {
    assert.equal(choiceWarning(name, value) !== '', warned, `${name}=${value}`);
  }
});

const address = 'Four numbers from 0 to 255, such as 192.168.1.100.';
const port = 'A whole number from 0 to 65535.';
const command = 'Hex digits 0–9 and A–F, two per byte, at most 31 bytes.';

// [check, text, the whole message]
const messages = [
  [addressWarning, '', `${address} Left empty, 255.255.255.255 is stored.`],
  [addressWarning, '010.0.0.1', `${address} A number with a leading 0 is read as octal.`],
  [addressWarning, '1.2.3.04', `${address} A number with a leading 0 is read as octal.`],
  [addressWarning, '10.1', `${address} Other text is stored as another address or 255.255.255.255.`],
  [addressWarning, '300.1.1.1', `${address} Other text is stored as another address or 255.255.255.255.`],
  [portWarning, '', `${port} Left empty, 0 is stored.`],
  [portWarning, '70000', `${port} This one is stored as 4464.`],
  [portWarning, '65536', `${port} This one is stored as 0.`],
  [portWarning, '-1', `${port} This one is stored as 65535.`],
  [portWarning, '+80', `${port} This one is stored as 80.`],
  [portWarning, '999999999', `${port} This one is stored as 51711.`],
  [portWarning, '80abc', `${port} Other text is stored as its leading number, or 0.`],
  [portWarning, '1234567890', `${port} Other text is stored as its leading number, or 0.`],
  [commandWarning, '0x12', `${command} Other characters count as 0.`],
  [commandWarning, '123', `${command} A lone last digit is a byte of its own.`],
  [commandWarning, 'zz1', `${command} Other characters count as 0. A lone last digit is a byte of its own.`],
  // 63 and 64 characters: only the first 62 are read, an even count.
  [commandWarning, hexDigits(63), `${command} Characters after the 62nd are dropped.`],
  [commandWarning, `x${hexDigits(63)}`,
    `${command} Other characters count as 0. Characters after the 62nd are dropped.`],
  [choiceWarning.bind(null, 'ctrl_type'), '7',
    'Choose one of the listed options. Saved as it is, the first option is stored.'],
];

test('messages say what to type, then what is stored instead', () => {
  for (const [check, text, message] of messages) {
    assert.equal(check(text), message, JSON.stringify(text));
  }
});

test('form warnings follow the form order and skip sound fields', () => {
  const sound = {
    ctrl_type: '0', check_bit: '0', data_bit: '0', stop_bit: '0', baud_rate: '5',
    udp_ip: '1.2.3.4', udp_port: '8000', input_vol_up_cmd: '', input_vol_down_cmd: 'A1',
    input_mute_cmd: '', input_unmute_cmd: '', linein_vol_up_cmd: '', linein_vol_down_cmd: '',
    linein_mute_cmd: '', linein_unmute_cmd: '',
  };
  assert.deepEqual(formWarnings(sound), []);
  const names = formWarnings({ ...sound, linein_mute_cmd: '1', udp_port: '-5', udp_ip: '1.2' })
      .map((w) => w.name);
  assert.deepEqual(names, ['udp_ip', 'udp_port', 'linein_mute_cmd']);
  assert.deepEqual(formWarnings({ ...sound, data_bit: undefined }).map((w) => w.name),
      ['data_bit'], 'an absent field is flagged');
});

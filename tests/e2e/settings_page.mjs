// settings_page.mjs - drives the settings page in Debian's Chromium,
// headless, as a person would. Started by browser_test.cpp inside the
// test's private namespaces, with the page served by lighttpd on loopback.
//
// usage: node settings_page.mjs URL SCENARIO ARTIFACT_DIR
//   round-trip   defaults of an empty state, every field filled, saved
//                (screenshot settings-page.png), reloaded and found again
//   warnings     values the controller would store differently are marked
//                (screenshot settings-page-warnings.png), a save asks first; refused, nothing is posted; accepted,
//                the page shows what the controller stored
//   foreign-record  the stored control-channel kind is 7, no choice of the
//                page: shown as such and marked
//   failed-save  the settings folder is read-only: the page says the save
//                failed
//   cross-site   pages of another site (served here by node on the next
//                port) that post a form to audrelay, with and without a
//                referrer, or show an <img> pointing at it: localhost
//                against 127.0.0.1, and attacker.test against device.test
//                (host names mapped to the loopback, plain http, as a
//                device is reached); each is refused and the record stays;
//                then the page's own save from device.test succeeds
// Exit status 0 when every check held; the first failed check is printed.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [url, scenario, artifactDir] = process.argv.slice(2);

const chromiumFlags = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Two host names on the loopback, as names of a device and of another
  // site reached over plain http.
  '--host-resolver-rules=MAP device.test 127.0.0.1, MAP attacker.test 127.0.0.1',
];

const selections = ['ctrl_type', 'check_bit', 'data_bit', 'stop_bit', 'baud_rate'];
const commands = [
  'input_vol_up_cmd', 'input_vol_down_cmd', 'input_mute_cmd', 'input_unmute_cmd',
  'linein_vol_up_cmd', 'linein_vol_down_cmd', 'linein_mute_cmd', 'linein_unmute_cmd',
];

const emptyState = {
  ctrl_type: '0', check_bit: '0', data_bit: '0', stop_bit: '0', baud_rate: '5',
  udp_ip: '0.0.0.0', udp_port: '0',
  ...Object.fromEntries(commands.map((name) => [name, ''])),
};
// What a person reads in the selections of an empty state.
const emptyStateLabels = {
  ctrl_type: 'Serial port', check_bit: 'None', data_bit: '8', stop_bit: '1', baud_rate: '9600',
};

const longest = Array.from({ length: 31 }, (_, i) => (i * 8).toString(16).padStart(2, '0')).join('');
// Every field with a value other than its default; commands as typed.
const typed = {
  ctrl_type: '1', check_bit: '2', data_bit: '1', stop_bit: '2', baud_rate: '11',
  udp_ip: '192.168.1.100', udp_port: '65535',
  input_vol_up_cmd: 'a1b2c3', input_vol_down_cmd: 'A1B2C4', input_mute_cmd: '0D',
  input_unmute_cmd: '0E', linein_vol_up_cmd: 'B1', linein_vol_down_cmd: 'B2',
  linein_mute_cmd: 'ff00', linein_unmute_cmd: longest,
};
// The same as the controller stores and shows it: hexadecimal upper case.
const saved = Object.fromEntries(Object.entries(typed).map(([name, value]) =>
  [name, commands.includes(name) ? value.toUpperCase() : value]));

const field = (page, name) => page.locator(`[name="${name}"]`);
const status = (page) => page.locator('#status');

async function open(page) {
  await page.goto(url);
  await assertStatus(page, 'Showing the stored settings.');
}

async function assertStatus(page, text) {
  await page.waitForFunction((t) => document.getElementById('status').textContent.includes(t), text);
}

async function formValues(page) {
  const values = {};
  for (const name of Object.keys(emptyState)) values[name] = await field(page, name).inputValue();
  return values;
}

async function fill(page, values) {
  for (const [name, value] of Object.entries(values)) {
    if (selections.includes(name)) await field(page, name).selectOption(value);
    else await field(page, name).fill(value);
  }
}

// Warnings shown beside the fields, by field name.
async function shownWarnings(page) {
  return page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('.warning:not([hidden])')]
          .map((note) => [note.id.replace(/-warning$/, ''), note.textContent])));
}

async function storedSettings(page) {
  return page.evaluate(async () => (await fetch('cgi-bin/getaudrelay', { cache: 'no-store' })).json());
}

const unexpectedDialogs = [];
function failOnDialog(page) {
  page.on('dialog', (dialog) => {
    unexpectedDialogs.push(dialog.message());
    dialog.dismiss();
  });
}

// Pages of another site, each aimed at the writer at `target`:
// /form posts a form as soon as it loads, /form-no-referrer does the same
// from a page that asks for no referrer (its Origin is "null"), /img
// shows an image whose address is a save.
function attackerPage(path, target) {
  const fields = '<input name="udp_port" value="4444"><input name="ctrl_type" value="1">';
  const submit = '<script>document.forms[0].submit()</script>';
  const pages = {
    '/form': `<form method="post" action="${target}">${fields}</form>${submit}`,
    '/form-no-referrer': '<meta name="referrer" content="no-referrer">' +
        `<form method="post" action="${target}">${fields}</form>${submit}`,
    '/img': `<img src="${target}?udp_port=4444&amp;ctrl_type=1">`,
  };
  return pages[path];
}

async function startAttackerSite(port) {
  const server = createServer((request, response) => {
    const { pathname, searchParams } = new URL(request.url, 'http://any');
    const page = attackerPage(pathname, searchParams.get('target'));
    response.writeHead(page ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page ? `<!doctype html><title>Another site</title>${page}` : '');
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return server;
}

// Opens the attacker's page and waits until the request it makes the
// browser send to the writer has ended. Returns the server's status, or
// the browser's error when it hid the answer from the page (an image that
// is not an image).
async function attack(context, attackerUrl, writerUrl) {
  const page = await context.newPage();
  try {
    const ended = new Promise((resolve) => {
      const settle = (request) => { if (request.url().startsWith(writerUrl)) resolve(request); };
      page.on('requestfinished', settle);
      page.on('requestfailed', settle);
    });
    await page.goto(`${attackerUrl}?target=${encodeURIComponent(writerUrl)}`);
    const request = await ended;
    const response = await request.response();
    const sent = await request.allHeaders();
    // The headers the browser reports having sent (for an answer it
    // blocked, the ones it added on the way out may be missing).
    const marks = ['origin', 'sec-fetch-site', 'referer']
        .map((name) => `${name}: ${sent[name] ?? '(none)'}`).join(', ');
    const answer = response ? response.status() : request.failure()?.errorText;
    console.log(`${attackerUrl} -> ${request.method()} ${writerUrl}: ${answer}; ` +
        `the browser sent ${marks}`);
    return answer;
  } finally {
    await page.close();
  }
}

const scenarios = {
  async 'round-trip'(page) {
    failOnDialog(page);
    await open(page);
    assert.deepEqual(await formValues(page), emptyState, 'defaults of an empty state');
    for (const [name, label] of Object.entries(emptyStateLabels)) {
      assert.equal(await page.locator(`#${name} option:checked`).textContent(), label, name);
    }
    assert.deepEqual(await shownWarnings(page), {}, 'the defaults need no warning');

    await fill(page, typed);
    assert.deepEqual(await shownWarnings(page), {});
    await page.click('#save');
    await assertStatus(page, 'success: true');
    // After the save the page reads back what the controller stored.
    await page.waitForFunction(() => document.querySelector('[name=input_vol_up_cmd]').value === 'A1B2C3');
    await page.screenshot({ path: join(artifactDir, 'settings-page.png'), fullPage: true });

    await page.reload();
    await assertStatus(page, 'Showing the stored settings.');
    assert.deepEqual(await formValues(page), saved, 'the saved values after a reload');
    assert.equal(await page.locator('#baud_rate option:checked').textContent(), '460800');
  },

  async warnings(page) {
    await open(page);
    const doubtful = {
      udp_ip: '10.1', udp_port: '70000', input_mute_cmd: '0x12', linein_unmute_cmd: '123',
    };
    await fill(page, doubtful);
    const marked = await shownWarnings(page);
    assert.deepEqual(Object.keys(marked).sort(), Object.keys(doubtful).sort(), 'fields marked');
    assert.match(marked.udp_ip, /not a dotted IPv4 address/i);
    assert.match(marked.udp_port, /0 to 65535/);
    assert.match(marked.input_mute_cmd, /hexadecimal digits/);
    assert.match(marked.linein_unmute_cmd, /odd number of digits/);
    await page.screenshot({ path: join(artifactDir, 'settings-page-warnings.png'), fullPage: true });

    let asked = '';
    page.once('dialog', (dialog) => { asked = dialog.message(); dialog.dismiss(); });
    await page.click('#save');
    await assertStatus(page, 'Not saved');
    for (const label of ['UDP address', 'UDP port', 'Input mute', 'Line in unmute']) {
      assert.ok(asked.includes(`• ${label}:`), `the question names ${label}: ${asked}`);
    }
    assert.equal((await storedSettings(page)).udp_ip, '0', 'a refused save posts nothing');

    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#save');
    await assertStatus(page, 'success: true');
    // The page now shows what the controller made of the values.
    await page.waitForFunction(() => document.querySelector('[name=udp_ip]').value === '10.0.0.1');
    const shown = await formValues(page);
    assert.deepEqual(
        { udp_ip: shown.udp_ip, udp_port: shown.udp_port, input_mute_cmd: shown.input_mute_cmd,
          linein_unmute_cmd: shown.linein_unmute_cmd },
        { udp_ip: '10.0.0.1', udp_port: '4464', input_mute_cmd: '0012',
          linein_unmute_cmd: '1203' });
  },

  async 'foreign-record'(page) {
    failOnDialog(page);
    await open(page);
    assert.equal(await field(page, 'ctrl_type').inputValue(), '7');
    assert.equal(await page.locator('#ctrl_type option:checked').textContent(), 'Unknown (stored 7)');
    assert.deepEqual(Object.keys(await shownWarnings(page)), ['ctrl_type']);
    await field(page, 'ctrl_type').selectOption('1');
    assert.deepEqual(await shownWarnings(page), {}, 'a known choice clears the mark');
  },

  async 'cross-site'(page) {
    failOnDialog(page);
    const devicePort = Number(new URL(url).port);
    const attackerPort = devicePort + 1;
    const attacker = await startAttackerSite(attackerPort);
    try {
      const sites = [
        [`http://localhost:${attackerPort}`, `http://127.0.0.1:${devicePort}`],
        [`http://attacker.test:${attackerPort}`, `http://device.test:${devicePort}`],
      ];
      const before = await (async () => { await open(page); return storedSettings(page); })();
      for (const [attackerSite, device] of sites) {
        for (const path of ['/form', '/form-no-referrer', '/img']) {
          const answer = await attack(page.context(), attackerSite + path, `${device}/cgi-bin/audrelay`);
          // An image's answer that is no image reaches the browser, which
          // then hides it from the page (opaque response blocking).
          const refused = path === '/img' ? [403, 'net::ERR_BLOCKED_BY_ORB'] : [403];
          assert.ok(refused.includes(answer), `${attackerSite}${path} against ${device}: ${answer}`);
          assert.deepEqual(await storedSettings(page), before, `the record after ${attackerSite}${path}`);
        }
      }
    } finally {
      attacker.close();
    }

    // The page's own save, reached by host name, still works.
    await page.goto(`http://device.test:${devicePort}/`);
    await assertStatus(page, 'Showing the stored settings.');
    await fill(page, { udp_port: '5555' });
    await page.click('#save');
    await assertStatus(page, 'success: true');
    assert.equal((await storedSettings(page)).udp_port, '5555', 'the own save is stored');
  },

  async 'failed-save'(page) {
    failOnDialog(page);
    await open(page);
    await fill(page, { ctrl_type: '1', udp_ip: '192.168.1.100' });
    await page.click('#save');
    await assertStatus(page, 'success: false');
    assert.match(await status(page).getAttribute('class'), /error/);
    assert.equal(await page.locator('#save').isDisabled(), false, 'the page can try again');
  },
};

async function main() {
  assert.ok(scenarios[scenario], `unknown scenario ${scenario}`);
  const profile = mkdtempSync(join(tmpdir(), 'chromium-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport: { width: 820, height: 900 },
  });
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(15000);
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  try {
    await scenarios[scenario](page);
    assert.deepEqual(pageErrors, [], 'script errors on the page');
    assert.deepEqual(unexpectedDialogs, [], 'questions the page should not have asked');
  } catch (error) {
    await page.screenshot({ path: join(artifactDir, `${scenario}-failed.png`), fullPage: true })
        .catch(() => {});
    throw error;
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${scenario}: every check held`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

// settings_page.mjs - drives the settings page in Debian's Chromium,
// headless, as a person would, at 1280x800 unless said otherwise. Started
// by browser_test.cpp inside the test's private namespaces, with the page
// served by lighttpd on loopback.
//
// usage: node settings_page.mjs URL SCENARIO ARTIFACT_DIR
//   round-trip   defaults of an empty state, every field filled, saved
//                (status "Saved.", screenshot settings-page.png), reloaded
//                and found again
//   warnings     values the controller would store differently are marked
//                with what to type; Save asks no question of the browser's
//                own: the page says why it did not save and shows a Save
//                anyway button (screenshot settings-page-warnings.png), which
//                goes once the fields are corrected; saved anyway, the page
//                shows what the controller stored
//   contrast     every control's edge at least 3:1 and every text at least
//                4.5:1 against what lies behind it, from the page's
//                computed styles, in each state the page shows; a focus
//                ring on every control reached with Tab
//   phone        at 390x844 with the longest message of every field: the
//                command fields as wide as the form, no message over three
//                lines, nothing wider than the screen, contrast as above
//                (screenshot settings-page-phone.png); the same messages
//                at 1280 px take at most three lines too
//   foreign-record  the stored control-channel kind is 7, no choice of the
//                page: shown as such and marked
//   failed-save  the settings folder is read-only: the page says in plain
//                words that the save failed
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

// Waits until the status line reads exactly `text`.
async function assertStatus(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('status').textContent === t, text);
  } catch (error) {
    assert.fail(`status ${JSON.stringify(await status(page).textContent())}, expected ` +
        `${JSON.stringify(text)}`);
  }
}

const savedStatus = 'Saved.';
const notStoredStatus = 'Not saved: the controller could not store the settings.';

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

// Contrast as WCAG 2.1 defines it, from the computed styles: each visible
// control's edge (its border, or its own background where it has none)
// against what lies behind it, at least 3:1; each visible text (input
// values and placeholders included) against its background, at least
// 4.5:1. Returns what was measured and each shortfall.
async function contrastReport(page) {
  return page.evaluate(() => {
    const parse = (text) => {
      const m = /^rgba?\((.*)\)$/.exec(text);
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r, g, b, a };
    };
    const over = (top, under) => {
      const mix = (k) => top[k] * top.a + under[k] * (1 - top.a);
      return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 };
    };
    // The colour seen behind `element`'s content (its own background
    // included) or behind the element itself (`own` false).
    const backdrop = (element, own = true) => {
      const layers = [];
      for (let e = own ? element : element.parentElement; e; e = e.parentElement) {
        layers.push(parse(getComputedStyle(e).backgroundColor));
      }
      return layers.reverse().reduce((under, top) => over(top, under), { r: 255, g: 255, b: 255, a: 1 });
    };
    const luminance = ({ r, g, b }) => {
      const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const ratio = (x, y) => {
      const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
      return (hi + 0.05) / (lo + 0.05);
    };
    const nameOf = (e) => e.id || e.name || e.textContent.trim().slice(0, 30) || e.tagName;
    const shortfalls = [];
    const measured = { controls: 0, texts: 0 };
    const need = (what, value, least) => {
      if (value < least) shortfalls.push(`${what}: ${value.toFixed(2)}:1, below ${least}:1`);
    };

    const controls = [...document.querySelectorAll('input, select, button')]
        .filter((e) => e.checkVisibility());
    for (const control of controls) {
      const style = getComputedStyle(control);
      const outside = backdrop(control, false);
      const inside = backdrop(control);
      const edge = parseFloat(style.borderTopWidth) > 0
        ? over(parse(style.borderTopColor), outside) : inside;
      need(`edge of ${nameOf(control)}`, ratio(edge, outside), 3);
      need(`text of ${nameOf(control)}`, ratio(over(parse(style.color), inside), inside), 4.5);
      if (control.placeholder && control.value === '') {
        const placeholder = parse(getComputedStyle(control, '::placeholder').color);
        need(`placeholder of ${nameOf(control)}`, ratio(over(placeholder, inside), inside), 4.5);
      }
      measured.controls++;
    }
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (node.textContent.trim() === '' || element.closest('select, button')) continue;
      if (!element.checkVisibility()) continue;
      const background = backdrop(element);
      need(`text "${node.textContent.trim().slice(0, 40)}"`,
          ratio(over(parse(getComputedStyle(element).color), background), background), 4.5);
      measured.texts++;
    }
    return { measured, shortfalls };
  });
}

async function assertContrast(page, state) {
  const { measured, shortfalls } = await contrastReport(page);
  assert.ok(measured.controls >= 16 && measured.texts >= 20, `${state}: too little measured`);
  assert.deepEqual(shortfalls, [], `contrast ${state}`);
  console.log(`contrast ${state}: ${measured.controls} controls, ${measured.texts} texts`);
}

// Goes through the page with Tab and returns, for each control reached,
// its ring: the outline drawn while it has the keyboard's focus.
async function focusRings(page, presses) {
  const rings = {};
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const e = document.activeElement;
      if (!e || !e.matches('input, select, button')) return null;
      const style = getComputedStyle(e);
      let behind = 'rgb(255, 255, 255)';
      for (let p = e.parentElement; p; p = p.parentElement) {
        const c = getComputedStyle(p).backgroundColor;
        if (c !== 'rgba(0, 0, 0, 0)') { behind = c; break; }
      }
      return {
        name: e.id || e.name, visible: e.matches(':focus-visible'), style: style.outlineStyle,
        width: parseFloat(style.outlineWidth), color: style.outlineColor, behind,
      };
    });
    if (ring) rings[ring.name] = ring;
  }
  return rings;
}

// Colour text "rgb(r, g, b)" as a luminance contrast with another one.
function contrastOf(a, b) {
  const lum = (text) => {
    const [r, g, bl] = /^rgba?\((.*)\)$/.exec(text)[1].split(/[\s,/]+/).map(Number);
    const lin = (v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(bl);
  };
  const [hi, lo] = [lum(a), lum(b)].sort((p, q) => q - p);
  return (hi + 0.05) / (lo + 0.05);
}

// Lines of each visible message (field warnings and the status line), by
// the distinct rows its text occupies.
async function messageLines(page) {
  return page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('.warning:not([hidden]), #status')].map((note) => {
        const range = document.createRange();
        range.selectNodeContents(note);
        const rows = new Set([...range.getClientRects()].map((r) => Math.round(r.bottom)));
        return [note.id, rows.size];
      })));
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
    await assertStatus(page, savedStatus);
    // After the save the page reads back what the controller stored.
    await page.waitForFunction(() => document.querySelector('[name=input_vol_up_cmd]').value === 'A1B2C3');
    await page.screenshot({ path: join(artifactDir, 'settings-page.png'), fullPage: true });

    await page.reload();
    await assertStatus(page, 'Showing the stored settings.');
    assert.deepEqual(await formValues(page), saved, 'the saved values after a reload');
    assert.equal(await page.locator('#baud_rate option:checked').textContent(), '460800');
  },

  async warnings(page) {
    failOnDialog(page);
    await open(page);
    const doubtful = {
      udp_ip: '10.1', udp_port: '70000', input_mute_cmd: '0x12', linein_unmute_cmd: '123',
    };
    await fill(page, doubtful);
    // What to type, then what the controller would make of it.
    assert.deepEqual(await shownWarnings(page), {
      udp_ip: 'Four numbers from 0 to 255, such as 192.168.1.100. ' +
          'Other text is stored as another address or 255.255.255.255.',
      udp_port: 'A whole number from 0 to 65535. This one is stored as 4464.',
      input_mute_cmd: 'Hex digits 0–9 and A–F, two per byte, at most 31 bytes. ' +
          'Other characters count as 0.',
      linein_unmute_cmd: 'Hex digits 0–9 and A–F, two per byte, at most 31 bytes. ' +
          'A lone last digit is a byte of its own.',
    });
    for (const name of Object.keys(doubtful)) {
      assert.equal(await field(page, name).getAttribute('aria-invalid'), 'true', name);
      assert.equal(await field(page, name).getAttribute('aria-describedby'), `${name}-warning`);
    }
    const anyway = page.locator('#save-anyway');
    assert.equal(await anyway.isVisible(), false, 'no Save anyway before a Save');

    // Save: no question of the browser's own (failOnDialog), the reason
    // on the page and a button to save anyway.
    await page.click('#save');
    await assertStatus(page,
        'Not saved: 4 fields are marked above. Correct them, or choose Save anyway.');
    assert.equal(await anyway.isVisible(), true, 'Save anyway is shown');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'udp_ip',
        'the first marked field has the focus');
    assert.equal((await storedSettings(page)).udp_ip, '0', 'a held save posts nothing');
    await page.screenshot({ path: join(artifactDir, 'settings-page-warnings.png'), fullPage: true });

    // Corrected, the choice goes away; marked again, Save brings it back.
    await fill(page, { udp_ip: '10.0.0.1', udp_port: '4464', input_mute_cmd: '0012' });
    assert.equal(await anyway.isVisible(), true, 'one field is still marked');
    await fill(page, { linein_unmute_cmd: '1203' });
    assert.equal(await anyway.isVisible(), false, 'nothing left to save anyway');
    assert.equal(await status(page).textContent(), '');
    await fill(page, { ...doubtful, udp_port: '8000' });
    await page.click('#save');
    await assertStatus(page,
        'Not saved: 3 fields are marked above. Correct them, or choose Save anyway.');

    await anyway.click();
    await assertStatus(page, savedStatus);
    assert.equal(await anyway.isVisible(), false);
    // The page now shows what the controller made of the values.
    await page.waitForFunction(() => document.querySelector('[name=udp_ip]').value === '10.0.0.1');
    const shown = await formValues(page);
    assert.deepEqual(
        { udp_ip: shown.udp_ip, udp_port: shown.udp_port, input_mute_cmd: shown.input_mute_cmd,
          linein_unmute_cmd: shown.linein_unmute_cmd },
        { udp_ip: '10.0.0.1', udp_port: '8000', input_mute_cmd: '0012',
          linein_unmute_cmd: '1203' });
    assert.deepEqual(await shownWarnings(page), {}, 'what was stored needs no warning');
  },

  async contrast(page) {
    failOnDialog(page);
    await open(page);
    await assertContrast(page, 'as loaded');
    const controls = await page.evaluate(() => [...document.querySelectorAll('input, select, button')]
        .filter((e) => e.checkVisibility()).map((e) => e.id || e.name));

    // Marked fields, the held save's message and the Save anyway button.
    await fill(page, { udp_ip: '', udp_port: 'x', input_mute_cmd: 'zz1' });
    await page.click('#save');
    await assertStatus(page,
        'Not saved: 3 fields are marked above. Correct them, or choose Save anyway.');
    await assertContrast(page, 'with marked fields');

    const rings = await focusRings(page, 2 * controls.length + 4);
    assert.deepEqual(Object.keys(rings).sort(), [...controls, 'save-anyway'].sort(),
        'Tab reaches every control');
    for (const ring of Object.values(rings)) {
      assert.ok(ring.visible && ring.style !== 'none' && ring.width >= 2,
          `a focus ring on ${ring.name}: ${JSON.stringify(ring)}`);
      assert.ok(contrastOf(ring.color, ring.behind) >= 3,
          `the ring of ${ring.name} stands out: ${ring.color} on ${ring.behind}`);
    }

    await page.click('#save-anyway');
    await assertStatus(page, savedStatus);
    await assertContrast(page, 'after a save');
  },

  // The longest message of each field, on a phone.
  async phone(page) {
    failOnDialog(page);
    await page.setViewportSize({ width: 390, height: 844 });
    await open(page); // the stored control-channel kind is no choice: marked
    await fill(page, {
      udp_ip: 'controller.local', udp_port: 'eighty',
      ...Object.fromEntries(commands.map((name, i) =>
        [name, i % 2 ? 'zz1' : `x${'A1'.repeat(40)}`])),
    });
    await page.click('#save');
    await assertStatus(page,
        'Not saved: 11 fields are marked above. Correct them, or choose Save anyway.');
    await page.screenshot({ path: join(artifactDir, 'settings-page-phone.png'), fullPage: true });

    const layout = await page.evaluate(() => {
      const hint = document.querySelector('fieldset .hint');
      const box = (e) => e.getBoundingClientRect();
      return {
        pageWidth: document.documentElement.scrollWidth,
        formWidth: box(hint).width,
        formLeft: box(hint).left,
        commandFields: [...document.querySelectorAll('input.hex')]
            .map((e) => ({ name: e.name, width: box(e).width, left: box(e).left })),
      };
    });
    assert.ok(layout.pageWidth <= 390, `nothing wider than the screen: ${layout.pageWidth}`);
    assert.equal(layout.commandFields.length, commands.length);
    for (const f of layout.commandFields) {
      assert.ok(Math.abs(f.width - layout.formWidth) < 1 && Math.abs(f.left - layout.formLeft) < 1,
          `${f.name} spans the form (${layout.formWidth} px): ${f.width} px at ${f.left}`);
    }
    const lines = await messageLines(page);
    assert.equal(Object.keys(lines).length, 12, 'eleven marked fields and the status');
    for (const [id, n] of Object.entries(lines)) {
      assert.ok(n >= 1 && n <= 3, `${id} takes ${n} lines`);
    }
    console.log(`phone: command fields ${layout.formWidth} px wide; lines ${JSON.stringify(lines)}`);
    await assertContrast(page, 'on a phone');

    // The same messages on a desktop screen.
    await page.setViewportSize({ width: 1280, height: 800 });
    const desktopLines = await messageLines(page);
    for (const [id, n] of Object.entries(desktopLines)) {
      assert.ok(n >= 1 && n <= 3, `${id} takes ${n} lines at 1280 px`);
    }
    console.log(`desktop: lines ${JSON.stringify(desktopLines)}`);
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
    await assertStatus(page, savedStatus);
    assert.equal((await storedSettings(page)).udp_port, '5555', 'the own save is stored');
  },

  async 'failed-save'(page) {
    failOnDialog(page);
    await open(page);
    await fill(page, { ctrl_type: '1', udp_ip: '192.168.1.100' });
    await page.click('#save');
    await assertStatus(page, notStoredStatus);
    assert.match(await status(page).getAttribute('class'), /error/);
    assert.equal(await page.locator('#save').isDisabled(), false, 'the page can try again');
    await assertContrast(page, 'after a failed save');
  },
};

async function main() {
  assert.ok(scenarios[scenario], `unknown scenario ${scenario}`);
  const profile = mkdtempSync(join(tmpdir(), 'chromium-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: chromiumFlags,
    viewport: { width: 1280, height: 800 },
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

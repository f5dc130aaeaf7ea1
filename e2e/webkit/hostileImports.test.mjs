// Files made to hurt the password import, picked through "IMPORT PASSWORDS" in the real program:
// a KeePass XML of under a kilobyte whose entities would expand to two billion characters, a CSV
// of a million rows and a CSV whose header has 200,000 columns. Each is refused with an alert
// that says why, soon after it is chosen, while the window keeps answering and the program's
// memory stays near its idle size; nothing is stored, and an ordinary export imports right after
// in the same window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { sleep, useDisplay } from './harness.mjs';
import { watchMemory } from './loadProfile.mjs';
import { createVault, pageOf, storedItems } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const VAULT = 'Hostile_Imports';
const PASSCODE = 'a passcode for hostile files';

// Bounds that say the program did not hang or swell, with room for a busy machine. Measured here
// (bench/README.md has the figures): each alert 0.1-0.7 s after the choice; the page's thread held
// for at most 50-160 ms, as long as for a file of one byte (the pick and the dialogs' drawing),
// once 445 ms at load 3; the program's processes at most about 300 MiB.
const ALERT_WITHIN_MS = 5_000;
const LONGEST_PAUSE_MS = 1_000;
const MEMORY_MIB = 500;

/** Ten entities, each ten of the one before: "&j;" stands for 10^9 times "ha". */
function billionLaughs() {
  const entities = ['  <!ENTITY a "ha">'];
  for (let at = 1; at < 10; at++) {
    const name = String.fromCharCode(97 + at);
    const previous = `&${String.fromCharCode(96 + at)};`;
    entities.push(`  <!ENTITY ${name} "${previous.repeat(10)}">`);
  }
  const value = (key, text) => `\t\t\t\t<String><Key>${key}</Key><Value>${text}</Value></String>`;
  return [
    '<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
    '<!DOCTYPE KeePassFile [',
    ...entities,
    ']>',
    '<KeePassFile>',
    '\t<Meta><Generator>KeePassXC</Generator></Meta>',
    '\t<Root>',
    '\t\t<Group>',
    '\t\t\t<Name>Passwords</Name>',
    '\t\t\t<Entry>',
    value('Title', 'laughs'),
    value('UserName', 'ada'),
    value('Password', '&j;'),
    value('URL', 'https://example.org/ada'),
    '\t\t\t</Entry>',
    '\t\t</Group>',
    '\t</Root>',
    '</KeePassFile>',
    '',
  ].join('\n');
}

/** A browser's layout with a million logins and no password in any: ten times the most taken. */
function millionRows() {
  const rows = Array.from({ length: 1_000_000 }, (_, i) => `n${i + 1},,u,`);
  return `name,url,username,password\n${rows.join('\n')}\n`;
}

function wideHeader() {
  const header = Array.from({ length: 200_000 }, (_, i) => `c${i}`).join(',');
  return `${header}\nn,,u,p\n`;
}

const HOSTILE = [
  {
    what: 'a KeePass XML whose entities expand a billion times',
    name: 'laughs.xml',
    make: billionLaughs,
    reason: /document type/,
  },
  {
    what: 'a CSV of a million rows without a password',
    name: 'million rows.csv',
    make: millionRows,
    reason: /more than 100,000 entries/,
  },
  {
    what: 'a CSV whose header has 200,000 columns',
    name: 'wide header.csv',
    make: wideHeader,
    reason: /its header has more than 256 columns/,
  },
];

/** A KeePassXC export of two entries, as its CSV export writes them. */
const KEEPASSXC_CSV = [
  '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"',
  '"Root","Mail","ada@example.org","pw, with ""quotes""","https://mail.example.org","line one\nline two","","0","2026-12-01T10:00:00Z","2026-12-01T10:00:00Z"',
  '"Root/Work","Bank","bob","s3cret","","","","0","2026-12-01T10:00:00Z","2026-12-01T10:00:00Z"',
  '',
].join('\n');

// A timer in the page asks to run every 10 ms: the longest time between two of its runs is the
// longest a click or a key would have waited. It also notes when the picker's choice reached the
// page and when the import's alert was first on the page.
const WATCH_PAGE = `
  const watch = (window.__importWatch ??= {});
  clearInterval(watch.timer);
  Object.assign(watch, { longest: 0, last: performance.now(), chosenAt: null, alertAt: null });
  if (!watch.listening) {
    watch.listening = true;
    document.addEventListener('change', (event) => {
      if (event.target.id === 'input-import-passwords') watch.chosenAt ??= performance.now();
    }, true);
  }
  watch.timer = setInterval(() => {
    const now = performance.now();
    watch.longest = Math.max(watch.longest, now - watch.last);
    watch.last = now;
    if (watch.alertAt === null && document.getElementById('custom-dialog-title')?.textContent === arguments[0]) {
      watch.alertAt = now;
    }
  }, 10);`;

const READ_WATCH = `
  const watch = window.__importWatch;
  clearInterval(watch.timer);
  const now = performance.now();
  return { longest: Math.max(watch.longest, now - watch.last), chosenAt: watch.chosenAt, alertAt: watch.alertAt };`;

/**
 * Picks the file and polls for the dialog titled `title` until `ALERT_WITHIN_MS` and well past it
 * (so a late alert is measured, not merely missed). Gives the time from the pick to the alert as
 * the test saw it and as the page saw it, the page's longest pause, the slowest WebDriver answer
 * and the peak memory of all the program's processes.
 */
async function pickAndWatch(app, picker, path, title) {
  const { session } = app;
  const page = pageOf(session);
  await session.execute(WATCH_PAGE, [title]);
  const memory = watchMemory(app);
  let slowestAnswer = 0;
  let alertMs = null;
  let peakMiB;
  const start = Date.now();
  try {
    await session.sendKeys(picker, path);
    while (Date.now() - start < 6 * ALERT_WITHIN_MS) {
      const asked = Date.now();
      const shown = await page.text('#custom-dialog-title');
      slowestAnswer = Math.max(slowestAnswer, Date.now() - asked);
      if (shown === title) {
        alertMs = Date.now() - start;
        break;
      }
      await sleep(50);
    }
  } finally {
    peakMiB = await memory.stop();
  }
  const watched = await session.execute(READ_WATCH);
  return {
    alertMs,
    pageAlertMs:
      watched.chosenAt !== null && watched.alertAt !== null
        ? watched.alertAt - watched.chosenAt
        : null,
    longestPauseMs: watched.longest,
    slowestAnswer,
    peakMiB,
  };
}

async function dismissAlert(page) {
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-overlay', false);
}

test('hostile password files are refused quickly, the window answering, then a real export imports', async (t) => {
  const f = h.fixture(t);
  const work = await mkdtemp(join(tmpdir(), 'tavrin-hostile-imports-'));
  f.defer(() => rm(work, { recursive: true, force: true }));
  const app = await f.launch({ profile: await f.profile() });
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, VAULT, PASSCODE);
  const picker = await session.findElement('#input-import-passwords');

  for (const hostile of HOSTILE) {
    await t.test(hostile.what, async (t) => {
      const path = join(work, hostile.name);
      await writeFile(path, hostile.make());
      const { size } = await stat(path);
      const seen = await pickAndWatch(app, picker, path, 'Import Error');
      t.diagnostic(
        `${hostile.name} (${size.toLocaleString('en')} bytes): alert after ${seen.alertMs} ms ` +
          `(${seen.pageAlertMs?.toFixed(0)} ms in the page), longest pause ` +
          `${seen.longestPauseMs.toFixed(0)} ms, slowest WebDriver answer ${seen.slowestAnswer} ms, ` +
          `peak ${seen.peakMiB.toFixed(0)} MiB`,
      );
      assert.ok(
        seen.alertMs !== null && seen.alertMs <= ALERT_WITHIN_MS,
        `the Import Error alert came after ${seen.alertMs ?? 'more than 30,000'} ms`,
      );
      // the alert is answered before the rest is judged, so that the next file meets a clear window
      const message = await page.text('#custom-dialog-message');
      await dismissAlert(page);
      assert.ok(
        message.startsWith(`Nothing was imported from "${hostile.name}": `),
        `the alert names the file: ${message.slice(0, 200)}`,
      );
      assert.match(message, hostile.reason);
      assert.ok(
        seen.longestPauseMs <= LONGEST_PAUSE_MS,
        `the page's thread was held for ${seen.longestPauseMs.toFixed(0)} ms`,
      );
      assert.ok(
        seen.slowestAnswer <= LONGEST_PAUSE_MS,
        `a WebDriver call waited ${seen.slowestAnswer} ms for the page`,
      );
      assert.ok(
        seen.peakMiB <= MEMORY_MIB,
        `the program's processes reached ${seen.peakMiB.toFixed(0)} MiB`,
      );
      assert.equal(await page.state('#password-import-modal-overlay'), null, 'no import dialog');
      assert.deepEqual(await storedItems(session), [], 'nothing was stored');
    });
  }

  await t.test('a KeePassXC export imports right after, in the same window', async () => {
    const path = join(work, 'keepassxc.csv');
    await writeFile(path, KEEPASSXC_CSV);
    await session.sendKeys(picker, path);
    await page.waitFor(
      async () => (await page.state('#import-format', 'text')) === 'KeePassXC CSV',
      'the preview of the KeePassXC export',
    );
    assert.match(await page.text('#import-summary'), /^2 credentials will be sealed/);
    await page.click('#btn-import-confirm');
    await page.waitFor(
      async () => (await page.text('#custom-dialog-title')) === 'Import Complete',
      'the Import Complete alert',
    );
    assert.match(
      await page.text('#custom-dialog-message'),
      /^2 credentials from "keepassxc.csv" were sealed into the vault\./,
    );
    await dismissAlert(page);
    await page.waitText('Imported 2 credentials from KeePassXC CSV');
    const items = await storedItems(session);
    assert.deepEqual(
      items
        .map(({ name, category, vaultName }) => ({ name, category, vaultName }))
        .sort((a, b) => a.name.localeCompare(b.name)),
      [
        { name: 'Bank', category: 'Credential', vaultName: VAULT },
        { name: 'Mail', category: 'Credential', vaultName: VAULT },
      ],
    );
  });
});

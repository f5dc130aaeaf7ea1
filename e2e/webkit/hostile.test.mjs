// Names and contents from outside are only ever text in the real program: files whose names
// carry markup, a direction override, right-to-left letters, emoji, 1,000 characters or a
// lone surrogate, and an SVG and an HTML page full of script, are imported, listed, opened and
// exported; nothing of them runs, nothing reaches the network, no name reads as another, and
// an export is saved under a safe name.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { join } from 'node:path';

import {
  BROKEN_UTF8_PREVIEW,
  DRAWN_ORDER_SCRIPT,
  HEBREW_NAME,
  hostileFiles,
  htmlFixture,
  LONG_NAME,
  OVERRIDE_BYTES,
  OVERRIDE_NAME,
  OVERRIDE_SAVED,
  OVERRIDE_SHOWN,
  RAN_TITLE,
} from '../fixtures/hostileFiles.mjs';
import { KEY, sleep, useDisplay, waitFor, windowTitle } from './harness.mjs';
import {
  createVault,
  pageOf,
  saveScreen,
  STORED_ITEMS_SCRIPT,
  storedItems,
} from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

/** A listener on the loopback address that counts every connection made to it. */
async function listen(f) {
  const heard = [];
  const listener = createServer((socket) => {
    heard.push(socket.remoteAddress);
    socket.destroy();
  });
  listener.listen(0, '127.0.0.1');
  await once(listener, 'listening');
  f.defer(() => new Promise((r) => listener.close(r)));
  return { base: `http://127.0.0.1:${listener.address().port}`, heard };
}

/** Hands in-page files to the general picker, for names no file on the disk can carry. */
function chooseInPage(session, files) {
  return session.execute(
    `const input = document.getElementById('workspace-native-file-picker');
     const transfer = new DataTransfer();
     for (const { name, type, base64 } of arguments[0]) {
       const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
       transfer.items.add(new File([bytes], name, { type }));
     }
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [files.map(({ name, type, bytes }) => ({ name, type, base64: bytes.toString('base64') }))],
  );
}

async function exportedFile(folder, count) {
  return waitFor(
    async () => {
      const names = await readdir(folder);
      const done = names.filter((n) => !n.endsWith('.wkdownload') && !n.startsWith('.'));
      return names.length === count && done.length === count ? done : null;
    },
    { what: `${count} exported files`, timeout: 15_000 },
  );
}

test('hostile names and contents are shown as text, run nothing, reach nothing and export safely', async (t) => {
  const f = h.fixture(t);
  const { base, heard } = await listen(f);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  const files = hostileFiles(base);
  const onDisk = files.filter((file) => file.onDisk !== false);
  for (const file of onDisk) await writeFile(join(profile.root, file.name), file.bytes);

  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, 'Hostile', 'a long enough passcode');

  // the real picker for every name a file on the disk can have, the rest handed over in-page
  const picker = await session.findElement('#workspace-native-file-picker');
  await session.sendKeys(picker, onDisk.map((file) => join(profile.root, file.name)).join('\n'));
  await page.waitText(`SECURE MOUNTED DIRECTORIES (${onDisk.length})`);
  // the newest activity lines: a right-to-left name stays inside its brackets, an override shows
  await page.waitText(`Encrypted & stored [\u2068${HEBREW_NAME}\u2069] (0.0 KB)`);
  await page.waitText(`Encrypted & stored [${OVERRIDE_SHOWN}] (0.0 KB)`);
  await chooseInPage(
    session,
    files.filter((file) => file.onDisk === false),
  );
  await page.waitText(`SECURE MOUNTED DIRECTORIES (${files.length})`);
  const items = await storedItems(session);
  const idOf = (name) => items.find((item) => item.name === name).id;
  assert.deepEqual(items.map((item) => item.name).sort(), files.map((file) => file.name).sort());

  // every card shows its name as written, the override written out
  const cards = await session.execute(
    `return [...document.querySelectorAll('article h3')].map((h) => ({
       text: h.textContent, isolated: !!h.querySelector('bdi'), title: h.title }));`,
  );
  assert.deepEqual(cards.map((card) => card.text).sort(), files.map((file) => file.shown).sort());
  assert.ok(cards.every((card) => card.isolated && card.title === card.text));
  const bodyText = await page.bodyText();
  assert.ok(
    !/[\u202A-\u202E\u2066\u2067\u200E\u200F]/.test(bodyText),
    'no override reaches the page',
  );
  // drawn as written: "g" left of the last "x", so it reads "gnp.exe", never "exe.png"
  const overrideHeading = `article:has(#btn-open-item-${idOf(OVERRIDE_NAME)}) h3`;
  const drawn = await session.execute(`return (${DRAWN_ORDER_SCRIPT})(...arguments);`, [
    overrideHeading,
    'g',
    'x',
  ]);
  assert.ok(drawn.first < drawn.last, `"g" at ${drawn.first}, the last "x" at ${drawn.last}`);
  // a 1,000-character name is cut on its card and leaves the page's width alone
  const layout = await session.execute(
    `const heading = document.querySelector(arguments[0]);
     return { cut: heading.scrollWidth > heading.clientWidth,
              overflow: document.documentElement.scrollWidth - innerWidth };`,
    [`article:has(#btn-open-item-${idOf(LONG_NAME)}) h3`],
  );
  assert.deepEqual(layout, { cut: true, overflow: 0 });
  await saveScreen(app, 'hostile-list-800');

  // the deletion question of each shows the name written out, and fits in the window
  for (const name of [OVERRIDE_NAME, LONG_NAME]) {
    await page.click(`#btn-delete-item-${idOf(name)}`);
    await page.waitShown('#custom-dialog-overlay');
    const question = await page.text('#custom-dialog-message');
    assert.ok(question.includes(name === OVERRIDE_NAME ? OVERRIDE_SHOWN : LONG_NAME));
    const confirm = await page.state('#btn-dialog-confirm', 'rect');
    const height = await session.execute('return innerHeight;');
    assert.ok(confirm.bottom <= height, `the dialog's buttons stay in the window (${name.length})`);
    await page.click('#btn-dialog-cancel');
    await page.waitShown('#custom-dialog-overlay', false);
  }

  // the SVG shows as a picture and runs nothing
  await page.click(`#btn-open-item-${idOf('payload.svg')}`);
  await page.waitFor(
    () => session.execute(`return document.getElementById('img-decrypted-preview')?.naturalWidth;`),
    'the SVG drawn as a picture',
  );
  await sleep(500);
  await saveScreen(app, 'hostile-svg-800');
  await page.click('#btn-preview-close');

  // the HTML page shows as its source text, and runs nothing
  await page.click(`#btn-open-item-${idOf('page.html')}`);
  await page.waitFor(
    async () =>
      (await session.execute(
        `return document.querySelector('#file-preview-modal-overlay pre')?.textContent;`,
      )) === htmlFixture(base).toString(),
    'the HTML page as text',
  );
  assert.equal(
    await session.execute(
      `return document.querySelectorAll('#file-preview-modal-overlay :is(iframe, object, embed, script, link)').length;`,
    ),
    0,
  );
  await sleep(500);
  await page.click('#btn-preview-close');

  // malformed UTF-8 shows replacement characters
  await page.click(`#btn-open-item-${idOf('broken.txt')}`);
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) === BROKEN_UTF8_PREVIEW,
    'the malformed text',
  );
  await page.click('#btn-preview-close');

  // the override's viewer shows it written out; its export is saved under a safe name
  await page.click(`#btn-open-item-${idOf(OVERRIDE_NAME)}`);
  await page.waitShown('#btn-preview-export');
  assert.equal(await page.text('#file-viewer-title'), OVERRIDE_SHOWN);
  await page.click('#btn-preview-export');
  await page.click('#btn-preview-close');
  const [saved] = await exportedFile(downloads, 1);
  assert.equal(saved, OVERRIDE_SAVED);
  assert.ok((await readFile(join(downloads, saved))).equals(OVERRIDE_BYTES));

  // the 1,000-character name is saved shortened, keeping its extension
  await page.click(`#btn-open-item-${idOf(LONG_NAME)}`);
  await page.click('#btn-preview-export');
  await page.click('#btn-preview-close');
  const long = (await exportedFile(downloads, 2)).find((name) => name !== saved);
  assert.ok(Buffer.byteLength(long) <= 240 && long.endsWith('L.txt'), long);

  // a name with a lone surrogate, typed as a rename, is stored as typed and shown written out
  await page.click(`#btn-edit-item-${idOf('broken.txt')}`);
  await page.waitShown('#dialog-prompt-input');
  await session.execute(
    `const input = document.getElementById('dialog-prompt-input');
     input.value = 'lone \\uD800 half.txt';
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await page.type('#dialog-prompt-input', KEY.ENTER);
  await page.waitText('lone ⟨U+D800⟩ half.txt');
  const keptAsTyped = await session.evaluate(
    `async () => (await (${STORED_ITEMS_SCRIPT})()).some((item) => item.name === 'lone \\uD800 half.txt')`,
  );
  assert.equal(keptAsTyped, true);

  // nothing ran and nothing was asked of the network
  assert.equal(await session.execute('return window.__ran ?? null;'), null);
  assert.equal(await session.title(), windowTitle);
  assert.notEqual(await session.title(), RAN_TITLE);
  assert.deepEqual(heard, []);
});

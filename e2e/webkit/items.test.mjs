// Items in the real program: a credential created, copied through the system clipboard, opened
// read-only after a lock, edited and saved; a note with an emoji; a picture, a text and a clip
// imported, shown in the viewer and exported into the Download folder byte for byte; a rename.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { mkdir, readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  pngFixture,
  TEXT_FIXTURE,
  TEXT_FIXTURE_PREVIEW,
  webmFixture,
} from '../fixtures/itemFiles.mjs';
import { KEY, useDisplay, waitFor } from './harness.mjs';
import { pageOf, saveScreen, storedItems } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const { ENTER, CONTROL, RELEASE } = KEY;

const VAULT = 'Items_Vault';
const PASSCODE = 'correct horse';

function storedItem(session, name) {
  return waitFor(async () => (await storedItems(session)).find((item) => item.name === name), {
    what: `an item named ${name}`,
    timeout: 15_000,
  });
}

/** Opens a sealed payload with Node's own PBKDF2 and AES-GCM, not the page's code. */
function openIndependently(payload) {
  const key = pbkdf2Sync(PASSCODE, Buffer.from(payload.salt, 'hex'), 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

function cardOrder(session) {
  return session.execute(
    `return [...document.querySelectorAll('[id^="btn-open-item-"]')].map((b) => b.id.slice(14));`,
  );
}

/** Hands files to the workspace's general file picker as a choice of the user would. */
function chooseFiles(session, files) {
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

async function lockAndUnlock(page) {
  await page.click('#btn-disconnect-vault');
  await page.click(`#btn-unseal-vault-${VAULT}`);
  await page.type('#input-unlock-password', PASSCODE + ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

test('every item kind is created, opened, edited, saved, viewed and exported', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  const { session } = app;

  await page.click('#btn-navigate-create-vault');
  await page.type('#input-create-vault-name', VAULT);
  await page.type('#input-create-vault-password', PASSCODE);
  await page.type('#input-create-vault-confirm', PASSCODE + ENTER);
  await page.waitShown('#btn-disconnect-vault');

  // a credential
  await page.click('#btn-add-credential');
  await page.waitShown('#credential-modal-overlay');
  await page.type('#input-credential-title', ' Bank Portal ');
  await page.type('#input-credential-username', 'ana@example.org');
  await page.type('#input-credential-password', ' Tr0ub4dor&3xyz ');
  await page.type('#input-credential-notes', 'backup: 1234');
  await page.waitFor(
    async () => (await page.text('#credential-modal-overlay')).includes('Military-Grade'),
    'the top rating',
  );
  await saveScreen(app, 'credential-create-800');
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
  const credential = await storedItem(session, 'Bank Portal');
  const json =
    '{"username":"ana@example.org","password":" Tr0ub4dor&3xyz ","notes":"backup: 1234"}';
  assert.equal(openIndependently(credential.encryptedPayload).toString('utf8'), json);
  assert.equal(credential.size, json.length);

  await lockAndUnlock(page);
  await page.click(`#btn-open-item-${credential.id}`);
  await page.waitShown('#credential-modal-overlay');
  assert.equal((await page.state('#input-credential-title')).disabled, true);
  assert.equal(await page.state('#btn-credential-save'), null);
  await page.click('#btn-copy-password');
  await saveScreen(app, 'credential-read-only-800');
  await page.click('#btn-credential-cancel');

  // the system clipboard holds the password, untrimmed: paste it into a fresh editor's label
  await page.click('#btn-add-credential');
  await page.type('#input-credential-title', CONTROL + 'v' + RELEASE);
  await page.waitFor(
    async () => (await page.state('#input-credential-title')).value === ' Tr0ub4dor&3xyz ',
    'the pasted password',
  );
  await page.click('#btn-credential-cancel');

  // a note with an emoji, newer than the credential
  await page.click('#btn-add-text-note');
  await page.waitShown('#text-editor-modal-overlay');
  const body = 'Keys 🔑 under the mat';
  await page.type('#input-text-title', 'Hideout');
  // the driver cannot type characters beyond the BMP: the emoji goes in as an editing command
  await page.type('#input-text-body', 'Keys ');
  await session.execute(`document.execCommand('insertText', false, '🔑');`);
  await page.type('#input-text-body', ' under the mat');
  const typed = await waitFor(async () => (await page.state('#input-text-body')).value, {
    what: 'the typed body',
  });
  assert.equal(typed, body);
  assert.match(
    await page.text('#note-counts'),
    new RegExp(`^Words: 5 \\| Characters: ${body.length}$`),
  );
  await saveScreen(app, 'note-compose-800');
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);
  const note = await storedItem(session, 'Hideout');
  assert.equal(openIndependently(note.encryptedPayload).toString('utf8'), body);
  assert.equal(note.size, body.length);
  await page.waitFor(
    async () => (await cardOrder(session)).join() === [note.id, credential.id].join(),
    'the note above the credential',
  );

  // the credential edited and saved: it moves to the top, its size unchanged
  await page.click(`#btn-edit-item-${credential.id}`);
  await page.waitShown('#credential-modal-overlay');
  // the editor opens at once and gets the fields once the item is opened: cleared before, the
  // field would take the stored password after the clear
  await page.waitFor(
    async () => (await page.state('#input-credential-password', 'value')) === ' Tr0ub4dor&3xyz ',
    'the stored password in the editor',
  );
  // the field given its new text in one input event, as a paste does: a clear and then keys
  // could meet a drawing of the editor between them and keep the stored text
  await session.execute(
    `const field = document.querySelector(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    ['#input-credential-password', 'short'],
  );
  await page.waitFor(
    async () => (await page.state('#input-credential-password', 'value')) === 'short',
    'the new password in the editor',
  );
  await saveScreen(app, 'credential-modify-800');
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
  await page.waitFor(
    async () => (await cardOrder(session)).join() === [credential.id, note.id].join(),
    'the edited credential at the top',
  );
  const updated = await storedItem(session, 'Bank Portal');
  assert.equal(updated.size, credential.size);
  assert.equal(
    JSON.parse(openIndependently(updated.encryptedPayload).toString('utf8')).password,
    'short',
  );

  // three files in the viewer
  const files = [
    { name: 'pixel.png', type: 'image/png', bytes: pngFixture() },
    { name: 'readme.txt', type: 'text/plain', bytes: TEXT_FIXTURE },
    { name: 'clip.webm', type: 'video/webm', bytes: webmFixture() },
  ];
  await chooseFiles(session, files);
  const stored = {};
  for (const file of files) stored[file.name] = await storedItem(session, file.name);

  await page.click(`#btn-open-item-${stored['pixel.png'].id}`);
  await page.waitFor(
    () => session.execute(`return document.getElementById('img-decrypted-preview')?.naturalWidth;`),
    'the picture decoded',
  );
  await saveScreen(app, 'viewer-picture-800');
  await page.click('#btn-preview-export');
  await page.waitFor(
    async () => (await page.text('#btn-preview-export')).includes('Unlocked Export Complete!'),
    'the export indication',
  );
  // closing at once revokes the object URL: the download under way must not depend on it
  await page.click('#btn-preview-close');
  await page.waitShown('#file-preview-modal-overlay', false);
  const exported = await waitFor(
    async () => {
      const names = await readdir(downloads);
      return names.length === 1 && !names[0].endsWith('.wkdownload') ? names[0] : null;
    },
    { what: 'the exported file', timeout: 15_000 },
  );
  assert.equal(exported, 'pixel.png');
  assert.ok((await readFile(join(downloads, exported))).equals(files[0].bytes));

  await page.click(`#btn-open-item-${stored['readme.txt'].id}`);
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) === TEXT_FIXTURE_PREVIEW,
    'the text preview',
  );
  await saveScreen(app, 'viewer-text-800');
  await page.click('#btn-preview-close');

  await page.click(`#btn-open-item-${stored['clip.webm'].id}`);
  await page.waitFor(
    () =>
      session.execute(
        `const v = document.getElementById('video-decrypted-preview'); return v && (v.readyState > 0 || v.error !== null);`,
      ),
    'the player to load the clip or report an error',
  );
  const playable = await session.execute(
    `return document.getElementById('video-decrypted-preview').error === null;`,
  );
  await saveScreen(app, 'viewer-video-800');
  t.diagnostic(`the clip ${playable ? 'plays' : 'shows the codec warning'} in this engine`);
  await page.click('#btn-preview-close');

  // a rename keeps the item's time and place
  await page.click(`#btn-edit-item-${stored['pixel.png'].id}`);
  await page.waitShown('#dialog-prompt-input');
  await page.clear('#dialog-prompt-input');
  await page.type('#dialog-prompt-input', '  renamed.png  ' + ENTER);
  const renamed = await storedItem(session, 'renamed.png');
  assert.equal(renamed.createdAt, stored['pixel.png'].createdAt);
});

// What the program leaves on disk and how it fares when its stores are not what they should be:
// after a whole session no file of the profile, the cache or the Download folder holds a secret
// in the clear; a profile on a full file system refuses each import that does not fit with a
// clear message and keeps everything stored before; a damaged or unusual store (no database, a
// full key-value store, invalid JSON in the mirror, a database of a newer version) gives a
// clear message or works on, and loses nothing that was there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { KEY, run, useDisplay, waitFor } from './harness.mjs';
import { createVault, openVaultMenu, pageOf, takeAlert } from './pageProbes.mjs';

const h = useDisplay(before, after);

const token = (what) => `${what}-${randomBytes(6).toString('hex')}`;
/** 32 random Base32 letters: 160 bits, as authenticator secrets come. */
const base32Token = () =>
  [...randomBytes(32)].map((byte) => 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'[byte & 31]).join('');

/** Every regular file under `folder`, recursively, with its path. */
async function filesUnder(folder) {
  const found = [];
  const entries = await readdir(folder, { withFileTypes: true }).catch(() => []);
  for (const entry of entries) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...(await filesUnder(path)));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}

/** The byte forms a secret could take on disk: UTF-8, UTF-16 in either order. */
function encodings(secret) {
  const le = Buffer.from(secret, 'utf16le');
  const be = Buffer.from(le);
  be.swap16();
  return [Buffer.from(secret, 'utf8'), le, be];
}

function chooseFile(session, inputId, name, content, type = 'text/plain') {
  return session.execute(
    `const [id, name, content, type] = arguments;
     const input = document.getElementById(id);
     const transfer = new DataTransfer();
     transfer.items.add(new File([content], name, { type }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [inputId, name, content, type],
  );
}

/** Sets a field's value as typing would, for texts the driver cannot type. */
function setField(session, id, value) {
  return session.execute(
    `const field = document.getElementById(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [id, value],
  );
}

async function itemIdNamed(session, name) {
  return waitFor(
    () =>
      session.execute(
        `for (const button of document.querySelectorAll('[id^="btn-open-item-"]')) {
           const title = button.closest('article')?.querySelector('h3')?.textContent;
           if (title === arguments[0]) return button.id.slice('btn-open-item-'.length);
         }
         return null;`,
        [name],
      ),
    { what: `a card named ${name}`, timeout: 15_000 },
  );
}

test('after a whole session no file of the profile, the cache or the Download folder holds a secret', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  const secrets = [];
  const keep = (value) => (secrets.push(value), value);

  for (const vault of ['Sealed_One', 'Sealed_Two']) {
    const passcode = keep(token('passcode'));
    await createVault(page, vault, passcode);

    await page.click('#btn-add-credential');
    await page.type('#input-credential-title', `Bank ${vault}`);
    await page.type('#input-credential-username', keep(token('username')));
    await page.clear('#input-credential-password');
    await page.type('#input-credential-password', keep(token('password')));
    await setField(session, 'input-credential-notes', keep(token('credential-notes')));
    // a one-time-code secret, stored as the letters it is typed in
    await page.type('#input-credential-otp', keep(base32Token()));
    await page.click('#btn-credential-save');
    await page.waitShown('#credential-modal-overlay', false);

    await page.click('#btn-add-text-note');
    await page.type('#input-text-title', `Diary ${vault}`);
    await setField(session, 'input-text-body', keep(token('note-text')));
    await page.click('#btn-text-save');
    await page.waitShown('#text-editor-modal-overlay', false);

    const fileText = keep(token('file-content'));
    await chooseFile(session, 'workspace-native-file-picker', `letter ${vault}.txt`, fileText);
    const fileId = await itemIdNamed(session, `letter ${vault}.txt`);

    // the note is opened and edited, the file opened and renamed, the credential opened and deleted
    await page.click(`#btn-edit-item-${await itemIdNamed(session, `Diary ${vault}`)}`);
    await page.waitShown('#input-text-body');
    await setField(session, 'input-text-body', keep(token('edited-note')));
    await page.click('#btn-text-save');
    await page.waitShown('#text-editor-modal-overlay', false);

    await page.click(`#btn-open-item-${fileId}`);
    await page.waitFor(
      async () => (await page.text('#file-preview-modal-overlay pre')) === fileText,
      'the file to open',
    );
    await page.click('#btn-preview-close');
    await page.click(`#btn-edit-item-${fileId}`);
    await page.waitShown('#dialog-prompt-input');
    await setField(session, 'dialog-prompt-input', `renamed ${vault}.txt`);
    await page.click('#btn-dialog-confirm');
    await itemIdNamed(session, `renamed ${vault}.txt`);

    const credentialId = await itemIdNamed(session, `Bank ${vault}`);
    await page.click(`#btn-open-item-${credentialId}`);
    await page.waitShown('#input-credential-username');
    await page.waitShown('#otp-code');
    await page.click('#btn-credential-cancel');
    await page.click(`#btn-delete-item-${credentialId}`);
    await page.click('#btn-dialog-confirm');
    await page.waitShown(`#btn-open-item-${credentialId}`, false);

    await openVaultMenu(page);
    await page.click('#btn-export-backup');
    await page.waitText('Sealed backup exported');
    await page.click('#btn-disconnect-vault');
    await page.waitShown('#btn-navigate-create-vault');
  }
  // the window is closed as a user closes it, so the engine writes out whatever it keeps
  await session.delete();
  assert.equal(await app.exitStatus(), 0);

  const files = await filesUnder(profile.root);
  assert.ok(
    files.some((path) => path.endsWith('.tkvault')),
    'the sealed backups are scanned too',
  );
  const found = [];
  for (const path of files) {
    const bytes = await readFile(path);
    for (const secret of secrets) {
      if (encodings(secret).some((form) => bytes.includes(form)))
        found.push(`${secret} in ${path}`);
    }
  }
  assert.deepEqual(found, [], `${files.length} files scanned`);
});

test('a profile on a full file system refuses each import that does not fit and keeps the rest', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  // the page's storage lives here; a ballast file takes most of the room and is deleted later
  await mkdir(profile.profileFolder, { recursive: true });
  await run('mount', ['-t', 'tmpfs', '-o', 'size=24m', 'tmpfs', profile.profileFolder]);
  f.defer(() => run('umount', ['-l', profile.profileFolder]).catch(() => {}));
  const ballast = join(profile.profileFolder, 'ballast');
  await writeFile(ballast, Buffer.alloc(12 * 1024 * 1024));
  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, 'Tight', 'tight squeeze');

  const stored = [];
  const refused = [];
  for (let n = 1; n <= 12 && refused.length < 2; n++) {
    const name = `part ${n}.txt`;
    const content = `${n}:`.padEnd(1024 * 1024, String.fromCharCode(65 + (n % 26)));
    await chooseFile(session, 'workspace-native-file-picker', name, content);
    const outcome = await waitFor(
      async () => {
        if (await page.state('#custom-dialog-title', 'shown')) return 'refused';
        const listed = await session.execute(
          `return document.querySelectorAll('[id^="btn-open-item-"]').length;`,
        );
        return listed === stored.length + 1 ? 'stored' : null;
      },
      { what: `${name} to be stored or refused`, timeout: 60_000 },
    );
    if (outcome === 'stored') {
      stored.push({ name, content });
      continue;
    }
    const alert = await takeAlert(page);
    assert.equal(alert.title, 'Storage Error');
    assert.match(alert.message, new RegExp(`^"${name}" was not stored in the vault\\. `));
    refused.push(name);
  }
  t.diagnostic(`stored ${stored.length} files of 1 MiB, then refused ${refused.join(', ')}`);
  assert.ok(stored.length >= 1, 'some files fit');
  assert.equal(refused.length, 2, 'the file system fills up');

  const opens = async (entry) => {
    await page.click(`#btn-open-item-${await itemIdNamed(session, entry.name)}`);
    // the viewer shows the start of a long text
    await page.waitFor(
      async () =>
        (await page.text('#file-preview-modal-overlay pre')).startsWith(
          entry.content.slice(0, 4096),
        ),
      `${entry.name} to open`,
    );
    await page.click('#btn-preview-close');
  };
  for (const entry of stored) await opens(entry);

  // room again: the vault works on, and a new start finds everything
  await rm(ballast);
  const late = { name: 'after room.txt', content: 'stored once there was room' };
  await chooseFile(session, 'workspace-native-file-picker', late.name, late.content);
  await itemIdNamed(session, late.name);
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', 'Still writing');
  await page.type('#input-text-body', 'notes work again');
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);

  await session.delete();
  const again = await f.launch({ profile });
  const againPage = pageOf(again.session);
  await againPage.click('#btn-unseal-vault-Tight');
  await againPage.type('#input-unlock-password', 'tight squeeze' + KEY.ENTER);
  await againPage.waitShown('#btn-disconnect-vault');
  const names = await again.session.execute(`return document.body.innerText;`);
  for (const entry of [...stored, late]) assert.ok(names.includes(entry.name), entry.name);
  for (const name of refused) assert.ok(!names.includes(name), `${name} is not listed`);
  assert.ok(names.includes('Still writing'));
});

/** A vault "Enduring" with one note, in a new profile; the program is on the launchpad. */
async function enduringVault(f) {
  const profile = await f.profile();
  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  await createVault(page, 'Enduring', 'endure');
  await addNote(app.session, 'Kept note', 'kept through everything');
  await page.click('#btn-disconnect-vault');
  return { profile, app };
}

async function addNote(session, title, text) {
  const page = pageOf(session);
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', title);
  await setField(session, 'input-text-body', text);
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);
}

async function unlockEnduring(session) {
  const page = pageOf(session);
  await page.click('#btn-unseal-vault-Enduring');
  await page.type('#input-unlock-password', 'endure' + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

/** Each note opens to its text in the open vault. */
async function notesOpen(session, notes) {
  const page = pageOf(session);
  for (const [title, text] of Object.entries(notes)) {
    await page.click(`#btn-open-item-${await itemIdNamed(session, title)}`);
    await page.waitFor(
      async () => (await page.state('#input-text-body', 'value')) === text,
      `the note ${title}`,
    );
    await page.click('#btn-text-cancel');
    await page.waitShown('#text-editor-modal-overlay', false);
  }
}

const STORED_NAMES = `async () => new Promise((resolve, reject) => {
  const open = indexedDB.open('TavrinKelmire_VaultDB');
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const all = open.result.transaction('vault_items').objectStore('vault_items').getAll();
    all.onsuccess = () => { open.result.close(); resolve(all.result.map((i) => i.name).sort()); };
  };
})`;

test('invalid JSON in the mirror and a full key-value store: the database answers and the vault works on', async (t) => {
  const f = h.fixture(t);
  let { profile, app } = await enduringVault(f);

  // invalid JSON under both of the mirror's keys
  await app.session.evaluate(`async () => {
    localStorage.setItem('tavrin_vaults_index', '{not json');
    localStorage.setItem('tavrin_vault_items_Enduring', '[{"id":');
  }`);
  await app.session.delete();
  app = await f.launch({ profile });
  await unlockEnduring(app.session);
  await notesOpen(app.session, { 'Kept note': 'kept through everything' });
  // the listing at start mended the index
  assert.equal(
    await app.session.execute(
      `return JSON.parse(localStorage.getItem('tavrin_vaults_index')).map((v) => v.name).join();`,
    ),
    'Enduring',
  );

  // a key-value store filled to its quota: saving and importing go on, held by the database
  await app.session.evaluate(`async () => {
    let chunk = 'x'.repeat(256 * 1024);
    for (let n = 0; chunk.length >= 16; n++) {
      try { localStorage.setItem('filler-' + n, chunk); } catch { chunk = chunk.slice(chunk.length / 2); }
    }
  }`);
  await addNote(app.session, 'While full', 'saved with a full store');
  await chooseFile(app.session, 'workspace-native-file-picker', 'while full.txt', 'imported, full');
  await itemIdNamed(app.session, 'while full.txt');
  await app.session.delete();

  app = await f.launch({ profile });
  await unlockEnduring(app.session);
  await notesOpen(app.session, {
    'Kept note': 'kept through everything',
    'While full': 'saved with a full store',
  });
  assert.deepEqual(await app.session.evaluate(STORED_NAMES), [
    'Kept note',
    'While full',
    'while full.txt',
  ]);
});

test('a database of a newer version: an alert says so, the mirror serves and takes writes, the database stays', async (t) => {
  const f = h.fixture(t);
  let { profile, app } = await enduringVault(f);
  await app.session.evaluate(`async () => new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB', 99);
    open.onupgradeneeded = () => open.result.createObjectStore('from_a_newer_version');
    open.onsuccess = () => { open.result.close(); resolve(); };
    open.onerror = () => reject(open.error);
  })`);
  await app.session.delete();

  for (const start of [1, 2]) {
    app = await f.launch({ profile });
    const page = pageOf(app.session);
    const alert = await takeAlert(page);
    assert.equal(alert.title, 'Newer Vault Database', `start ${start}`);
    await unlockEnduring(app.session);
    if (start === 1) {
      // the mirror alone is the store now
      await notesOpen(app.session, { 'Kept note': 'kept through everything' });
      await addNote(app.session, 'Mirror only', 'written without a database');
    } else {
      await notesOpen(app.session, {
        'Kept note': 'kept through everything',
        'Mirror only': 'written without a database',
      });
    }
    const version = await app.session.evaluate(
      `async () => (await indexedDB.databases()).find((d) => d.name === 'TavrinKelmire_VaultDB')?.version`,
    );
    assert.equal(version, 99, `start ${start}`);
    await app.session.delete();
  }
});

// The vault database's upgrade in the real program. A profile written as an earlier version of
// the program left it (version 1, no listing index; version 2, with it; each item's record whole;
// made by the load profile tool in the stored format) opens after the upgrade with every record
// exactly as it was (its sealed contents now in a store of their own) and every kind of item
// readable in the page. The upgrade cut by a SIGKILL of every process of the program, at
// instants spread from the moment the engine opens the database file to just after the launchpad
// lists the vaults, leaves a profile that the next start upgrades (or finds upgraded) and opens
// whole: every record as before, the vaults unlocking.
//
// Each cut starts from a copy of the same earlier profile. The instants are set from an uncut
// upgrade timed in the same run, so that on a slow or busy machine they still fall inside it, and
// from what the engine shows: the database file open, the new version on disk, the vaults listed.
// What each cut left on disk (the earlier version or the new one) is read from a copy of the
// database file; the first cut, right at the open, must find the upgrade not yet committed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { cp, mkdtemp, readdir, readlink, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';

import { KEY, descendants, killProgram, run, sleep, useDisplay, waitFor } from './harness.mjs';
import {
  DATABASE_VERSION,
  LOAD_PASSCODE,
  OLDER_DATABASE_VERSIONS,
  writeLoadVaults,
} from './loadProfile.mjs';
import { pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after);

// Items of every kind, and enough MiB of files that the upgrade takes a while to move them
const KINDS = 'Kinds';
const FILES = 'Files';
const VAULTS = [
  { name: KINDS, count: 200 },
  { name: FILES, count: 40, fileBytes: 4 * 1024 * 1024 },
];

/**
 * The database as the page's engine holds it: its version, its stores, the items store's indexes,
 * and a digest of every vault's record and every item's whole record (sealed contents included:
 * where they are stored apart, joined back into the listed record, which keeps their place), read
 * one at a time so that a large vault is never in memory at once.
 */
const STORED_RECORDS = `async () => {
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
  const request = (made) => new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
  const stores = [...db.objectStoreNames].sort();
  const apart = stores.includes('item_contents');
  const read = async (storeName, key) => {
    if (storeName !== 'vault_items' || !apart) return request(db.transaction(storeName).objectStore(storeName).get(key));
    const transaction = db.transaction(['vault_items', 'item_contents']);
    const listed = request(transaction.objectStore('vault_items').get(key));
    const contents = await request(transaction.objectStore('item_contents').get(key));
    return contents === undefined ? listed : { ...(await listed), encryptedPayload: contents };
  };
  // a record at a time, its digest made before the next is read
  const digests = async (storeName) => {
    const result = {};
    for (const key of await request(db.transaction(storeName).objectStore(storeName).getAllKeys())) {
      const text = JSON.stringify(await read(storeName, key));
      result[key] = hex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
    }
    return result;
  };
  const indexes = [...db.transaction('vault_items').objectStore('vault_items').indexNames].sort();
  const result = { version: db.version, stores, indexes, vaults: await digests('vaults'), items: await digests('vault_items') };
  db.close();
  return result;
}`;

function storedRecords(session) {
  return session.evaluate(STORED_RECORDS);
}

/** The engine's file of the vault database under `folder` (the profile holds no other). */
async function databaseFile(folder) {
  const found = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (entry.name === 'IndexedDB.sqlite3') found.push(path);
    }
  };
  await walk(folder);
  if (found.length !== 1) throw new Error(`${found.length} IndexedDB files under ${folder}`);
  return found[0];
}

/**
 * The version the database file holds, read from a copy of it with its write-ahead log (the
 * engine's own file is left as the kill left it, for the next start to find).
 */
async function versionOnDisk(file, scratch) {
  const copy = await mkdtemp(join(scratch, 'database-'));
  try {
    for (const suffix of ['', '-wal']) {
      await cp(file + suffix, join(copy, `IndexedDB.sqlite3${suffix}`)).catch((error) => {
        if (suffix === '' || error.code !== 'ENOENT') throw error;
      });
    }
    const out = await run('sqlite3', [
      join(copy, 'IndexedDB.sqlite3'),
      "SELECT value FROM IDBDatabaseInfo WHERE key = 'DatabaseVersion';",
    ]);
    return Number(out.toString().trim());
  } finally {
    await rm(copy, { recursive: true, force: true });
  }
}

/**
 * The version the database file holds while the engine has it open, read beside the engine (a
 * reader of the write-ahead log, which neither waits for the engine nor holds it up); null when
 * it cannot be read at that moment.
 */
async function versionNow(file) {
  try {
    const out = await run('sqlite3', [
      '-readonly',
      file,
      "SELECT value FROM IDBDatabaseInfo WHERE key = 'DatabaseVersion';",
    ]);
    return Number(out.toString().trim()) || null;
  } catch {
    return null;
  }
}

/** Whether the engine's network process of the program holds the database file open. */
async function databaseIsOpen(app, file) {
  for (const pid of await descendants(await app.pid())) {
    const command = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    if (!command.split('\0')[0].endsWith('WebKitNetworkProcess')) continue;
    for (const fd of await readdir(`/proc/${pid}/fd`).catch(() => [])) {
      if ((await readlink(`/proc/${pid}/fd/${fd}`).catch(() => '')) === file) return true;
    }
  }
  return false;
}

const unsealButton = (vault) => `#btn-unseal-vault-${vault}`;

/** Waits until the launchpad lists both vaults: the database is open, so upgraded. */
async function vaultsListed(app) {
  const page = pageOf(app.session);
  await waitFor(
    async () =>
      (await page.state(unsealButton(KINDS), 'shown')) &&
      (await page.state(unsealButton(FILES), 'shown')),
    { what: 'the launchpad to list both vaults', timeout: 60_000, interval: 20 },
  );
}

async function unlock(page, vault) {
  await page.click(unsealButton(vault));
  await page.type('#input-unlock-password', LOAD_PASSCODE + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

async function lock(page) {
  await page.click('#btn-disconnect-vault');
  await page.waitShown('#btn-navigate-create-vault');
}

/** Narrows the open vault's list to `name` and opens its card. */
async function openItem(app, name) {
  const { session } = app;
  await session.execute(
    `const field = document.getElementById('input-workspace-search');
     field.value = arguments[0];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [name],
  );
  const id = await waitFor(
    () =>
      session.execute(
        `for (const button of document.querySelectorAll('[id^="btn-open-item-"]')) {
           if (button.closest('article')?.querySelector('h3')?.textContent === arguments[0])
             return button.id;
         }
         return null;`,
        [name],
      ),
    { what: `a card named ${name}`, timeout: 15_000 },
  );
  await pageOf(session).click(`#${id}`);
}

/** The profile's data folder made again from `pristine`, as the program's earlier version left it. */
async function restoreProfile(profile, pristine) {
  await rm(profile.profileFolder, { recursive: true, force: true });
  await cp(pristine, profile.profileFolder, { recursive: true });
}

async function assertWhole(app, before, what) {
  const after = await storedRecords(app.session);
  assert.equal(after.version, DATABASE_VERSION, `${what}: the database's version`);
  assert.deepEqual(after.stores, ['item_contents', 'vault_items', 'vaults'], `${what}: the stores`);
  assert.deepEqual(after.indexes, ['vaultName'], `${what}: the items' indexes`);
  assert.deepEqual(after.vaults, before.vaults, `${what}: the vaults' records`);
  assert.equal(Object.keys(after.items).length, Object.keys(before.items).length, what);
  assert.deepEqual(after.items, before.items, `${what}: the items' records`);
}

for (const from of OLDER_DATABASE_VERSIONS) {
  test(`a profile of database version ${from} opens upgraded, every record exact; a kill at any instant of the upgrade loses nothing`, (t) =>
    upgradeUnderKills(t, from));
}

async function upgradeUnderKills(t, from) {
  const f = h.fixture(t);
  const profile = await f.profile();
  const pristine = join(profile.root, `version-${from}`);

  const maker = await f.launch({ profile });
  await writeLoadVaults(maker, VAULTS, { databaseVersion: from });
  const before = await storedRecords(maker.session);
  assert.equal(before.version, from);
  assert.deepEqual(before.stores, ['vault_items', 'vaults']);
  assert.deepEqual(before.indexes, from === 1 ? ['vaultName'] : ['listing', 'vaultName']);
  assert.equal(Object.keys(before.items).length, 240);
  await maker.session.delete();
  await maker.exitStatus(30_000);
  const file = await databaseFile(profile.profileFolder);
  assert.equal(await versionOnDisk(file, profile.root), from);
  await cp(profile.profileFolder, pristine, { recursive: true });

  // an uncut upgrade, timed from the engine's open of the file to the vaults listed
  let app = await f.launch({ profile, waitForRoot: false });
  await waitFor(() => databaseIsOpen(app, file), {
    what: 'the engine to open the database',
    timeout: 30_000,
    interval: 10,
  });
  const opened = performance.now();
  await vaultsListed(app);
  const upgradeMs = performance.now() - opened;
  t.diagnostic(
    `upgrade from version ${from} of ${VAULTS.length} vaults, 40 files of 4 MiB: ${upgradeMs.toFixed(0)} ms`,
  );
  await assertWhole(app, before, 'the uncut upgrade');

  // every kind of item opens in the page to what was written
  const page = pageOf(app.session);
  await unlock(page, KINDS);
  await openItem(app, 'bank login 00001');
  await page.waitFor(
    async () => (await page.state('#input-credential-password', 'value')) === 'pw-00001',
    'the password of bank login 00001',
  );
  assert.equal(await page.state('#input-credential-username', 'value'), 'bank00001@example.org');
  await page.click('#btn-credential-cancel');
  await page.waitShown('#credential-modal-overlay', false);
  await openItem(app, 'mail note 00002');
  await page.waitFor(
    async () => (await page.state('#input-text-body', 'value')) === 'Note 00002 about mail.',
    'the text of mail note 00002',
  );
  await page.click('#btn-text-cancel');
  await page.waitShown('#text-editor-modal-overlay', false);
  await openItem(app, 'travel document 00003.txt');
  await page.waitFor(
    async () =>
      (await page.text('#file-preview-modal-overlay pre')) === 'Document 00003 on travel.',
    'the text of travel document 00003.txt',
  );
  await page.click('#btn-preview-close');
  await lock(page);
  await app.session.delete();
  await app.exitStatus(30_000);

  // the cuts: at the open, spread over the upgrade, as soon as the new version is on disk (what
  // the upgrade had not done in its own transaction would still be to come), and just after the
  // vaults are listed
  const cuts = [
    { at: 'the open', after: 'open', ms: 0 },
    { at: 'a quarter in', after: 'open', ms: upgradeMs / 4 },
    { at: 'halfway', after: 'open', ms: upgradeMs / 2 },
    { at: 'three quarters in', after: 'open', ms: (3 * upgradeMs) / 4 },
    { at: 'the new version on disk', after: 'committed', ms: 0 },
    { at: 'the vaults listed', after: 'listed', ms: 0 },
  ];
  for (const cut of cuts) {
    await restoreProfile(profile, pristine);
    app = await f.launch({ profile, waitForRoot: false });
    await waitFor(() => databaseIsOpen(app, file), {
      what: 'the engine to open the database',
      timeout: 30_000,
      interval: 10,
    });
    if (cut.after === 'listed') await vaultsListed(app);
    if (cut.after === 'committed') {
      await waitFor(async () => (await versionNow(file)) === DATABASE_VERSION, {
        what: 'the upgraded version on disk',
        timeout: 60_000,
        interval: 10,
      });
    }
    // the instant of the kill; what proves anything is the next start
    if (cut.ms) await sleep(cut.ms);
    await killProgram(app);
    await app.stop();
    const version = await versionOnDisk(file, profile.root);
    t.diagnostic(`killed at ${cut.at} (${cut.ms.toFixed(0)} ms): version ${version} on disk`);
    if (cut.at === 'the open') assert.equal(version, from, 'a kill at the open cuts the upgrade');
    else if (cut.after === 'open')
      assert.ok([from, DATABASE_VERSION].includes(version), 'a version');
    if (cut.after !== 'open') assert.equal(version, DATABASE_VERSION, 'the upgrade had committed');

    app = await f.launch({ profile });
    await vaultsListed(app);
    await assertWhole(app, before, `after a kill at ${cut.at}`);
    const next = pageOf(app.session);
    for (const vault of [KINDS, FILES]) {
      await unlock(next, vault);
      await lock(next);
    }
    await app.session.delete();
    await app.exitStatus(30_000);
  }
}

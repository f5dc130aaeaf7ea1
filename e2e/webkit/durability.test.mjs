// What the program reports as done survives a SIGKILL of every one of its processes at any
// later instant: a note saved, an item deleted, a file imported, a vault restored. Each cycle
// starts the program on the same profile, does one thing, waits until the page reports it (the
// editor closes, the card goes or comes, the restore's alert shows), kills everything a chosen
// number of milliseconds later (or while the work still runs), and checks at the next start that
// every reported change is there, byte for byte, and nothing deleted is back. One vault's item
// list is over the key-value mirror's size limit, so its mirror cannot follow at all.
//
// `make test` runs a short form, each kind of change at some of the instants;
// TAVRIN_E2E_LONG=1 runs every kind at every instant.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { KEY, killProgram, sleep, useDisplay, waitFor } from './harness.mjs';
import { createVault, openVaultMenu, pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after);

const PASSCODE = 'durable ✓';
const SMALL = 'Small_Vault';
const LARGE = 'Large_Vault';
// over the mirror's limit of 2,097,152 characters once sealed and in Base64
const LARGE_FILE_BYTES = 1_700_000;
const INSTANTS = ['during', 0, 20, 50, 100, 300];
const KINDS = ['edit', 'delete', 'import', 'restore'];

/** Waits in the page until `condition` (a function body) holds, without polling from here. */
function whenPageShows(session, condition) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const holds = () => { try { return (${condition})(); } catch { return false; } };
     if (holds()) return done(true);
     const watch = new MutationObserver(() => { if (holds()) { watch.disconnect(); done(true); } });
     watch.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });`,
    [],
    20_000,
  );
}

async function unlock(page, vault) {
  await page.click(`#btn-unseal-vault-${vault}`);
  await page.type('#input-unlock-password', PASSCODE + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

async function lock(page) {
  await page.click('#btn-disconnect-vault');
  await page.waitShown('#btn-navigate-create-vault');
}

/** The names of the items the open vault holds, as its store holds them. */
async function storedNames(session, vault) {
  const items = await session.evaluate(
    `async (vault) => new Promise((resolve, reject) => {
    const opening = indexedDB.open('TavrinKelmire_VaultDB');
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const request = opening.result.transaction('vault_items').objectStore('vault_items').index('vaultName').getAll(vault);
      request.onsuccess = () => { opening.result.close(); resolve(request.result.map((i) => ({ id: i.id, name: i.name }))); };
      request.onerror = () => reject(request.error);
    };
  })`,
    vault,
  );
  return items;
}

async function itemIdOf(session, vault, name) {
  const item = (await storedNames(session, vault)).find((entry) => entry.name === name);
  assert.ok(item, `${vault} holds an item named ${name}`);
  return item.id;
}

async function noteText(page, session, vault, name) {
  await page.click(`#btn-open-item-${await itemIdOf(session, vault, name)}`);
  await page.waitShown('#input-text-body');
  const text = await page.state('#input-text-body', 'value');
  await page.click('#btn-text-cancel');
  await page.waitShown('#text-editor-modal-overlay', false);
  return text;
}

async function fileText(page, session, vault, name) {
  await page.click(`#btn-open-item-${await itemIdOf(session, vault, name)}`);
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) !== '',
    `the text of ${name}`,
  );
  const text = await page.text('#file-preview-modal-overlay pre');
  await page.click('#btn-preview-close');
  return text;
}

function chooseFile(session, inputId, name, text) {
  return session.execute(
    `const [id, name, text] = arguments;
     const input = document.getElementById(id);
     const transfer = new DataTransfer();
     transfer.items.add(new File([text], name, { type: 'text/plain' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [inputId, name, text],
  );
}

async function writeNote(page, title, text) {
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', title);
  await page.type('#input-text-body', text);
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);
}

/**
 * The profile every cycle works on: two vaults of three notes each, the large one with a file
 * that puts its item list over the mirror's limit, and a sealed backup of the small one.
 */
async function prepare(f) {
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  const model = { [SMALL]: new Map(), [LARGE]: new Map(), restored: new Map() };
  for (const vault of [SMALL, LARGE]) {
    await createVault(page, vault, PASSCODE);
    for (const n of [1, 2, 3]) {
      await writeNote(page, `Note ${n}`, `first text ${n}`);
      model[vault].set(`Note ${n}`, `first text ${n}`);
    }
    if (vault === LARGE) {
      const body = 'L'.repeat(LARGE_FILE_BYTES);
      await chooseFile(app.session, 'workspace-native-file-picker', 'large.txt', body);
      await waitFor(async () => (await storedNames(app.session, vault)).length === 4, {
        what: 'the large file to be stored',
        timeout: 30_000,
      });
      model[vault].set('large.txt', null);
    }
    await lock(page);
  }
  await unlock(page, SMALL);
  await openVaultMenu(page);
  await page.click('#btn-export-backup');
  const folder = join(profile.home, 'Downloads');
  const archive = await waitFor(
    async () => {
      const names = (await readdir(folder).catch(() => [])).filter((n) => n.endsWith('.tkvault'));
      return names.length === 1 && (await readFile(join(folder, names[0]), 'utf8'));
    },
    { what: 'the sealed backup' },
  );
  await lock(page);
  // the mirror reaches the disk some time after the database: the base state is settled first
  await sleep(1_500);
  await killProgram(app);
  return { profile, model, archive };
}

/** One change, done through the page; resolves when the page reports it. */
async function change(kind, cycle, app, model) {
  const { session } = app;
  const page = pageOf(session);
  const vault = cycle % 2 === 0 ? SMALL : LARGE;
  if (kind === 'restore') {
    const name = `Restored_${cycle}`;
    await chooseFile(session, 'input-restore-backup', `${SMALL}.tkvault`, model.archiveText);
    await page.type('#input-restore-passcode', PASSCODE + KEY.ENTER);
    await page.type('#input-restore-vault-name', name + KEY.ENTER);
    model.restoredVaults.set(name, new Map(model.archived));
    return {
      vault: name,
      reported: `() => document.getElementById('custom-dialog-title')?.textContent === 'Backup Restored'`,
      click: null,
    };
  }
  await unlock(page, vault);
  const notes = model[vault];
  if (kind === 'edit') {
    const name = [...notes.keys()].find((n) => n.startsWith('Note'));
    const text = `edited in cycle ${cycle} ✓`;
    await page.click(`#btn-edit-item-${await itemIdOf(session, vault, name)}`);
    await page.waitShown('#input-text-body');
    await session.execute(
      `const body = document.getElementById('input-text-body');
       body.value = arguments[0];
       body.dispatchEvent(new Event('input', { bubbles: true }));`,
      [text],
    );
    notes.set(name, text);
    return {
      vault,
      click: '#btn-text-save',
      reported: `() => !document.getElementById('text-editor-modal-overlay')`,
    };
  }
  if (kind === 'delete') {
    const name = [...notes.keys()].find((n) => n.startsWith('Note'));
    const id = await itemIdOf(session, vault, name);
    await page.click(`#btn-delete-item-${id}`);
    await page.waitShown('#btn-dialog-confirm');
    notes.delete(name);
    model.deleted.push({ vault, name });
    return {
      vault,
      click: '#btn-dialog-confirm',
      reported: `() => !document.getElementById(${JSON.stringify(`btn-open-item-${id}`)})`,
    };
  }
  // import: the file picker's choice is the click; a new card is the report
  const name = `imported ${cycle}.txt`;
  const text = `imported in cycle ${cycle}: ünïcödé`;
  notes.set(name, text);
  const listed = await session.execute(
    `return document.querySelectorAll('[id^="btn-open-item-"]').length;`,
  );
  return {
    vault,
    choose: () => chooseFile(session, 'workspace-native-file-picker', name, text),
    reported: `() => document.querySelectorAll('[id^="btn-open-item-"]').length === ${listed + 1}`,
  };
}

/** Every reported change of the model is in the store and opens to its text. */
async function verify(app, model, unsure) {
  const { session } = app;
  const page = pageOf(session);
  for (const vault of [SMALL, LARGE, ...model.restoredVaults.keys()]) {
    const expected = vault.startsWith('Restored_') ? model.restoredVaults.get(vault) : model[vault];
    await page.waitShown(`#btn-unseal-vault-${vault}`);
    await unlock(page, vault);
    const names = (await storedNames(session, vault)).map((entry) => entry.name).sort();
    const wanted = [...expected.keys()];
    if (unsure?.vault === vault) {
      // a change killed before it was reported may or may not have landed; nothing else moves
      for (const name of unsure.eitherWay) {
        if (!names.includes(name)) continue;
        if (!wanted.includes(name)) wanted.push(name);
      }
      for (const name of unsure.eitherWay) {
        if (names.includes(name) || !wanted.includes(name)) continue;
        wanted.splice(wanted.indexOf(name), 1);
      }
    }
    assert.deepEqual(names, wanted.sort(), `the items of ${vault}`);
    for (const [name, text] of expected) {
      if (text === null || (unsure?.vault === vault && unsure.eitherWay.includes(name))) continue;
      const shown = name.endsWith('.txt')
        ? await fileText(page, session, vault, name)
        : await noteText(page, session, vault, name);
      assert.equal(shown, text, `${vault}: ${name}`);
    }
    await lock(page);
  }
}

function plan() {
  if (process.env.TAVRIN_E2E_LONG === '1') {
    return KINDS.flatMap((kind) => INSTANTS.map((instant) => ({ kind, instant })));
  }
  // each kind at two instants, and every instant once
  return [
    { kind: 'edit', instant: 0 },
    { kind: 'delete', instant: 20 },
    { kind: 'import', instant: 50 },
    { kind: 'restore', instant: 100 },
    { kind: 'edit', instant: 300 },
    { kind: 'delete', instant: 'during' },
    { kind: 'import', instant: 0 },
    { kind: 'restore', instant: 20 },
  ];
}

test('every reported change survives a kill of every process at any later instant', async (t) => {
  const f = h.fixture(t);
  const { profile, model: base, archive } = await prepare(f);
  const model = {
    ...base,
    archiveText: archive,
    archived: new Map(base[SMALL]),
    restoredVaults: new Map(),
    deleted: [],
  };
  let app = await f.launch({ profile });
  for (const [cycle, { kind, instant }] of plan().entries()) {
    const step = await change(kind, cycle, app, model);
    let unsure = null;
    if (instant === 'during') {
      if (step.click) await pageOf(app.session).click(step.click);
      else await step.choose();
      await killProgram(app);
      unsure = { vault: step.vault, eitherWay: [] };
      // the change may have landed or not; for a deletion the item may be there or gone
      const last = model.deleted.at(-1);
      if (kind === 'delete' && last?.vault === step.vault) {
        model[step.vault].set(last.name, null);
        unsure.eitherWay.push(last.name);
      }
    } else {
      const reported = whenPageShows(app.session, step.reported);
      if (step.click) await pageOf(app.session).click(step.click);
      else if (step.choose) await step.choose();
      await reported;
      await sleep(instant);
      await killProgram(app);
    }
    app = await f.launch({ profile });
    await verify(app, model, unsure);
    if (unsure) {
      // from here on the model follows what the store holds
      const held = (await storedNames(app.session, step.vault)).map((entry) => entry.name);
      for (const name of unsure.eitherWay) if (!held.includes(name)) model[step.vault].delete(name);
    }
    t.diagnostic(
      `${kind} killed ${instant === 'during' ? 'during the work' : `${instant} ms after it was reported`}: held`,
    );
  }
});

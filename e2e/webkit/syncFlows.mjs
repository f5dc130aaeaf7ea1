// What the sync tests do in the program's window and in the folders beside it: start syncing a
// vault with a folder, open a vault from a folder on another profile, name the machines, make and
// change items, and carry the files of one folder to another as a sync tool does.
import { copyFile, mkdir, readdir, readFile, rename, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { pickInChooser } from './folderChooser.mjs';
import { KEY, waitFor, x } from './harness.mjs';
import { STORED_ITEMS_SCRIPT, openVaultMenu, pageOf } from './pageProbes.mjs';

/** A sync tool and the program's rounds may take a while on a busy two-core machine. */
export const SETTLE = 45_000;

export const MACHINE_ID = /^[0-9a-f]{32}$/;

/**
 * Starts the program on `profile` with the fixture `f`; the result carries its `page` too. Every
 * activity line the page draws is recorded as it comes: the workspace shows only the newest few.
 */
export async function launchWithPage(f, profile) {
  const app = await f.launch({ profile });
  app.page = pageOf(app.session);
  await app.session.execute(
    `window.__activity = [];
     const seen = new Set();
     const record = () => {
       for (const line of document.querySelectorAll('li[title]')) {
         const text = line.getAttribute('title');
         const time = text.startsWith('[') ? text.indexOf('] ') : -1;
         if (time > 0 && !seen.has(text)) {
           seen.add(text);
           window.__activity.push(text.slice(time + 2));
         }
       }
     };
     new MutationObserver(record).observe(document, { subtree: true, childList: true, attributes: true });`,
  );
  return app;
}

/** Every activity line the page has drawn since it started, oldest first, without its time. */
export function activityLines(app) {
  return app.session.execute('return window.__activity;');
}

/** Unlocks `vault` from the launchpad and waits for its workspace. */
export async function unlock(app, vault, passcode) {
  await app.page.click(`#btn-unseal-vault-${vault}`);
  await app.page.type('#input-unlock-password', passcode + KEY.ENTER);
  await app.page.waitShown('#btn-disconnect-vault');
}

/** Waits for the activity line of a round that took in `count` changes from `machine`. */
export async function waitTookIn(app, count, machine) {
  const line = `Took in ${count} ${count === 1 ? 'change' : 'changes'} from ${machine}`;
  await waitFor(async () => (await activityLines(app)).includes(line), {
    timeout: SETTLE,
    what: line,
  }).catch(async (error) => {
    error.message += `; the activity lines: ${JSON.stringify(await activityLines(app))}`;
    throw error;
  });
}

/** The logs the page has taken in for `vault`, as its sync state keeps them. */
export function logsTakenIn(session, vault) {
  return session.evaluate(
    `async (vault) => new Promise((resolve, reject) => {
       const opening = indexedDB.open('TavrinKelmire_SyncDB');
       opening.onerror = () => reject(opening.error);
       opening.onsuccess = () => {
         const read = opening.result.transaction('vault_sync').objectStore('vault_sync').get(vault);
         read.onsuccess = () => {
           opening.result.close();
           resolve(Object.keys(read.result?.state.readLogs ?? {}));
         };
         read.onerror = () => reject(read.error);
       };
     })`,
    vault,
  );
}

/**
 * Resizes the program's window (found by its process, since both programs' windows share a
 * title) and waits for the page to see the new width: below 768 px it takes its narrow layout.
 */
export async function resizeWindow(app, display, width, height = 600) {
  const pid = await app.pid();
  const id = await waitFor(
    async () =>
      (await x(display, 'xdotool', ['search', '--onlyvisible', '--pid', String(pid)]))
        .toString()
        .trim()
        .split('\n')[0],
    { what: "the program's window" },
  );
  await x(display, 'xdotool', ['windowsize', '--sync', id, String(width), String(height)]);
  await waitFor(async () => (await app.session.execute('return innerWidth;')) === width, {
    what: `the page to be ${width} px wide`,
  });
}

/** "Sync folder…" from the sidebar's menu (in the narrow layout, from the sidebar's pane). */
export async function openSyncDialog(page) {
  await openVaultMenu(page);
  await page.click('#btn-sync-folder');
  await page.waitShown('#sync-folder-dialog');
}

export async function closeSyncDialog(page) {
  await page.click('#btn-sync-close');
  await page.waitShown('#sync-folder-dialog', false);
}

/** The open vault starts syncing with `folder`, picked in the host's chooser. */
export async function syncWithFolder(app, display, folder) {
  const page = app.page;
  await openSyncDialog(page);
  await page.click('#btn-sync-choose');
  await pickInChooser(display, folder);
  await page.waitShown('#sync-folder-name');
}

/**
 * The sync dialog's machine rows: [{machine, name}] in the order shown (`name` the value of the
 * row's field). The dialog must be open.
 */
export function machineRows(session) {
  return session.execute(
    `return [...document.querySelectorAll('#sync-folder-dialog [data-testid="sync-machine"]')]
       .map((row) => ({
         machine: row.getAttribute('data-machine'),
         name: row.querySelector('[data-testid="input-machine-name"]')?.value ?? '',
       }));`,
  );
}

/**
 * Renames `machine` in the open sync dialog; Enter keeps the name, or with `{ by: 'blur' }` a
 * click elsewhere in the dialog.
 */
export async function nameMachine(app, machine, name, { by = 'enter' } = {}) {
  const field = `#sync-folder-dialog [data-machine="${machine}"] [data-testid="input-machine-name"]`;
  // the dialog's fields wait while it works (its first round after a folder was chosen)
  await waitFor(async () => (await app.page.state(field))?.disabled === false, {
    timeout: SETTLE,
    what: `the name of ${machine} to take input`,
  });
  const element = await app.session.findElement(field);
  await app.session.click(element);
  // one key sequence per call: the engine's driver drops what follows a released modifier
  for (const keys of [`${KEY.CONTROL}a${KEY.RELEASE}`, KEY.BACKSPACE, name]) {
    await app.session.sendKeys(element, keys);
  }
  if (by === 'blur') await app.session.click(await app.session.findElement('#sync-folder-name'));
  else await app.session.sendKeys(element, KEY.ENTER);
  // kept once the sidebar's status, drawn from what the vault keeps of its sync, says so
  await waitFor(async () => (await app.page.state('#sync-status', 'text'))?.includes(name), {
    what: `the machine to be named ${name}`,
  });
}

/**
 * From the launchpad, opens `vault` from the folder picked in the chooser with `passcode` (after
 * the `wrong` one, if given: its refusal is kept in `app.refusal`).
 */
export async function openFromSyncFolder(app, display, folder, vault, passcode, { wrong } = {}) {
  const page = app.page;
  await page.click('#btn-open-from-sync');
  await pickInChooser(display, folder);
  await page.waitShown('#sync-open-dialog');
  await page.waitText(`Vaults found in ${folder}:`);
  await waitFor(
    async () =>
      app.session.execute(
        `const found = [...document.querySelectorAll('#sync-open-dialog [data-testid="sync-open-vault"]')]
           .find((button) => button.textContent.trim() === arguments[0]);
         if (!found) return null;
         found.setAttribute('data-e2e-vault', arguments[0]);
         return true;`,
        [vault],
      ),
    { what: `${vault} among the vaults the folder holds` },
  ).catch(async (error) => {
    error.message += `; the dialog says: ${await page.text('#sync-open-dialog')}`;
    throw error;
  });
  await page.click(`#sync-open-dialog [data-e2e-vault]`);
  if (wrong !== undefined) {
    // a passcode that opens no log of the vault is refused, and the dialog stays for another
    await page.type('#input-sync-open-passcode', wrong);
    await page.click('#btn-sync-open-submit');
    await page.waitShown('#sync-open-error');
    app.refusal = await page.text('#sync-open-error');
    const field = await app.session.findElement('#input-sync-open-passcode');
    await app.session.sendKeys(field, `${KEY.CONTROL}a${KEY.RELEASE}`);
    await app.session.sendKeys(field, KEY.BACKSPACE);
  }
  await page.type('#input-sync-open-passcode', passcode);
  await page.click('#btn-sync-open-submit');
}

/** The items of `vault` in the page's store, as {id, name} sorted by name. */
export async function storedNames(session, vault) {
  const items = await session.evaluate(STORED_ITEMS_SCRIPT);
  return items
    .filter((item) => item.vaultName === vault)
    .map(({ id, name }) => ({ id, name }))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

/** Waits until the store of `vault` holds exactly `names` (sorted compare). */
export async function waitForNames(app, vault, names, what) {
  const wanted = JSON.stringify([...names].sort());
  let last;
  try {
    await waitFor(
      async () => {
        last = (await storedNames(app.session, vault)).map((item) => item.name);
        return JSON.stringify(last) === wanted;
      },
      { timeout: SETTLE, interval: 200, what },
    );
  } catch (error) {
    error.message += `\nwanted ${wanted}\nheld   ${JSON.stringify(last)}`;
    const lines = await activityLines(app).catch(() => null);
    if (lines) error.message += `\nactivity ${JSON.stringify(lines.slice(-8))}`;
    const alert = await app.page.text('#custom-dialog-overlay').catch(() => '');
    if (alert) error.message += `\nalert shown: ${alert}`;
    throw error;
  }
}

/**
 * The selector of an item's control: an attribute's, since an item's id may hold characters an id
 * selector would read as syntax (a copy's id holds "~" and ".").
 */
function itemControl(control, id) {
  return `[id="btn-${control}-item-${id}"]`;
}

export async function idOf(app, vault, name) {
  const found = (await storedNames(app.session, vault)).find((item) => item.name === name);
  if (!found) throw new Error(`${vault} holds no item named ${name}`);
  return found.id;
}

export async function addNote(app, title, text) {
  const page = app.page;
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', title);
  await setField(app, '#input-text-body', text);
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);
}

export async function addCredential(app, { title, username, password, notes }) {
  const page = app.page;
  await page.click('#btn-add-credential');
  await page.waitShown('#credential-modal-overlay');
  await page.type('#input-credential-title', title);
  await page.type('#input-credential-username', username);
  await page.type('#input-credential-password', password);
  await page.type('#input-credential-notes', notes);
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
}

/** Sets a field's value as typing would end (the engine's driver types slowly). */
async function setField(app, css, value) {
  await app.page.waitShown(css);
  await app.session.execute(
    `const field = document.querySelector(arguments[0]);
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [css, value],
  );
}

/** Edits a note's text and saves it; resolves once the editor has closed. */
export async function editNote(app, vault, title, text) {
  const page = app.page;
  await page.click(itemControl('edit', await idOf(app, vault, title)));
  await page.waitShown('#input-text-body');
  await setField(app, '#input-text-body', text);
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);
}

/** The text a note opens to. */
export async function noteText(app, vault, title) {
  const page = app.page;
  await page.click(itemControl('open', await idOf(app, vault, title)));
  await page.waitShown('#input-text-body');
  const text = await page.state('#input-text-body', 'value');
  await page.click('#btn-text-cancel');
  await page.waitShown('#text-editor-modal-overlay', false);
  return text;
}

/** The user name, password and notes a credential opens to. */
export async function credentialFields(app, vault, title) {
  const page = app.page;
  await page.click(itemControl('open', await idOf(app, vault, title)));
  await page.waitShown('#credential-modal-overlay');
  const fields = {};
  for (const field of ['username', 'password', 'notes']) {
    fields[field] = await page.state(`#input-credential-${field}`, 'value');
  }
  await page.click('#btn-credential-cancel');
  await page.waitShown('#credential-modal-overlay', false);
  return fields;
}

export async function deleteItem(app, vault, name) {
  const page = app.page;
  const id = await idOf(app, vault, name);
  await page.click(itemControl('delete', id));
  await page.waitShown('#btn-dialog-confirm');
  await page.click('#btn-dialog-confirm');
  await page.waitShown(itemControl('open', id), false);
}

/** Hands a file to the workspace's file picker, as the user's choice would. */
export async function importFile(app, name, text) {
  await app.session.execute(
    `const [name, text] = arguments;
     const input = document.getElementById('workspace-native-file-picker');
     const transfer = new DataTransfer();
     transfer.items.add(new File([text], name, { type: 'text/plain' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [name, text],
  );
}

/** The text a text file item shows in the viewer. */
export async function fileText(app, vault, name) {
  const page = app.page;
  await page.click(itemControl('open', await idOf(app, vault, name)));
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) !== '',
    `the text of ${name}`,
  );
  const text = await page.text('#file-preview-modal-overlay pre');
  await page.click('#btn-preview-close');
  return text;
}

// ---------------------------------------------------------------------------------------------
// The folders

/** The files of each machine's folder, as `<machine>/<file>`, sorted; names with a "." left out. */
export async function folderFiles(folder) {
  const found = [];
  for (const machine of await readdir(folder).catch(() => [])) {
    if (!MACHINE_ID.test(machine)) continue;
    for (const file of await readdir(join(folder, machine)).catch(() => [])) {
      if (!file.startsWith('.')) found.push(`${machine}/${file}`);
    }
  }
  return found.sort();
}

/** The logs in `folder`, as `<machine>/<file>`, sorted. */
export async function folderLogs(folder) {
  return (await folderFiles(folder)).filter((name) => name.endsWith('.tklog'));
}

/**
 * Runs `work` (a change in the program) and waits until the round after it has written a log of
 * it to `folder`; gives the new logs. Saves close together share a round: waiting for each keeps
 * one change per log.
 */
export async function changeLogged(folder, work, what = 'the change in the folder') {
  const before = await folderLogs(folder);
  await work();
  return waitForNewLogs(folder, before, what);
}

/** Waits until `folder` holds a log that `before` (a list of names) did not; gives the new ones. */
export async function waitForNewLogs(folder, before, what = 'a new log in the folder') {
  return waitFor(
    async () => {
      const fresh = (await folderLogs(folder)).filter((name) => !before.includes(name));
      return fresh.length > 0 ? fresh : null;
    },
    { timeout: SETTLE, interval: 100, what },
  );
}

/**
 * Carries `from`'s files to `to` as a sync tool does: every file of a machine's folder that `to`
 * lacks is copied whole under a name beginning with "." and then renamed; files still being
 * written (a "." name) are left for a later copy. `only` limits it to some names. Gives the names
 * copied.
 */
export async function carry(from, to, { only } = {}) {
  const copied = [];
  const present = new Set(await folderFiles(to));
  for (const name of await folderFiles(from)) {
    if (present.has(name) || (only && !only(name))) continue;
    await carryFile(join(from, name), join(to, name));
    copied.push(name);
  }
  return copied;
}

/** Puts one file in place the way a sync tool does: whole, under a final name at once. */
export async function carryFile(source, target, bytes) {
  const dir = join(target, '..');
  await mkdir(dir, { recursive: true });
  const temporary = join(dir, `.carried-${process.pid}-${Date.now()}`);
  if (bytes === undefined) await copyFile(source, temporary);
  else await writeFile(temporary, bytes);
  await rename(temporary, target);
}

/** Every secret found in any file of `folder` (read whole), in UTF-8 or UTF-16LE. */
export async function secretsIn(folder, secrets) {
  const found = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (entry.isFile() && (await stat(path)).size > 0) {
        const bytes = await readFile(path);
        for (const secret of secrets) {
          for (const encoding of ['utf8', 'utf16le']) {
            if (bytes.includes(Buffer.from(secret, encoding))) {
              found.push(`${secret} (${encoding}) in ${path}`);
            }
          }
        }
      }
    }
  };
  await walk(folder);
  return found;
}

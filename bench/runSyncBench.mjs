// A vault's sync folder in the real program, with large vaults (e2e/webkit/loadProfile.mjs): a
// vault of 5,000 items syncs with a folder on one profile, its files are carried to a second
// profile's folder, which opens the vault from there; then a note saved on the first reaches the
// second's screen; a note saved while the first round writes. In a vault of 500 MiB of files, the
// bytes one note's save writes to the folder.
// The files are carried by hand, whole under their final names, as a sync tool lands them. Prints
// one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runSyncBench.mjs   (after the program's build; BENCH_LOAD_MIB sets the files' MiB)
import { mkdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { createProfile, launchProgram, startDisplay, waitFor } from '../e2e/webkit/harness.mjs';
import { LOAD_PASSCODE, makeLoadVaults, unlockFloor } from '../e2e/webkit/loadProfile.mjs';
import { pageOf } from '../e2e/webkit/pageProbes.mjs';
import {
  addNote,
  carry,
  carryFile,
  closeSyncDialog,
  folderFiles,
  openFromSyncFolder,
  storedNames,
  syncWithFolder,
  unlock,
} from '../e2e/webkit/syncFlows.mjs';

const FILES_MIB = Number(process.env.BENCH_LOAD_MIB ?? 500);
const ITEMS = 5000;
const fixed = (value, digits = 0) => Number(value).toFixed(digits);

function report(name, value, unit, goal, limit, detail, digits = 0) {
  if (detail) console.log(`#   ${detail}`);
  const shown = fixed(value, digits);
  const holds = Number(shown) <= limit;
  console.log(`${name}: ${shown} ${unit} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

/** One key derivation of the program's (PBKDF2-HMAC-SHA-256, 100,000 rounds), median of five, ms. */
async function oneDerivation(session) {
  const times = [];
  for (let run = 0; run < 5; run++) {
    times.push(
      await session.evaluate(`async () => {
        const started = performance.now();
        const material = await crypto.subtle.importKey('raw', new TextEncoder().encode('x'), 'PBKDF2', false, ['deriveKey']);
        await crypto.subtle.deriveKey(
          { name: 'PBKDF2', hash: 'SHA-256', salt: crypto.getRandomValues(new Uint8Array(16)), iterations: 100000 },
          material, { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
        return performance.now() - started;
      }`),
    );
  }
  return times.sort((x, y) => x - y)[2];
}

const display = await startDisplay({ windowManager: true });
const cleanups = [];
async function cleanUp() {
  while (cleanups.length)
    await cleanups
      .pop()()
      .catch(() => {});
  await display.stop();
}
// an interrupted run stops what it started and removes its profiles too
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => void cleanUp().finally(() => process.exit(130)));
}

/** A profile of its own, and the program on it with `page` beside its session. */
async function start(profile) {
  const app = await launchProgram({ display, profile });
  cleanups.push(() => app.stop());
  app.page = pageOf(app.session);
  return app;
}

async function newProfile() {
  const profile = await createProfile();
  cleanups.push(() => profile.remove());
  return profile;
}

/** The vaults made in `profile` by a start of their own; gives a new start on them, unlocked. */
async function withVault(profile, vault) {
  const maker = await launchProgram({ display, profile });
  try {
    await makeLoadVaults(maker, [vault]);
  } finally {
    await maker.stop();
  }
  const app = await start(profile);
  await unlock(app, vault.name, LOAD_PASSCODE);
  return app;
}

/** Milliseconds from the click on a new note's save to its editor closed on screen. */
async function timedNoteSave(app, title, text) {
  const { page, session } = app;
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', title);
  await page.type('#input-text-body', text);
  await session.execute(
    `window.__saved = null;
     document.getElementById('btn-text-save').addEventListener('click', () => {
       const clicked = performance.now();
       const watch = new MutationObserver(() => {
         if (document.getElementById('text-editor-modal-overlay')) return;
         watch.disconnect();
         requestAnimationFrame(() => (window.__saved = performance.now() - clicked));
       });
       watch.observe(document, { subtree: true, childList: true });
     }, { capture: true, once: true });`,
  );
  await page.click('#btn-text-save');
  return waitFor(() => session.execute('return window.__saved;'), {
    timeout: 30 * 60_000,
    interval: 100,
    what: 'the editor to close',
  });
}

/** The sum of the sizes of the files in `folder` that `before` did not list. */
async function bytesAdded(folder, before) {
  let total = 0;
  for (const name of await folderFiles(folder)) {
    if (!before.includes(name)) total += (await stat(join(folder, name))).size;
  }
  return total;
}

/** Waits until the folder's files stop changing for `quiet` ms; gives their names. */
async function settledFiles(folder, timeout, quiet = 3_000) {
  let last = '';
  let since = Date.now();
  return waitFor(
    async () => {
      const names = await folderFiles(folder);
      const now = JSON.stringify(names);
      if (now !== last) {
        last = now;
        since = Date.now();
        return null;
      }
      return names.length > 0 && Date.now() - since >= quiet ? names : null;
    },
    { timeout, interval: 500, what: 'the folder to settle' },
  );
}

try {
  // -- 5,000 items: the first round's write, the take-in on a new machine, a change's arrival
  {
    const vault = 'Sync_Items';
    const [profileA, profileB] = [await newProfile(), await newProfile()];
    const folderA = join(profileA.home, 'Vault sync');
    const folderB = join(profileB.home, 'Vault sync');
    await Promise.all([mkdir(folderA), mkdir(folderB)]);
    const a = await withVault(profileA, { name: vault, count: ITEMS });
    let started = performance.now();
    await syncWithFolder(a, display, folderA);
    await closeSyncDialog(a.page);
    // the user goes on working while the first round writes every item to the folder
    const meanwhile = await timedNoteSave(a, 'Saved meanwhile', 'while the first round wrote');
    const savedAfter = (performance.now() - started) / 1000;
    const writtenThen = (await folderFiles(folderA)).length;
    const written = await settledFiles(folderA, 30 * 60_000);
    report(
      `program note save during the first round of ${ITEMS.toLocaleString('en')} items`,
      meanwhile,
      'ms',
      '≤ 1000 ms',
      1000,
      `from the click on save to the editor closed on screen, ${fixed(savedAfter)} s after the folder was chosen; the folder then held ${writtenThen} of its ${written.length} files`,
    );
    console.log(
      `# sync: ${ITEMS} items written to a new folder in ${fixed((performance.now() - started) / 1000)} s (${written.length} files, until the folder was still for 3 s)`,
    );

    await carry(folderA, folderB);
    const b = await start(profileB);
    started = performance.now();
    await openFromSyncFolder(b, display, folderB, vault, LOAD_PASSCODE);
    const opened = performance.now();
    // the items, and the note saved meanwhile
    const total = (await storedNames(a.session, vault)).length;
    await waitFor(async () => (await storedNames(b.session, vault)).length === total, {
      timeout: 30 * 60_000,
      interval: 1_000,
      what: `the new machine to take in ${total} items`,
    });
    const takeIn = (performance.now() - started) / 1000;
    // its goal: twice the unlock's own floor of the same vault, plus one derivation for every
    // file the folder held (each object and log is sealed under a salt of its own, and the
    // passcode's check opens one log more), timed one after another in the same page
    const floorMs = await unlockFloor(b, vault);
    const derivationMs = await oneDerivation(b.session);
    const derivations = written.length + 1;
    const goal = (2 * floorMs + derivations * derivationMs) / 1000;
    report(
      `program take-in of ${ITEMS.toLocaleString('en')} items on a new machine`,
      takeIn,
      's',
      `≤ ${fixed(goal)} s: 2 × the unlock's floor + ${derivations} derivations`,
      goal,
      `from the chooser's choice to every item in the new machine's store (the open's passcode typed in ${fixed((opened - started) / 1000)} s of it); unlock floor ${fixed(floorMs)} ms, one derivation ${fixed(derivationMs, 1)} ms`,
    );

    // a note saved on the first machine: from its log landing in the second's folder to its card
    const before = await folderFiles(folderA);
    await addNote(a, 'Arrival probe', 'written on the first machine');
    const fresh = await waitFor(
      async () => {
        const names = (await folderFiles(folderA)).filter((name) => !before.includes(name));
        return names.some((name) => name.endsWith('.tklog')) ? names : null;
      },
      { timeout: 60_000, what: 'the note in the first folder' },
    );
    for (const name of fresh.filter((n) => n.endsWith('.tkobj'))) {
      await carryFile(join(folderA, name), join(folderB, name));
    }
    await b.session.execute(
      `window.__arrival = null;
       const watch = new MutationObserver(() => {
         if (document.body.innerText.includes('Arrival probe')) {
           window.__arrival = performance.timeOrigin + performance.now();
           watch.disconnect();
         }
       });
       watch.observe(document, { subtree: true, childList: true, characterData: true });`,
    );
    const log = fresh.find((name) => name.endsWith('.tklog'));
    const bytes = await readFile(join(folderA, log));
    const landed = Date.now();
    await carryFile(null, join(folderB, log), bytes);
    const shown = await waitFor(() => b.session.execute('return window.__arrival;'), {
      timeout: 120_000,
      interval: 50,
      what: 'the note on the second screen',
    });
    report(
      `program arrival of a change in a ${ITEMS.toLocaleString('en')}-item vault`,
      (shown - landed) / 1000,
      's',
      '≤ 3 s',
      3,
      "from the other machine's log renamed into the folder (its object already there) to its card drawn on screen",
      2,
    );
  }

  // -- 500 MiB of files: what one note's save writes to the folder
  {
    const vault = 'Sync_Files';
    const profile = await newProfile();
    const folder = join(profile.home, 'Vault sync');
    await mkdir(folder);
    const app = await withVault(profile, {
      name: vault,
      count: FILES_MIB / 2,
      fileBytes: 2 * 1024 * 1024,
    });
    const started = performance.now();
    await syncWithFolder(app, display, folder);
    await closeSyncDialog(app.page);
    const first = await settledFiles(folder, 30 * 60_000, 5_000);
    console.log(
      `# sync: ${FILES_MIB} MiB of files written to a new folder in ${fixed((performance.now() - started) / 1000)} s (${first.length} files)`,
    );
    const text = 'one more note in a large vault';
    await addNote(app, 'Weighed note', text);
    await waitFor(
      async () =>
        (await folderFiles(folder)).some((n) => !first.includes(n) && n.endsWith('.tklog')),
      { timeout: 60_000, what: "the note's log" },
    );
    await settledFiles(folder, 60_000);
    const written = await bytesAdded(folder, first);
    const sealed = await app.session.evaluate(
      `async (vault) => new Promise((resolve, reject) => {
         const opening = indexedDB.open('TavrinKelmire_VaultDB');
         opening.onerror = () => reject(opening.error);
         opening.onsuccess = () => {
           const read = opening.result.transaction('vault_items').objectStore('vault_items').getAll();
           read.onsuccess = () => {
             opening.result.close();
             const item = read.result.find((i) => i.vaultName === vault && i.name === 'Weighed note');
             resolve(item ? JSON.stringify(item).length : null);
           };
           read.onerror = () => reject(read.error);
         };
       })`,
      vault,
    );
    report(
      `program bytes written to the folder for one note in ${FILES_MIB} MiB of files`,
      (written - sealed) / 1024,
      'KiB over the note',
      '≤ 64 KiB over the note',
      64,
      `${written} bytes in the files the save added; the note's sealed record as the vault stores it: ${sealed} bytes`,
      1,
    );
  }
} finally {
  await cleanUp();
}

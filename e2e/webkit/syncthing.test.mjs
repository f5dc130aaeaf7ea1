// A vault's sync folder carried by a real file-sync tool: two Syncthing instances, on loopback in
// a network namespace of their own, carry one profile's folder to the other's. First the carrier
// itself, with plain files written the way the program writes them; then the vault in two program
// windows, one profile each, with the carrier paused while both edit.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { useDisplay, waitFor } from './harness.mjs';
import { createVault } from './pageProbes.mjs';
import {
  addCredential,
  addNote,
  closeSyncDialog,
  deleteItem,
  editNote,
  folderFiles,
  folderLogs,
  launchWithPage,
  machineRows,
  nameMachine,
  noteText,
  openFromSyncFolder,
  openSyncDialog,
  resizeWindow,
  secretsIn,
  syncWithFolder,
  waitForNames,
  waitForNewLogs,
} from './syncFlows.mjs';
import { startSyncthingPair } from './syncthingPair.mjs';

const h = useDisplay(before, after, { windowManager: true });

const MACHINE_A = 'a'.repeat(32);
const MACHINE_B = 'b'.repeat(32);
/** How long a file may take to cross on a busy two-core machine. */
const CROSSING = 60_000;

/**
 * A fresh pair over two folders (by default two empty ones of its own), stopped and its homes
 * removed after the test (by `defer`), even a failed one.
 */
async function pairFor(t, chosen, defer = (cleanup) => t.after(cleanup)) {
  const root = await mkdtemp(join(tmpdir(), 'tavrin-syncthing-'));
  const folders = chosen ?? [join(root, 'A', 'Vault sync'), join(root, 'B', 'Vault sync')];
  const pair = await startSyncthingPair({ root, folders }).catch(async (error) => {
    await rm(root, { recursive: true, force: true });
    throw error;
  });
  defer(async () => {
    await pair.stop();
    await rm(root, { recursive: true, force: true });
  });
  return { pair, root, folders };
}

/** Writes a file as the program does: under a name beginning with "." first, then renamed. */
async function writeAtomically(path, bytes) {
  const dir = join(path, '..');
  await mkdir(dir, { recursive: true });
  const temporary = join(dir, `.${path.split('/').pop()}.${process.pid}`);
  await writeFile(temporary, bytes);
  await rename(temporary, path);
}

/** The files of each machine's folder, as `<machine>/<file>`, leaving out names with a ".". */
async function machineFiles(folder) {
  const found = [];
  for (const machine of await readdir(folder)) {
    if (machine.startsWith('.')) continue;
    for (const file of await readdir(join(folder, machine))) {
      if (!file.startsWith('.')) found.push(`${machine}/${file}`);
    }
  }
  return found.sort();
}

test('a file written whole on one side reaches the other whole, and stopping leaves no process behind', async (t) => {
  const { pair, root, folders } = await pairFor(t);
  const [fa, fb] = folders;
  const bytes = Buffer.from(Array.from({ length: 200_000 }, (_, i) => (i * 7919) % 251));
  const name = `${MACHINE_A}/0000000001.tklog`;

  // a reader on B never meets a part of the file under its final name
  const seen = [];
  let watching = true;
  const watch = (async () => {
    while (watching) {
      const read = await readFile(join(fb, name)).catch(() => null);
      if (read) seen.push(read.length);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  await writeAtomically(join(fa, name), bytes);
  const arrived = await waitFor(() => readFile(join(fb, name)).catch(() => null), {
    timeout: CROSSING,
    what: `${name} to reach the other side`,
  });
  watching = false;
  await watch;
  assert.ok(arrived.equals(bytes), 'the file arrived with its bytes');
  assert.ok(
    seen.every((length) => length === bytes.length),
    `only whole files were met: ${[...new Set(seen)]}`,
  );
  // nothing else ends there: neither the writer's temporary file nor Syncthing's own
  await waitFor(
    async () =>
      JSON.stringify(await readdir(join(fb, MACHINE_A))) === JSON.stringify([name.split('/')[1]]),
    { timeout: CROSSING, what: 'the temporary files to have left no trace on the other side' },
  );

  const running = await pair.processes();
  assert.ok(running.length >= 3, `the namespace's shell and both instances: ${running}`);
  await pair.stop();
  assert.deepEqual(await pair.processes(), []);
  const left = [];
  for (const pid of running) {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
    if (stat && !/\) Z /.test(stat)) left.push(pid);
  }
  assert.deepEqual(left, [], 'no process of the pair is left');
  // the instances kept their homes in the test's folder, and nothing outside it
  assert.ok((await readdir(root)).includes('syncthing-0'));
});

test('a name written on both sides while they are apart ends as the file and a conflict copy on both', async (t) => {
  const { pair, folders } = await pairFor(t);
  const [fa, fb] = folders;
  // a file both had before they parted, so each side's later one is an edit of it
  const name = `${MACHINE_B}/0000000002.tklog`;
  await writeAtomically(join(fa, name), 'first, on A');
  await waitFor(() => readFile(join(fb, name), 'utf8').catch(() => ''), {
    timeout: CROSSING,
    what: 'the first version to reach B',
  });

  await pair.apart();
  await writeAtomically(join(fa, name), 'second, on A');
  await writeAtomically(join(fb, name), 'second, on B');
  // each side has scanned its own while they are apart
  await waitFor(async () => (await pair.idle(0)) && (await pair.idle(1)), {
    timeout: CROSSING,
    interval: 250,
    what: 'both sides to scan their own change',
  });
  await pair.together();

  const conflict = /^0000000002\.sync-conflict-\d{8}-\d{6}-[A-Z0-9]{7}\.tklog$/;
  const settled = async (folder) => {
    const files = await machineFiles(folder);
    const copies = files.filter((file) => conflict.test(file.split('/')[1]));
    if (copies.length !== 1 || !files.includes(name)) return null;
    return {
      kept: await readFile(join(folder, name), 'utf8'),
      copy: await readFile(join(folder, copies[0]), 'utf8'),
      copyName: copies[0],
    };
  };
  const onA = await waitFor(() => settled(fa), { timeout: CROSSING, what: 'a conflict copy on A' });
  const onB = await waitFor(
    async () => {
      const found = await settled(fb);
      return found?.kept === onA.kept && found.copyName === onA.copyName ? found : null;
    },
    { timeout: CROSSING, what: 'B to agree with A' },
  );
  assert.deepEqual(onB, onA);
  assert.deepEqual([onA.kept, onA.copy].sort(), ['second, on A', 'second, on B']);
});

test('a vault in two program windows through Syncthing: opened from the carried folder, edits made apart kept on both, a deletion carried, and the two converge', async (t) => {
  const VAULT = 'Carried_Vault';
  const PASSCODE = 'carried by a sync tool ✓';
  const f = h.fixture(t);
  const [profileA, profileB] = await Promise.all([f.profile(), f.profile()]);
  const folderA = join(profileA.home, 'Vault sync');
  const folderB = join(profileB.home, 'Vault sync');
  const [{ pair }, a, b] = await Promise.all([
    // stopped before the profiles that hold its folders are removed
    pairFor(t, [folderA, folderB], (cleanup) => f.defer(cleanup)),
    launchWithPage(f, profileA),
    launchWithPage(f, profileB),
  ]);
  const credential = {
    title: 'Harbour office',
    username: 'teodora.vell@example.org',
    password: 'Hq3$mN8!pW2&xZ',
    notes: 'the gate code is 5512',
  };
  const notes = { Shared: 'the shared text', Doomed: 'deleted while apart', Kept: 'left alone' };
  const names = [credential.title, ...Object.keys(notes)];

  await createVault(a.page, VAULT, PASSCODE);
  await addCredential(a, credential);
  for (const [title, text] of Object.entries(notes)) await addNote(a, title, text);
  await waitForNames(a, VAULT, names, 'the laptop to hold its items');
  await syncWithFolder(a, h.display, folderA);
  const laptop = (await waitForNewLogs(folderA, [], "the laptop's first log"))[0].split('/')[0];
  await nameMachine(a, laptop, 'laptop');
  await closeSyncDialog(a.page);

  // the desktop opens the vault once Syncthing has brought every file of it
  await waitFor(
    async () =>
      JSON.stringify(await folderFiles(folderB)) === JSON.stringify(await folderFiles(folderA)),
    { timeout: CROSSING, what: "the laptop's files to reach the desktop's folder" },
  );
  await openFromSyncFolder(b, h.display, folderB, VAULT, PASSCODE);
  await b.page.waitShown('#btn-disconnect-vault');
  await waitForNames(b, VAULT, names, 'the desktop to take in every item');
  // the desktop names itself in the narrow layout, where the sidebar is a pane of its own, and
  // the name is kept as the field loses the focus
  await resizeWindow(b, h.display, 700);
  await openSyncDialog(b.page);
  const desktop = (await machineRows(b.session)).find((row) => row.machine !== laptop)?.machine;
  assert.ok(desktop, 'the desktop lists a machine of its own');
  await nameMachine(b, desktop, 'desktop', { by: 'blur' });
  await closeSyncDialog(b.page);
  await resizeWindow(b, h.display, 800);

  // apart: both edit the shared note, and the laptop deletes one
  await pair.apart();
  // saves close together share one log: each change is waited for in the folder on its own
  const beforeEdit = await folderLogs(folderA);
  await editNote(a, VAULT, 'Shared', 'edited on the laptop');
  await waitForNewLogs(folderA, beforeEdit, "the laptop's edit in its folder");
  const beforeDeletion = await folderLogs(folderA);
  await deleteItem(a, VAULT, 'Doomed');
  await waitForNewLogs(folderA, beforeDeletion, "the laptop's deletion in its folder");
  const day = new Date().toISOString().slice(0, 10);
  const beforeB = await folderLogs(folderB);
  await editNote(b, VAULT, 'Shared', 'edited on the desktop');
  await waitForNewLogs(folderB, beforeB, "the desktop's edit in its folder");

  // together again, each takes in the other's and both end with the same vault
  await pair.together();
  const merged = [credential.title, 'Kept', 'Shared', `Shared (edited on laptop, ${day})`];
  await Promise.all([
    waitForNames(a, VAULT, merged, 'the laptop to converge'),
    waitForNames(b, VAULT, merged, 'the desktop to converge'),
  ]);
  for (const app of [a, b]) {
    assert.equal(await noteText(app, VAULT, 'Shared'), 'edited on the desktop');
    assert.equal(
      await noteText(app, VAULT, `Shared (edited on laptop, ${day})`),
      'edited on the laptop',
    );
  }
  // a note saved on the desktop now reaches the laptop's screen
  await addNote(b, 'From the desktop', 'written once they met again');
  await waitFor(async () => (await a.page.bodyText()).includes('From the desktop'), {
    timeout: CROSSING,
    what: "the desktop's new note on the laptop's screen",
  });

  // our files are never written twice, so Syncthing never had a conflict to keep
  await waitFor(
    async () =>
      JSON.stringify(await folderFiles(folderB)) === JSON.stringify(await folderFiles(folderA)),
    { timeout: CROSSING, what: 'both folders to hold the same files' },
  );
  assert.deepEqual(
    (await folderFiles(folderA)).filter((name) => name.includes('sync-conflict')),
    [],
  );
  const secrets = [
    ...Object.values(credential),
    ...Object.entries(notes).flat(),
    'edited on the laptop',
    'edited on the desktop',
    'From the desktop',
    'written once they met again',
  ];
  for (const folder of [folderA, folderB]) assert.deepEqual(await secretsIn(folder, secrets), []);
});

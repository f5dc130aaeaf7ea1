// One vault on two machines through a sync folder, in real program windows: two profiles on this
// machine stand for two machines, each with its own folder, and the test carries the files from
// one folder to the other as a sync tool would, in the order it chooses, whole, cut short, forged
// or twice under a conflict copy's name. Both must end with the same vault, keep every edit
// either reported as saved, refuse what they cannot trust with its name, and leave no secret
// readable in the folders.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { hostname } from 'node:os';
import { join } from 'node:path';

import { killProgram, useDisplay, waitFor } from './harness.mjs';
import { createVault, takeAlert } from './pageProbes.mjs';
import {
  MACHINE_ID,
  SETTLE,
  activityLines,
  addCredential,
  changeLogged,
  addNote,
  carry,
  carryFile,
  closeSyncDialog,
  credentialFields,
  deleteItem,
  editNote,
  fileText,
  folderFiles,
  folderLogs,
  importFile,
  launchWithPage,
  logsTakenIn,
  machineRows,
  nameMachine,
  noteText,
  openFromSyncFolder,
  openSyncDialog,
  secretsIn,
  syncWithFolder,
  unlock,
  waitForNames,
  waitForNewLogs,
  waitTookIn,
} from './syncFlows.mjs';

const h = useDisplay(before, after, { windowManager: true });

const VAULT = 'Family_Vault';
const PASSCODE = 'two machines, one vault ✓';
const CREDENTIAL = {
  title: 'Bank of Quillmoor',
  username: 'mirela.quillmoor@example.org',
  password: 'Zt7#vQ9!rLx2$kP',
  notes: 'safe deposit box 4471',
};
const NOTES = {
  'Garden diary': 'the plum tree bloomed on the ninth ✿',
  Shared: 'the first text of the shared note',
  Doomed: 'soon deleted on the laptop',
  Revived: 'deleted on the laptop, edited on the desktop',
};
const FILE = { name: 'passport-scan.txt', text: 'passport number XK4417790, issued in Tarvos' };

/** The alerts the page shows until every name in `names` was named in one; gives their texts. */
async function alertsNaming(app, names) {
  const texts = [];
  await waitFor(
    async () => {
      if (await app.page.state('#custom-dialog-title', 'shown')) {
        const alert = await takeAlert(app.page);
        texts.push(`${alert.title}\n${alert.message}`);
      }
      return names.every((name) => texts.some((text) => text.includes(name)));
    },
    { timeout: SETTLE, interval: 200, what: `an alert naming ${names.join(', ')}` },
  ).catch(async (error) => {
    error.message += `; alerts: ${JSON.stringify(texts)}; activity: ${JSON.stringify(await activityLines(app))}`;
    throw error;
  });
  return texts;
}

test('a vault kept in two folders carried by hand: opened on the second machine, concurrent edits kept, deletions and revivals, conflict copies, damaged files and a kill', async (t) => {
  const f = h.fixture(t);
  const [profileA, profileB] = await Promise.all([f.profile(), f.profile()]);
  const folderA = join(profileA.home, 'Vault sync');
  const folderB = join(profileB.home, 'Vault sync');
  await Promise.all([mkdir(folderA), mkdir(folderB)]);
  const [a, b] = [await launchWithPage(f, profileA), await launchWithPage(f, profileB)];

  // the laptop's vault, its items, and the folder it syncs with
  await createVault(a.page, VAULT, PASSCODE);
  await addCredential(a, CREDENTIAL);
  for (const [title, text] of Object.entries(NOTES)) await addNote(a, title, text);
  await importFile(a, FILE.name, FILE.text);
  const names = [CREDENTIAL.title, ...Object.keys(NOTES), FILE.name];
  await waitForNames(a, VAULT, names, 'the laptop to hold its items');
  await syncWithFolder(a, h.display, folderA);
  assert.equal((await a.page.text('#sync-folder-name')).trim(), folderA);
  const [first] = await waitForNewLogs(folderA, [], "the laptop's first log");
  assert.match(first, /^[0-9a-f]{32}\/0000000001\.tklog$/);
  const laptop = first.split('/')[0];
  // the machine goes by this computer's name until the user names it
  assert.deepEqual(await machineRows(a.session), [{ machine: laptop, name: hostname() }]);
  await nameMachine(a, laptop, 'laptop');
  assert.notEqual((await a.page.text('#sync-last-write')).trim(), 'not yet');
  assert.equal((await a.page.text('#sync-last-take-in')).trim(), 'not yet');
  await closeSyncDialog(a.page);
  await a.page.waitShown('#sync-status');

  // the desktop opens it from its own folder once the files have come
  await carry(folderA, folderB);
  await openFromSyncFolder(b, h.display, folderB, VAULT, PASSCODE, { wrong: 'not the passcode' });
  assert.match(b.refusal, /This passcode does not open the vault in the folder/);
  await b.page.waitShown('#btn-disconnect-vault');
  await waitForNames(b, VAULT, names, 'the desktop to take in every item');
  await b.page.waitText(`opened from the sync folder ${folderB}: ${names.length} changes taken in`);
  assert.deepEqual(await credentialFields(b, VAULT, CREDENTIAL.title), {
    username: CREDENTIAL.username,
    password: CREDENTIAL.password,
    notes: CREDENTIAL.notes,
  });
  assert.equal(await noteText(b, VAULT, 'Garden diary'), NOTES['Garden diary']);
  assert.equal(await fileText(b, VAULT, FILE.name), FILE.text);
  await b.page.waitShown('#sync-status');
  await openSyncDialog(b.page);
  // this machine first, then the laptop under the name its log gave
  const rows = await machineRows(b.session);
  const desktop = rows[0]?.machine;
  assert.deepEqual(
    rows.map((row) => row.name),
    [hostname(), hostname()],
  );
  assert.equal(rows[1].machine, laptop);
  assert.match(desktop, MACHINE_ID);
  assert.notEqual(desktop, laptop);
  await nameMachine(b, desktop, 'desktop');
  await closeSyncDialog(b.page);

  // apart: the laptop edits the shared note and deletes two; the desktop then edits the shared
  // note and one of the deleted, not having seen the deletion
  await changeLogged(folderA, () => editNote(a, VAULT, 'Shared', 'edited on the laptop'));
  await changeLogged(folderA, () => deleteItem(a, VAULT, 'Doomed'));
  await changeLogged(folderA, () => deleteItem(a, VAULT, 'Revived'));
  const editDay = new Date().toISOString().slice(0, 10);
  await changeLogged(folderB, () => editNote(b, VAULT, 'Shared', 'edited on the desktop'));
  await changeLogged(folderB, () => editNote(b, VAULT, 'Revived', 'kept on the desktop'));

  // each takes in the other's, the desktop first: the later edit is the note on both, the
  // laptop's is kept beside it, the deletion holds and the edit made without seeing it wins
  await carry(folderA, folderB);
  const copy = `Shared (edited on laptop, ${editDay})`;
  const merged = [CREDENTIAL.title, 'Garden diary', 'Shared', copy, 'Revived', FILE.name];
  await waitForNames(b, VAULT, merged, "the desktop to take in the laptop's changes");
  // what it took in: the copy of the laptop's losing edit, and the deletion
  await waitTookIn(b, 2, 'laptop');
  const logsBeforeCopy = await folderLogs(folderA);
  await carry(folderB, folderA);
  await waitForNames(a, VAULT, merged, "the laptop to take in the desktop's changes");
  await waitTookIn(a, 2, 'desktop');
  assert.deepEqual(
    (await activityLines(a)).filter((line) => line.startsWith('Took in')),
    ['Took in 2 changes from desktop'],
    'the copy the laptop writes of its own edit is nothing it took in',
  );
  // the laptop writes the copy of its own losing edit as a change of its own; taken in on the
  // desktop, it changes nothing there
  await waitForNewLogs(folderA, logsBeforeCopy, "the laptop's copy of its edit");
  await carry(folderA, folderB);
  await waitFor(
    async () => (await logsTakenIn(b.session, VAULT)).length === (await folderLogs(folderB)).length,
    { timeout: SETTLE, what: 'the desktop to take in every log' },
  );
  for (const app of [a, b]) {
    await waitForNames(app, VAULT, merged, 'the same vault on both');
    assert.equal(await noteText(app, VAULT, 'Shared'), 'edited on the desktop');
    assert.equal(await noteText(app, VAULT, copy), 'edited on the laptop');
    assert.equal(await noteText(app, VAULT, 'Revived'), 'kept on the desktop');
  }

  // a sync tool's conflict copy of a log is one more file with changes already known
  const desktopLog = (await folderLogs(folderA)).find((name) => name.startsWith(desktop));
  const conflictName = desktopLog.replace(
    /\.tklog$/,
    '.sync-conflict-20261218-101010-ABCDEFG.tklog',
  );
  await carryFile(join(folderA, desktopLog), join(folderA, conflictName));
  await waitFor(async () => (await logsTakenIn(a.session, VAULT)).includes(conflictName), {
    timeout: SETTLE,
    what: 'the laptop to take in the conflict copy',
  });
  assert.ok(!(await a.page.state('#custom-dialog-title', 'shown')), 'no alert');
  await waitForNames(a, VAULT, merged, 'nothing doubled');

  // three saves on the laptop; the desktop gets the first log forged, the second cut short
  const later = [];
  for (const n of [1, 2, 3]) {
    const [log] = await changeLogged(folderA, () =>
      addNote(a, `Later ${n}`, `written later, ${n}`),
    );
    later.push(log);
  }
  const [forged, cut] = later;
  const forgedBytes = await readFile(join(folderA, forged), 'utf8');
  const at = forgedBytes.indexOf('"ciphertext":"') + 20;
  const flipped =
    forgedBytes.slice(0, at) + (forgedBytes[at] === 'A' ? 'B' : 'A') + forgedBytes.slice(at + 1);
  const cutBytes = await readFile(join(folderA, cut));
  await carry(folderA, folderB, { only: (name) => name !== forged && name !== cut });
  await carryFile(null, join(folderB, forged), flipped);
  await carryFile(null, join(folderB, cut), cutBytes.subarray(0, cutBytes.length >> 1));
  await waitForNames(b, VAULT, [...merged, 'Later 3'], 'the desktop to take in the whole log');
  const alerts = await alertsNaming(b, [forged, cut]);
  assert.match(alerts.join('\n'), /changed, or written without/);
  assert.match(alerts.join('\n'), /damaged or was cut short/);
  // once the sync tool brings them whole, they are taken in too
  await carryFile(join(folderA, forged), join(folderB, forged));
  await carryFile(join(folderA, cut), join(folderB, cut));
  await waitForNames(b, VAULT, [...merged, 'Later 1', 'Later 2', 'Later 3'], 'the rest');

  // a kill of every process of the laptop right after a save: its next start writes it
  const beforeKill = await folderLogs(folderA);
  await addNote(a, 'Saved before a kill', 'the promise holds after a kill');
  await killProgram(a);
  const wroteBeforeKill = (await folderLogs(folderA)).length > beforeKill.length;
  const again = await launchWithPage(f, profileA);
  await unlock(again, VAULT, PASSCODE);
  if (!wroteBeforeKill) await waitForNewLogs(folderA, beforeKill, 'the kept save in the folder');
  await carry(folderA, folderB);
  await waitForNames(
    b,
    VAULT,
    [...merged, 'Later 1', 'Later 2', 'Later 3', 'Saved before a kill'],
    'the desktop to take in the save made before the kill',
  );
  await waitTookIn(b, 1, 'laptop');
  assert.equal(await noteText(b, VAULT, 'Saved before a kill'), 'the promise holds after a kill');

  // the desktop stops syncing: the folder keeps its files, and what it saves stays on it
  const filesB = await folderFiles(folderB);
  await openSyncDialog(b.page);
  await b.page.click('#btn-sync-stop');
  await b.page.waitShown('#sync-folder-name', false);
  await closeSyncDialog(b.page);
  await b.page.waitShown('#sync-status', false);
  await addNote(b, 'Kept off the folder', 'saved after the sync stopped');
  assert.deepEqual(await logsTakenIn(b.session, VAULT), [], 'nothing is kept of the sync');

  // without the passcode, the folders show nothing of what the vault holds
  const secrets = [
    ...Object.values(CREDENTIAL),
    ...Object.entries(NOTES).flat(),
    FILE.name,
    FILE.text,
    'edited on the laptop',
    'edited on the desktop',
    'kept on the desktop',
    'the promise holds after a kill',
    'saved after the sync stopped',
  ];
  for (const folder of [folderA, folderB]) assert.deepEqual(await secretsIn(folder, secrets), []);
  // by now a round after the desktop's last save would long have written it
  assert.deepEqual(await folderFiles(folderB), filesB);
});

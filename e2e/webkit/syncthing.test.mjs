// A vault's sync folder carried by a real file-sync tool: two Syncthing instances, on loopback in
// a network namespace of their own, carry one profile's folder to the other's. First the carrier
// itself, with plain files written the way the program writes them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { waitFor } from './harness.mjs';
import { startSyncthingPair } from './syncthingPair.mjs';

const MACHINE_A = 'a'.repeat(32);
const MACHINE_B = 'b'.repeat(32);
/** How long a file may take to cross on a busy two-core machine. */
const CROSSING = 60_000;

/** A fresh pair over two empty folders, stopped and removed after the test, even a failed one. */
async function pairFor(t) {
  const root = await mkdtemp(join(tmpdir(), 'tavrin-syncthing-'));
  const folders = [join(root, 'A', 'Vault sync'), join(root, 'B', 'Vault sync')];
  const pair = await startSyncthingPair({ root, folders }).catch(async (error) => {
    await rm(root, { recursive: true, force: true });
    throw error;
  });
  t.after(async () => {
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
  await waitFor(async () => JSON.stringify(await machineFiles(fb)) === JSON.stringify([name]), {
    timeout: CROSSING,
    what: 'the temporary file to have left no trace on the other side',
  });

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

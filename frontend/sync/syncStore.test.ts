import { IDBFactory } from 'fake-indexeddb';
import { beforeEach, describe, expect, it } from 'vitest';
import { newSyncState } from './folderSync';
import { forgetSync, markPending, readSync, saveSync } from './syncStore';

const folder = { id: 'f1', shown: 'Sync' };
const machine = 'a'.repeat(32);

beforeEach(() => {
  // a fresh profile for each test
  globalThis.indexedDB = new IDBFactory();
});

describe("what a machine keeps of a vault's sync", () => {
  it('marks saves only in a vault that syncs', async () => {
    await markPending('Personal', ['mail']);
    expect(await readSync('Personal')).toBeUndefined();

    await saveSync('Personal', { folder, state: newSyncState(machine, 'desk', []) });
    await markPending('Personal', ['mail', 'bank']);
    const read = await readSync('Personal');
    expect(read?.folder).toEqual(folder);
    expect([...read!.state.pending].sort()).toEqual(['bank', 'mail']);
  });

  it('clears the marks a round wrote, and keeps one a save made while the round ran', async () => {
    await saveSync('Personal', { folder, state: newSyncState(machine, 'desk', []) });
    await markPending('Personal', ['mail', 'bank']);
    const atStart = await readSync('Personal');
    await markPending('Personal', ['mail']); // saved again during the round

    const after = { ...atStart!.state, pending: [], nextSequence: 2 };
    await saveSync('Personal', { folder, state: after, lastWrite: 5 }, atStart!.marks);
    const read = await readSync('Personal');
    expect(read?.state.pending).toEqual(['mail']);
    expect(read?.state.nextSequence).toBe(2);
    expect(read?.lastWrite).toBe(5);
  });

  it("forgets one vault's sync and leaves a vault whose name begins the same", async () => {
    for (const name of ['Personal', 'Personal 2']) {
      await saveSync(name, { folder, state: newSyncState(machine, 'desk', []) });
      await markPending(name, ['mail']);
    }
    await forgetSync('Personal');
    expect(await readSync('Personal')).toBeUndefined();
    await saveSync('Personal', { folder, state: newSyncState(machine, 'desk', []) });
    expect((await readSync('Personal'))?.state.pending).toEqual([]);
    expect((await readSync('Personal 2'))?.state.pending).toEqual(['mail']);
  });
});

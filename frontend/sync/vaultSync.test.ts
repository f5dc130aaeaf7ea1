import { afterEach, describe, expect, it } from 'vitest';
import { openPayload, sealPayload } from '../crypto/sealedPayload';
import { heedItemWrites } from '../storage/itemWriteNotice';
import { addItem, deleteItem, insertNewVault, listItems } from '../storage/vaultDatabase';
import { item, vault } from '../testing/fixtures';
import { MachineProfile } from '../testing/storeKit';
import type { SyncSealer } from './folderFiles';
import type { FolderEntry, SyncFolderAccess } from './folderSync';
import { readSync } from './syncStore';
import { beginSync, markWritesForSync, roundActivity, runSyncRound } from './vaultSync';

const sealer: SyncSealer = {
  sealPayload,
  openPayload: (payload, passcode) => openPayload(payload, passcode),
};

/** One folder that both machines see at once, as a local disk or a quick sync tool gives it. */
class SharedFolder implements SyncFolderAccess {
  readonly files = new Map<string, Uint8Array<ArrayBuffer>>();
  full = false;
  async list(): Promise<FolderEntry[]> {
    return [...this.files].map(([name, bytes]) => ({ name, size: bytes.length }));
  }
  async read(name: string) {
    return this.files.get(name)!;
  }
  async write(name: string, bytes: Uint8Array<ArrayBuffer>) {
    if (this.full) throw new Error('No space left on device');
    this.files.set(name, bytes);
  }
}

/** A machine: a profile of its own (databases and key-value store), taken up in turn. */
class Machine extends MachineProfile {
  constructor(
    readonly name: string,
    readonly id: string,
  ) {
    super();
  }
}

let folder = new SharedFolder();
const round = () =>
  runSyncRound({ vaultName: 'Personal', passcode: 'pass', folder: () => folder, sealer });
const names = async () => (await listItems('Personal')).map((listed) => listed.name).sort();
const choice = { id: 'f1', shown: 'Sync' };

afterEach(() => {
  heedItemWrites(null);
  folder = new SharedFolder();
});

describe("an open vault's sync", () => {
  it('carries saves and deletions through the folder to a vault of the same name elsewhere', async () => {
    const desk = new Machine('desk', 'd'.repeat(32));
    const laptop = new Machine('laptop', 'e'.repeat(32));
    markWritesForSync();
    await desk.as(async () => {
      await insertNewVault(vault('Personal'));
      await addItem('Personal', item('tavrin-old', 'Personal', { name: 'held before' }));
      await beginSync('Personal', choice, desk.id, desk.name, ['tavrin-old']);
      await addItem('Personal', item('tavrin-new', 'Personal', { name: 'saved after' }));
      const first = await round();
      expect(first?.wrote).toBe(2);
    });
    await laptop.as(async () => {
      await insertNewVault(vault('Personal'));
      await beginSync('Personal', choice, laptop.id, laptop.name, []);
      const taken = await round();
      expect(await names()).toEqual(['held before', 'saved after']);
      expect(roundActivity(taken!)).toEqual(['Took in 2 changes from desk']);
      await deleteItem('Personal', 'tavrin-old');
      await round();
    });
    await desk.as(async () => {
      const taken = await round();
      expect(await names()).toEqual(['saved after']);
      expect(roundActivity(taken!)).toEqual(['Took in 1 change from laptop']);
      // taking in wrote nothing back: the round's own writes leave no marks
      expect((await readSync('Personal'))?.state.pending).toEqual([]);
      expect((await round())?.wrote).toBe(0);
    });
  });

  it('keeps the marks of a round the disk refused, and writes them at the next', async () => {
    const desk = new Machine('desk', 'd'.repeat(32));
    markWritesForSync();
    await desk.as(async () => {
      await insertNewVault(vault('Personal'));
      await beginSync('Personal', choice, desk.id, desk.name, []);
      await addItem('Personal', item('tavrin-1', 'Personal'));
      folder.full = true;
      await expect(round()).rejects.toThrow(/No space left/);
      expect((await readSync('Personal'))?.state.pending).toEqual(['tavrin-1']);
      folder.full = false;
      expect((await round())?.wrote).toBe(1);
      expect((await readSync('Personal'))?.state.pending).toEqual([]);
    });
  });

  it('lets a save made while a round runs go through, marks it for the next, and never writes over it', async () => {
    const desk = new Machine('desk', 'd'.repeat(32));
    const laptop = new Machine('laptop', 'e'.repeat(32));
    markWritesForSync();
    await desk.as(async () => {
      await insertNewVault(vault('Personal'));
      await beginSync('Personal', choice, desk.id, desk.name, []);
      await addItem('Personal', item('tavrin-1', 'Personal', { name: 'first' }));
      await round();
    });
    await laptop.as(async () => {
      await insertNewVault(vault('Personal'));
      await beginSync('Personal', choice, laptop.id, laptop.name, []);
      await round();
      await addItem('Personal', item('tavrin-1', 'Personal', { name: 'laptop' }));
      await round();
    });
    await desk.as(async () => {
      // the round stops at its listing; the desk saves the same item meanwhile
      let letRoundOn!: () => void;
      const listing = folder.list.bind(folder);
      folder.list = () =>
        new Promise((resolve) => (letRoundOn = () => resolve(listing()))) as Promise<FolderEntry[]>;
      const running = round();
      await new Promise((resolve) => setTimeout(resolve, 20));
      await addItem('Personal', item('tavrin-1', 'Personal', { name: 'desk' }));
      letRoundOn();
      folder.list = listing;
      const during = await running;
      expect(during?.tookIn.size).toBe(0);
      expect(await names()).toEqual(['desk']);
      expect((await readSync('Personal'))?.state.pending).toEqual(['tavrin-1']);
      // the next round writes the save, and keeps the laptop's edit beside it
      await round();
      expect(await names()).toEqual([
        'desk',
        expect.stringMatching(/^laptop \(edited on laptop, /),
      ]);
    });
  });
});

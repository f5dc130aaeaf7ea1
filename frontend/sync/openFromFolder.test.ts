import { afterEach, describe, expect, it } from 'vitest';
import { makeCanary, openPayload, sealPayload, verifyPasscode } from '../crypto/sealedPayload';
import { heedItemWrites } from '../storage/itemWriteNotice';
import { addItem, insertNewVault, listItems, listVaults } from '../storage/vaultDatabase';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { item } from '../testing/fixtures';
import { MachineProfile } from '../testing/storeKit';
import { FOLDER_ID, SyncHostStandIn } from '../testing/syncHostKit';
import {
  beginOpenFromFolder,
  cancelOpenFromFolder,
  notMergedMessage,
  NO_VAULT_IN_FOLDER,
  pickFolderVault,
  submitFolderPasscode,
  WRONG_FOLDER_PASSCODE,
} from './openFromFolder';
import { folderThroughHost } from './syncSession';
import { readSync } from './syncStore';
import { beginSync, markWritesForSync, runSyncRound } from './vaultSync';

const PASSCODE = 'correct horse battery';
const sealer = { sealPayload, openPayload };

async function makeVault(name: string, passcode: string, ids: string[]) {
  await insertNewVault({
    name,
    canary: await makeCanary(passcode),
    biometricEnrollment: false,
    createdAt: '2026-12-01T10:00:00.000Z',
  });
  for (const id of ids) {
    await addItem(name, item(id, name, { name: `${id} of ${name}` }));
  }
}

/** The desk keeps "Personal" (two items) in its folder. */
async function deskWithFolder() {
  const desk = new MachineProfile();
  const host = new SyncHostStandIn('desk');
  await desk.as(async () => {
    await makeVault('Personal', PASSCODE, ['tavrin-mail', 'tavrin-bank']);
    await beginSync('Personal', { id: FOLDER_ID, shown: 'Sync' }, 'd'.repeat(32), 'desk', [
      'tavrin-mail',
      'tavrin-bank',
    ]);
    await runSyncRound({
      vaultName: 'Personal',
      passcode: PASSCODE,
      folder: () => folderThroughHost(host, FOLDER_ID),
      sealer,
    });
  });
  return { desk, host };
}

/** The laptop's launchpad, with the desk's folder carried to it. */
async function laptopSeeing(deskHost: SyncHostStandIn) {
  const host = new SyncHostStandIn('laptop');
  host.carryFrom(deskHost);
  return { host, store: createShellStore() };
}

const names = async (vault: string) => (await listItems(vault)).map((listed) => listed.name).sort();

async function openWith(store: ShellStore, host: SyncHostStandIn, passcode: string) {
  await beginOpenFromFolder(store, host);
  expect(store.get().syncOpening?.vaults).toEqual(['Personal']);
  pickFolderVault(store, 'Personal');
  await submitFolderPasscode(store, host, passcode, { sealer, newMachineId: () => 'e'.repeat(32) });
}

afterEach(() => heedItemWrites(null));

describe('opening a vault from a sync folder', () => {
  it('makes the vault here from what the folder holds, under the same passcode, and opens it syncing', async () => {
    const { host: deskHost } = await deskWithFolder();
    const laptop = new MachineProfile();
    const { host, store } = await laptopSeeing(deskHost);
    await laptop.as(async () => {
      await openWith(store, host, 'not the passcode');
      expect(store.get().syncOpening?.error).toBe(WRONG_FOLDER_PASSCODE);
      expect(await listVaults()).toEqual([]);

      await openWith(store, host, PASSCODE);
      const state = store.get();
      expect(state.syncOpening).toBeNull();
      expect(state.openVault).toEqual({ vaultName: 'Personal', vaultKey: PASSCODE });
      expect(state.currentView).toBe('workspace');
      expect(state.itemList.map((listed) => listed.name).sort()).toEqual([
        'tavrin-bank of Personal',
        'tavrin-mail of Personal',
      ]);
      const [made] = await listVaults();
      expect(await verifyPasscode(PASSCODE, made.canary)).toBe(true);
      expect((await readSync('Personal'))?.state).toMatchObject({
        machine: 'e'.repeat(32),
        machineName: 'laptop',
      });
    });
  });

  it('merges with a vault of the same name that the passcode opens, and leaves one it does not open alone', async () => {
    const { desk, host: deskHost } = await deskWithFolder();
    const cases = [
      { passcode: PASSCODE, merged: true },
      { passcode: 'another vault altogether', merged: false },
    ];
    for (const { passcode, merged } of cases) {
      const laptop = new MachineProfile();
      const { host, store } = await laptopSeeing(deskHost);
      await laptop.as(async () => {
        markWritesForSync();
        await makeVault('Personal', passcode, ['tavrin-notes']);
        await openWith(store, host, PASSCODE);
        if (merged) {
          expect(await names('Personal')).toEqual([
            'tavrin-bank of Personal',
            'tavrin-mail of Personal',
            'tavrin-notes of Personal',
          ]);
          expect(store.get().openVault?.vaultName).toBe('Personal');
        } else {
          expect(store.get().syncOpening?.error).toBe(notMergedMessage('Personal'));
          expect(store.get().openVault).toBeNull();
          expect(await names('Personal')).toEqual(['tavrin-notes of Personal']);
          expect(await readSync('Personal')).toBeUndefined();
        }
      });
      if (merged) {
        // the item the laptop held reaches the desk through the folder
        deskHost.carryFrom(host);
        await desk.as(async () => {
          await runSyncRound({
            vaultName: 'Personal',
            passcode: PASSCODE,
            folder: () => folderThroughHost(deskHost, FOLDER_ID),
            sealer,
          });
          expect(await names('Personal')).toContain('tavrin-notes of Personal');
        });
      }
    }
  });

  it('says so when the folder holds no vault, and the host forgets a folder left without one', async () => {
    const laptop = new MachineProfile();
    const host = new SyncHostStandIn('laptop');
    host.files.set(
      `${'c'.repeat(32)}/0000000001.tklog`,
      new TextEncoder().encode('not a log') as Uint8Array<ArrayBuffer>,
    );
    const store = createShellStore();
    await laptop.as(async () => {
      await beginOpenFromFolder(store, host);
      expect(store.get().syncOpening).toMatchObject({ vaults: [], error: NO_VAULT_IN_FOLDER });
      cancelOpenFromFolder(store, host);
      expect(store.get().syncOpening).toBeNull();
      expect(host.forgotten).toEqual([host.chosen!.folder]);

      host.chosen = null;
      await beginOpenFromFolder(store, host);
      expect(store.get().syncOpening).toBeNull();
    });
  });
});

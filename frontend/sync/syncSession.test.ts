import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeCanary, openPayload, sealPayload } from '../crypto/sealedPayload';
import { heedItemWrites } from '../storage/itemWriteNotice';
import { addItem, insertNewVault } from '../storage/vaultDatabase';
import type { ShellStore } from '../shell/shellStore';
import { logged } from '../testing/activityLog';
import { item } from '../testing/fixtures';
import { openShell } from '../testing/shellKit';
import { MachineProfile } from '../testing/storeKit';
import { SyncHostRefusal } from '../shell/syncFolderHost';
import { SyncHostStandIn } from '../testing/syncHostKit';
import { beginOpenFromFolder, pickFolderVault, submitFolderPasscode } from './openFromFolder';
import { roundSealer, startSyncSession, syncStatusOf, type SyncSession } from './syncSession';
import { readSync } from './syncStore';

const PASSCODE = 'correct horse battery';
const sealer = { sealPayload, openPayload };
const DESK = 'd'.repeat(32);
const LAPTOP = 'e'.repeat(32);

/** The vault "Personal" under PASSCODE, empty. */
const makePersonal = async () =>
  insertNewVault({
    name: 'Personal',
    canary: await makeCanary(PASSCODE),
    biometricEnrollment: false,
    createdAt: '2026-12-01T10:00:00.000Z',
  });

const shownNames = (store: ShellStore) =>
  store
    .get()
    .itemList.map((listed) => listed.name)
    .sort();

afterEach(() => heedItemWrites(null));

describe("an open vault's sync session", () => {
  it('writes what is saved, takes in what another machine wrote, and shows who and when', async () => {
    const desk = new MachineProfile();
    const deskHost = new SyncHostStandIn('desk');
    const deskStore = openShell('Personal', PASSCODE);
    let deskSession!: SyncSession;
    await desk.as(async () => {
      await makePersonal();
      await addItem('Personal', item('tavrin-mail', 'Personal', { name: 'Mail' }));
      deskSession = startSyncSession(deskStore, deskStore.get().openVault!, deskHost, {
        sealer,
        newMachineId: () => DESK,
      });
      await deskSession.chooseFolder();
      expect([...deskHost.files.keys()].filter((name) => name.endsWith('.tklog'))).toEqual([
        `${DESK}/0000000001.tklog`,
      ]);
      expect(deskStore.get().syncStatus).toMatchObject({
        folderName: '/home/desk/Sync',
        lastTakeIn: null,
        machines: [{ id: DESK, name: 'desk', isThisOne: true }],
      });
      expect(deskStore.get().syncStatus?.lastWrite).toEqual(expect.any(Number));
      expect(deskHost.following).toBe(1);
    });

    // the laptop opens the vault from its copy of the folder and saves an item there
    const laptop = new MachineProfile();
    const laptopHost = new SyncHostStandIn('laptop');
    laptopHost.carryFrom(deskHost);
    const laptopStore = openShell('Personal', PASSCODE);
    laptopStore.update({ openVault: null, currentView: 'launchpad' });
    await laptop.as(async () => {
      await beginOpenFromFolder(laptopStore, laptopHost);
      pickFolderVault(laptopStore, 'Personal');
      await submitFolderPasscode(laptopStore, laptopHost, PASSCODE, {
        sealer,
        newMachineId: () => LAPTOP,
      });
      const vault = laptopStore.get().openVault!;
      const session = startSyncSession(laptopStore, vault, laptopHost, { sealer });
      await addItem('Personal', item('tavrin-bank', 'Personal', { name: 'Bank' }));
      await session.settled();
      expect(laptopHost.files.has(`${LAPTOP}/0000000001.tklog`)).toBe(true);
      session.end();
    });

    await desk.as(async () => {
      deskHost.carryFrom(laptopHost);
      await deskSession.settled();
      expect(shownNames(deskStore)).toEqual(['Bank', 'Mail']);
      expect(logged(deskStore)[0]).toBe('Took in 1 change from laptop');
      expect(deskStore.get().syncStatus?.lastTakeIn).toEqual(expect.any(Number));
      expect(deskStore.get().syncStatus?.machines.map((machine) => machine.name)).toEqual([
        'desk',
        'laptop',
      ]);

      await deskSession.renameMachine(LAPTOP, '  Work laptop ');
      await deskSession.renameMachine(DESK, 'Study');
      expect(deskStore.get().syncStatus?.machines.map((machine) => machine.name)).toEqual([
        'Study',
        'Work laptop',
      ]);
    });
  });

  it('tells of a refused file once while it stays, and takes nothing in once the vault is locked', async () => {
    const desk = new MachineProfile();
    const host = new SyncHostStandIn('desk');
    const store = openShell('Personal', PASSCODE);
    await desk.as(async () => {
      await makePersonal();
      const session = startSyncSession(store, store.get().openVault!, host, {
        sealer,
        newMachineId: () => DESK,
      });
      await session.chooseFolder();
      const forged = `${LAPTOP}/0000000001.tklog`;
      const cut = `${LAPTOP}/0000000002.tklog`;
      const other = new SyncHostStandIn('laptop');
      other.files.set(forged, new TextEncoder().encode('{"format":') as Uint8Array<ArrayBuffer>);
      other.files.set(cut, new TextEncoder().encode('{"for') as Uint8Array<ArrayBuffer>);
      for (let round = 0; round < 2; round++) {
        host.carryFrom(other);
        await session.settled();
      }
      for (const name of [forged, cut]) {
        const told = logged(store).filter((line) => line.includes(name));
        expect(told).toHaveLength(1);
        expect(told[0]).toMatch(/was not taken in: it is damaged or was cut short/);
      }
      // one alert names both: an alert shown replaces the one before it
      expect(store.get().dialogRequest).toMatchObject({ isOpen: true, title: 'Sync Folder' });
      expect(store.get().dialogRequest.message).toContain(forged);
      expect(store.get().dialogRequest.message).toContain(cut);

      session.end();
      expect(host.following).toBe(0);
      const filesBefore = host.files.size;
      await addItem('Personal', item('tavrin-late', 'Personal'));
      await session.settled();
      // the save is marked for the next unlock's round, and nothing was written meanwhile
      expect((await readSync('Personal'))?.state.pending).toEqual(['tavrin-late']);
      expect(host.files.size).toBe(filesBefore);
    });
  });

  it('looks at the folder every so often while the host cannot watch it, also after a round failed', async () => {
    const laptop = new MachineProfile();
    const laptopHost = new SyncHostStandIn('laptop');
    await laptop.as(async () => {
      await makePersonal();
      await addItem('Personal', item('tavrin-mail', 'Personal', { name: 'Mail' }));
      const store = openShell('Personal', PASSCODE);
      const session = startSyncSession(store, store.get().openVault!, laptopHost, {
        sealer,
        newMachineId: () => LAPTOP,
      });
      await session.chooseFolder();
      session.end();
    });

    const desk = new MachineProfile();
    // no file watches left on the machine: the host refuses to follow the folder
    const deskHost = new SyncHostStandIn('desk');
    deskHost.follow = async () => {
      throw new SyncHostRefusal('the folder cannot be watched');
    };
    const store = openShell('Personal', PASSCODE);
    await desk.as(async () => {
      await makePersonal();
      const session = startSyncSession(store, store.get().openVault!, deskHost, {
        sealer,
        newMachineId: () => DESK,
        unwatchedRoundMs: 20,
      });
      await session.chooseFolder();
      expect(shownNames(store)).toEqual([]);
      // the next look fails (the folder's disk is away a moment): the looking goes on after it
      const list = deskHost.list.bind(deskHost);
      let failures = 0;
      deskHost.list = async (folder) => {
        if (failures++ === 0) throw new SyncHostRefusal('the folder cannot be read', 500);
        return list(folder);
      };
      await vi.waitFor(() => expect(failures).toBeGreaterThan(0), { timeout: 5_000 });
      deskHost.carryFrom(laptopHost);
      await vi.waitFor(() => expect(shownNames(store)).toEqual(['Mail']), { timeout: 5_000 });
      expect(failures).toBeGreaterThan(1);
      expect(logged(store)).toContain('Took in 1 change from laptop');
      session.end();
    });
  });

  it("names each machine by its latest log, or by this machine's user's name for it", () => {
    const change = (machine: string, wall: number, machineName: string) => ({
      item: 'x',
      stamp: { machine, wall, count: 0 },
      seen: {},
      object: null,
      machineName,
    });
    const status = syncStatusOf({
      folder: { id: 'f', shown: '/sync' },
      state: {
        machine: DESK,
        machineName: 'desk',
        clock: { wall: 0, count: 0 },
        nextSequence: 1,
        known: [
          change(LAPTOP, 2, 'laptop (new name)'),
          change(LAPTOP, 1, 'laptop'),
          change('c'.repeat(32), 5, 'phone'),
          change(DESK, 9, 'desk (old name)'),
        ],
        readLogs: {},
        applied: {},
        pending: [],
      },
      machineNames: { ['c'.repeat(32)]: "Ada's phone" },
    });
    expect(status.machines).toEqual([
      { id: DESK, name: 'desk', isThisOne: true },
      { id: 'c'.repeat(32), name: "Ada's phone", isThisOne: false },
      { id: LAPTOP, name: 'laptop (new name)', isThisOne: false },
    ]);
  });

  it('seals a round of a few changes on the page, and hands a round of many to a pool it ends after', async () => {
    const calls: string[] = [];
    const pool = {
      size: 2,
      seal: async (data: string | Uint8Array<ArrayBuffer>, passcode: string) => {
        calls.push('pool seal');
        return sealPayload(data, passcode);
      },
      open: async (payload: Parameters<typeof openPayload>[0], passcode: string) => {
        calls.push('pool open');
        return openPayload(payload, passcode);
      },
      check: async () => undefined,
      close: () => calls.push('closed'),
    };
    let started = 0;
    const { sealer, close } = roundSealer(() => (started++, pool));
    const sealed = await sealer.sealPayload('one', PASSCODE);
    expect(await sealer.openPayload(sealed, PASSCODE)).toBe('one');
    expect(calls).toEqual([]);
    const more = await Promise.all(
      ['two', 'three', 'four'].map((text) => sealer.sealPayload(text, PASSCODE)),
    );
    expect(await sealer.openPayload(more[2], PASSCODE)).toBe('four');
    close();
    expect(started).toBe(1);
    expect(calls).toEqual(['pool seal', 'pool seal', 'pool seal', 'pool open', 'closed']);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeCanary, openPayload, sealPayload } from '../crypto/sealedPayload';
import { DOWNLOAD_REPORT_WAIT_MS, saveTextFile, type DownloadOutcome } from '../design/download';
import { standInDownloadHost } from '../testing/downloadHost';
import { HostBackupRefused, type HostBackup } from './hostBackup';
import { ARCHIVE_HEADER_BYTES } from '../storage/vaultArchive';
import { itemsKey, VAULTS_INDEX_KEY } from '../storage/legacyMirror';
import type { VaultItem, VaultRecord } from '../storage/records';
import * as database from '../storage/vaultDatabase';
import {
  databaseContents,
  failCommitsAfterRequests,
  freshProfile,
  mirrorText,
  removeDatabase,
  storedItems,
} from '../testing/storeKit';
import {
  beginRestore,
  cancelRestore,
  exportSealedBackup,
  submitRestoreMerge,
  submitRestoreName,
  submitRestorePasscode,
} from './backupFlows';
import { createShellStore, type BackupRestore, type ShellStore } from './shellStore';
import { loadVaultList } from './vaultListing';
import { logged } from '../testing/activityLog';

// Crypto, the archive and the store run for real, over a fresh fake database per test.

const PASSCODE = 'pass word ✓';
const NOTE_TEXT = 'Buy milk\nünïcödé 🍞';
const CREDENTIAL_TEXT = '{"username":"ada","password":" s3cret ","notes":"n"}';
const FILE_BYTES = new Uint8Array([0, 1, 2, 250, 255, 10, 13]);

beforeEach(() => {
  freshProfile();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

interface StoredVault {
  record: VaultRecord;
  items: VaultItem[];
}

/** A stored vault with a note, a credential and a file, each sealed under PASSCODE. */
async function storeVault(name: string): Promise<StoredVault> {
  const record: VaultRecord = {
    name,
    canary: await makeCanary(PASSCODE),
    biometricEnrollment: false,
    createdAt: '2026-11-30T08:00:00.000Z',
  };
  const base = { vaultName: name, createdAt: '2026-12-01T10:00:00.000Z' };
  const items: VaultItem[] = [
    {
      id: 'tavrin-a1',
      ...base,
      name: 'Groceries',
      category: 'Text',
      mimeType: 'text/plain',
      size: NOTE_TEXT.length,
      encryptedPayload: await sealPayload(NOTE_TEXT, PASSCODE),
    },
    {
      id: 'tavrin-b2',
      ...base,
      name: 'Mail',
      category: 'Credential',
      mimeType: 'application/json',
      size: CREDENTIAL_TEXT.length,
      encryptedPayload: await sealPayload(CREDENTIAL_TEXT, PASSCODE),
    },
    {
      id: 'tavrin-c3',
      ...base,
      name: 'blob.bin',
      category: 'File',
      mimeType: 'application/octet-stream',
      size: FILE_BYTES.byteLength,
      encryptedPayload: await sealPayload(FILE_BYTES, PASSCODE),
    },
  ];
  await database.saveVault(record);
  await database.replaceItems(name, items);
  return { record, items };
}

function openStore(vaultName: string): ShellStore {
  const store = createShellStore();
  store.update({ openVault: { vaultName, vaultKey: PASSCODE }, currentView: 'workspace' });
  return store;
}

/** Exports the vault open in `store`; the offered file's name and text. */
async function exported(store: ShellStore): Promise<{ fileName: string; text: string }> {
  const offered: { fileName: string; text: string }[] = [];
  await exportSealedBackup(store, async (fileName, text) => {
    offered.push({ fileName, text });
    return { kind: 'finished', fileName };
  });
  expect(offered).toHaveLength(1);
  return offered[0];
}

function picked(text: string, name = 'Personal.tkvault') {
  return new File([text], name);
}

/** Runs a restore of `text` on the launchpad through the passcode step; the steps it showed. */
async function restore(store: ShellStore, text: string, passcode = PASSCODE) {
  const steps: BackupRestore[] = [];
  const stop = store.subscribe((state) => {
    if (state.backupRestore && state.backupRestore !== steps.at(-1))
      steps.push(state.backupRestore);
  });
  await beginRestore(store, picked(text));
  if (store.get().backupRestore?.step === 'passcode') await submitRestorePasscode(store, passcode);
  stop();
  return steps;
}

async function nothingStored(): Promise<void> {
  expect(await databaseContents()).toEqual({ vaults: [], items: [] });
  expect(mirrorText(VAULTS_INDEX_KEY) ?? '[]').toBe('[]');
}

function alertOf(store: ShellStore) {
  const { isOpen, type, title, message } = store.get().dialogRequest;
  return { isOpen, type, title, message };
}

describe('a sealed backup', () => {
  it('holds what the store holds, and restores after the vault is gone with every item as it was', async () => {
    const original = await storeVault('Personal');
    const store = openStore('Personal');
    // the page's memory differs from the store: the store is what goes into the file
    store.update({ itemList: [original.items[0]] });

    const { fileName, text } = await exported(store);
    expect(fileName).toBe('Personal.tkvault');
    expect(logged(store)).toEqual(['Sealed backup exported: Personal.tkvault (3 items)']);
    expect(store.get().isExportingBackup).toBe(false);

    await database.deleteVault('Personal');
    const launchpad = createShellStore();
    await loadVaultList(launchpad);
    const steps = await restore(launchpad, text);

    expect(steps.map((step) => step.step)).toEqual([
      'passcode',
      'verifying',
      'verifying',
      'verifying',
      'verifying',
      'storing',
    ]);
    expect(steps.filter((step) => step.step === 'verifying')).toEqual([
      { step: 'verifying', fileName: 'Personal.tkvault', verified: 0, total: null },
      { step: 'verifying', fileName: 'Personal.tkvault', verified: 1, total: 3 },
      { step: 'verifying', fileName: 'Personal.tkvault', verified: 2, total: 3 },
      { step: 'verifying', fileName: 'Personal.tkvault', verified: 3, total: 3 },
    ]);
    expect(launchpad.get().backupRestore).toBeNull();
    expect(launchpad.get().vaultList).toEqual([original.record]);
    expect(logged(launchpad)).toEqual(['Sealed backup restored: Personal (3 items)']);
    expect(alertOf(launchpad)).toMatchObject({ isOpen: true, title: 'Backup Restored' });

    // stored exactly as archived, in both copies, and every payload opens to what was sealed
    const { vaults, items } = await databaseContents();
    expect(vaults).toEqual([original.record]);
    expect(items).toEqual(original.items);
    expect(JSON.parse(mirrorText(itemsKey('Personal'))!)).toEqual(original.items);
    expect(await storedItems('Personal')).toEqual(original.items);
    const [note, credential, file] = items;
    expect(await openPayload(note.encryptedPayload, PASSCODE, 'string')).toBe(NOTE_TEXT);
    expect(await openPayload(credential.encryptedPayload, PASSCODE, 'string')).toBe(
      CREDENTIAL_TEXT,
    );
    expect(await openPayload(file.encryptedPayload, PASSCODE, 'buffer')).toEqual(FILE_BYTES);
  });

  it.each([
    [
      'the vault is no longer stored',
      (store: ShellStore) => database.deleteVault('Personal').then(() => store),
      'Vault "Personal" is not in the store.',
    ],
    [
      'the stored canary is not the one the vault was opened with',
      async (store: ShellStore) => {
        await database.saveVault({
          ...(await database.listVaults())[0],
          canary: await makeCanary('x'),
        });
        return store;
      },
      'The passcode does not open vault "Personal".',
    ],
  ])(
    'is not exported when %s: an alert says why, and nothing is logged',
    async (_case, breakIt, why) => {
      await storeVault('Personal');
      const store = await breakIt(openStore('Personal'));
      const offer = vi.fn(async (fileName: string) => ({ kind: 'finished' as const, fileName }));
      await exportSealedBackup(store, offer);
      expect(offer).not.toHaveBeenCalled();
      expect(alertOf(store).title).toBe('Backup Error');
      expect(alertOf(store).message).toBe(`The sealed backup could not be made: ${why}`);
      expect(logged(store)).toEqual([]);
      expect(store.get().isExportingBackup).toBe(false);
    },
  );

  it('whose download cannot be offered is not logged as exported', async () => {
    await storeVault('Personal');
    const store = openStore('Personal');
    await exportSealedBackup(store, () => {
      throw new Error('no downloads here');
    });
    expect(alertOf(store).message).toBe('The sealed backup could not be made: no downloads here');
    expect(logged(store)).toEqual([]);
  });

  it('is logged only once the file is written, under the name it got; a file not written gets an alert', async () => {
    await storeVault('Personal');
    const store = openStore('Personal');
    let finish!: (outcome: DownloadOutcome) => void;
    const exporting = exportSealedBackup(
      store,
      () => new Promise<DownloadOutcome>((resolve) => (finish = resolve)),
    );
    await vi.waitFor(() => expect(finish).toBeDefined());
    expect(logged(store)).toEqual([]);
    expect(store.get().isExportingBackup).toBe(true);
    finish({ kind: 'finished', fileName: 'Personal (1).tkvault' });
    await exporting;
    expect(logged(store)).toEqual(['Sealed backup exported: Personal (1).tkvault (3 items)']);

    await exportSealedBackup(store, async (fileName) => ({
      kind: 'failed',
      fileName,
      reason: 'Error writing to file: No space left on device',
    }));
    expect(alertOf(store)).toMatchObject({
      isOpen: true,
      title: 'Backup Error',
      message:
        '"Personal.tkvault" could not be saved in the Download folder: Error writing to file: No space left on device',
    });
    expect(logged(store)).toHaveLength(1);
    expect(store.get().isExportingBackup).toBe(false);
  });

  it('whose end the host never reports ends after a bound with an alert naming the file, logs nothing and can be made again', async () => {
    await storeVault('Personal');
    const store = openStore('Personal');
    const host = standInDownloadHost();
    // the download's wait runs on a fake clock; the store and the crypto before it keep theirs
    let markOffered!: () => void;
    const offered = new Promise<void>((resolve) => (markOffered = resolve));
    const offer = (fileName: string, text: string) => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const saving = saveTextFile(fileName, text);
      markOffered();
      return saving;
    };
    try {
      const exporting = exportSealedBackup(store, offer);
      await offered;
      expect(host.clicked).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(DOWNLOAD_REPORT_WAIT_MS - 1);
      expect(store.get().isExportingBackup).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      await exporting;
      expect(alertOf(store)).toEqual({
        isOpen: true,
        type: 'alert',
        title: 'Export Not Confirmed',
        message:
          'Saving "Personal.tkvault" could not be confirmed: look in your Download folder for "Personal.tkvault" (perhaps with a number added) before you try again.',
      });
      expect(logged(store)).toEqual([]);
      expect(store.get().isExportingBackup).toBe(false);
      vi.useRealTimers();

      // the button works again: the next export is made, and logged once written
      const again = exportSealedBackup(store, saveTextFile);
      await vi.waitUntil(() => host.clicked.length === 2, { timeout: 10_000 });
      host.report(host.clicked[1].url, 'finished', 'Personal (1).tkvault');
      await again;
      expect(logged(store)).toEqual(['Sealed backup exported: Personal (1).tkvault (3 items)']);
    } finally {
      host.stop();
      vi.useRealTimers();
    }
  });

  it('shows its busy state while it is built, and one click at a time builds one', async () => {
    await storeVault('Personal');
    const store = openStore('Personal');
    const offer = vi.fn(async (fileName: string) => ({ kind: 'finished' as const, fileName }));
    const first = exportSealedBackup(store, offer);
    expect(store.get().isExportingBackup).toBe(true);
    await exportSealedBackup(store, offer);
    await first;
    expect(offer).toHaveBeenCalledTimes(1);
    expect(store.get().isExportingBackup).toBe(false);
  });
});

describe('a sealed backup handed to the host in pieces', () => {
  /** A host that keeps the pieces as a file would; `refuse` turns down the nth piece. */
  function pieceHost(refuse?: { at: number; reason: string }) {
    const pieces: Uint8Array[] = [];
    let file: string | null = null;
    const abandon = vi.fn(async () => undefined);
    const offer = vi.fn(async (fileName: string) => ({ kind: 'finished' as const, fileName }));
    const host: HostBackup = {
      piece: async (bytes) => {
        if (refuse && pieces.length === refuse.at) throw new HostBackupRefused(507, refuse.reason);
        pieces.push(bytes.slice());
      },
      finish: async (header) => {
        expect(new TextEncoder().encode(header).length).toBe(ARCHIVE_HEADER_BYTES);
        file =
          header + new TextDecoder().decode(await new Blob(pieces as BlobPart[]).arrayBuffer());
        return { kind: 'finished', fileName: 'Personal (2).tkvault' };
      },
      abandon,
    };
    const begin = vi.fn(async () => host);
    return { begin, offer, abandon, pieces, file: () => file };
  }

  it('is written by the host, logged under the name it got, and restores whole', async () => {
    const original = await storeVault('Personal');
    const store = openStore('Personal');
    const host = pieceHost();
    await exportSealedBackup(store, host.offer, host.begin);
    expect(host.begin).toHaveBeenCalledWith('Personal.tkvault', ARCHIVE_HEADER_BYTES);
    expect(host.offer).not.toHaveBeenCalled();
    expect(host.abandon).not.toHaveBeenCalled();
    expect(logged(store)).toEqual(['Sealed backup exported: Personal (2).tkvault (3 items)']);

    await database.deleteVault('Personal');
    const launchpad = createShellStore();
    await loadVaultList(launchpad);
    await restore(launchpad, host.file()!);
    expect((await databaseContents()).items).toEqual(original.items);
  });

  it.each([
    ['the host refuses a piece', { at: 0, reason: 'there is not enough free space' }],
    ['the vault is locked on the way', undefined],
  ])(
    'is dropped when %s: the host removes what it wrote, nothing is logged',
    async (_case, refuse) => {
      const original = await storeVault('Personal');
      const store = openStore('Personal');
      const host = pieceHost(refuse);
      if (!refuse) {
        // the lock comes while the first items are read
        const read = database.readItems;
        vi.spyOn(database, 'readItems').mockImplementationOnce((...args) => {
          store.update({ openVault: null });
          return read(...args);
        });
      }
      await exportSealedBackup(store, host.offer, host.begin);
      expect(host.abandon).toHaveBeenCalledTimes(1);
      expect(host.file()).toBeNull();
      expect(logged(store)).toEqual([]);
      expect(store.get().isExportingBackup).toBe(false);
      if (refuse) {
        expect(alertOf(store)).toMatchObject({
          isOpen: true,
          title: 'Backup Error',
          message: `"Personal.tkvault" could not be saved in the Download folder: ${refuse.reason}`,
        });
      } else {
        expect(alertOf(store).isOpen).toBe(false);
      }
      expect((await databaseContents()).items).toEqual(original.items);
    },
  );

  it('that the host cannot begin gets the alert of an unwritten file; no host at all, one download', async () => {
    await storeVault('Personal');
    const store = openStore('Personal');
    const offer = vi.fn(async (fileName: string) => ({ kind: 'finished' as const, fileName }));
    await exportSealedBackup(store, offer, async () => {
      throw new HostBackupRefused(507, 'the file cannot be made: no room');
    });
    expect(offer).not.toHaveBeenCalled();
    expect(alertOf(store).message).toBe(
      '"Personal.tkvault" could not be saved in the Download folder: the file cannot be made: no room',
    );
    await exportSealedBackup(store, offer, async () => null);
    expect(offer).toHaveBeenCalledTimes(1);
    expect(logged(store)).toEqual(['Sealed backup exported: Personal.tkvault (3 items)']);
  });
});

describe('restoring beside a vault of the same name', () => {
  it('asks for a new name (any letter case clashes), and stores the vault under it, leaving the other alone', async () => {
    const original = await storeVault('Personal');
    const { text } = await exported(openStore('Personal'));
    const other = await storeVault('personal');
    // the second vault's items took the ids over; the first one keeps its record
    const before = await databaseContents();

    const store = createShellStore();
    await loadVaultList(store);
    await restore(store, text);
    expect(store.get().backupRestore).toEqual({
      step: 'rename',
      fileName: 'Personal.tkvault',
      archivedName: 'Personal',
      error: '',
      // the backup's passcode opens the vault of that name here too
      mergeInto: 'Personal',
    });
    expect(await databaseContents()).toEqual(before);

    await submitRestoreName(store, '   ');
    expect(store.get().backupRestore).toMatchObject({
      error: 'Library designation label cannot be empty.',
    });
    await submitRestoreName(store, 'PERSONAL');
    expect(store.get().backupRestore).toMatchObject({
      step: 'rename',
      error: 'A security volume named "PERSONAL" is already initialized.',
    });
    await submitRestoreName(store, ' Restored ');

    expect(store.get().backupRestore).toBeNull();
    expect(store.get().vaultList.map((vault) => vault.name)).toEqual([
      'Personal',
      'personal',
      'Restored',
    ]);
    expect(logged(store)).toEqual(['Sealed backup restored: Restored (3 items)']);

    const restored = await storedItems('Restored');
    expect(restored).toHaveLength(3);
    // every id the other vault holds is new here; names, categories and payloads are as archived
    for (const entry of restored) expect(other.items.map((i) => i.id)).not.toContain(entry.id);
    const strip = ({ id: _id, vaultName: _vault, ...rest }: VaultItem) => rest;
    expect(new Set(restored.map((entry) => entry.vaultName))).toEqual(new Set(['Restored']));
    expect(restored.map(strip).sort((a, b) => a.name.localeCompare(b.name))).toEqual(
      original.items.map(strip).sort((a, b) => a.name.localeCompare(b.name)),
    );
    const { vaults } = await databaseContents();
    expect(vaults.find((vault) => vault.name === 'Restored')).toEqual({
      ...original.record,
      name: 'Restored',
    });
    expect(await storedItems('personal')).toEqual(other.items);
  });

  it('merges into the vault of its name that its passcode opens: every item of both kept, nothing twice', async () => {
    const original = await storeVault('Personal');
    const { text } = await exported(openStore('Personal'));
    // since the backup: one item deleted, one changed, one added
    await database.deleteItem('Personal', 'tavrin-a1');
    await database.addItem('Personal', {
      ...original.items[1],
      encryptedPayload: await sealPayload('{"username":"ada","password":"new"}', PASSCODE),
    });
    await database.addItem('Personal', { ...original.items[0], id: 'tavrin-d4', name: 'Later' });

    const store = createShellStore();
    await loadVaultList(store);
    const names = async () => (await storedItems('Personal')).map((item) => item.name).sort();
    for (const round of [1, 2]) {
      await restore(store, text);
      expect(store.get().backupRestore).toMatchObject({ step: 'rename', mergeInto: 'Personal' });
      await submitRestoreMerge(store);
      expect(store.get().backupRestore).toBeNull();
      expect(await names()).toEqual([
        'Groceries',
        'Later',
        'Mail',
        'Mail (from backup Personal.tkvault)',
        'blob.bin',
      ]);
      expect(logged(store)[0]).toBe(
        round === 1
          ? "Merged a sealed backup into vault [Personal]: 1 item back, 1 item kept beside the vault's own versions."
          : "Merged a sealed backup into vault [Personal]: 0 items back, 0 items kept beside the vault's own versions.",
      );
    }
    const kept = (await storedItems('Personal')).find((item) => item.name === 'Mail')!;
    expect(await openPayload(kept.encryptedPayload, PASSCODE)).toContain('"new"');

    // a vault of the name that the backup's passcode does not open is offered no merge
    await database.saveVault({ ...original.record, canary: await makeCanary('another passcode') });
    await restore(store, text);
    expect(store.get().backupRestore).toMatchObject({ step: 'rename', mergeInto: null });
    await submitRestoreMerge(store);
    expect(store.get().backupRestore).toMatchObject({ step: 'rename' });
  });

  it('asks for a name when only the store knows the clash (the listing has not landed)', async () => {
    await storeVault('Personal');
    const { text } = await exported(openStore('Personal'));
    await database.deleteVault('Personal');
    await database.saveVault({ ...(await storeVault('Other')).record, name: 'PERSONAL' });

    const store = createShellStore(); // an empty list: the listing is still under way
    await restore(store, text);
    expect(store.get().backupRestore).toMatchObject({ step: 'rename', error: '' });
    await submitRestoreName(store, 'Second');
    expect(store.get().vaultList.map((vault) => vault.name)).toEqual(['Second']);
  });
});

describe('an archive that does not hold is refused, and nothing is stored', () => {
  let archive: string;
  beforeEach(async () => {
    await storeVault('Personal');
    archive = (await exported(openStore('Personal'))).text;
    freshProfile();
  });

  const flip = (text: string, at: number) =>
    text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
  const body = (text: string) => JSON.parse(text.slice(text.indexOf('\n') + 1));
  const withBody = (text: string, value: unknown) =>
    text.slice(0, text.indexOf('\n') + 1) + JSON.stringify(value) + '\n';

  it.each([
    ['a wrong passcode', (t: string) => t, 'pass word', 'wrong passcode or damaged archive'],
    [
      'a byte of a payload',
      (t: string) => flip(t, t.indexOf('"ciphertext":"', t.indexOf('tavrin-b2')) + 20),
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'a byte of an item name',
      (t: string) => t.replace('"name":"Mail"', '"name":"Maim"'),
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'a byte of the vault record',
      (t: string) => t.replace('"2026-11-30T08', '"2026-11-30T09'),
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'a digit of the header code',
      (t: string) => flip(t, t.indexOf('"hmac":"') + 10),
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'an item dropped',
      (t: string) => {
        const b = body(t);
        b.items.splice(1, 1);
        return withBody(t, b);
      },
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'two items swapped',
      (t: string) => {
        const b = body(t);
        b.items.reverse();
        return withBody(t, b);
      },
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'a truncated file',
      (t: string) => t.slice(0, t.length - 40),
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
  ])('%s', async (_case, tamper, passcode, message) => {
    const store = createShellStore();
    const steps = await restore(store, tamper(archive), passcode);
    expect(steps[0]).toEqual({ step: 'passcode', fileName: 'Personal.tkvault' });
    expect(store.get().backupRestore).toBeNull();
    expect(alertOf(store)).toEqual({
      isOpen: true,
      type: 'alert',
      title: 'Restore Failed',
      message: `Nothing was restored from "Personal.tkvault": ${message}.`,
    });
    expect(store.get().vaultList).toEqual([]);
    await nothingStored();
  });

  it.each([
    ['a file that is not an archive', () => '\x89PNG\r\n\x1a\nnot text', 'not a vault archive'],
    ['an empty file', () => '', 'not a vault archive'],
    [
      'a later version',
      () => archive.replace('"version":1,', '"version":7,'),
      'unsupported archive version: 7',
    ],
  ])('%s is named before any passcode is asked', async (_case, text, message) => {
    const store = createShellStore();
    const steps = await restore(store, text());
    expect(steps).toEqual([]);
    expect(alertOf(store)).toMatchObject({
      title: 'Restore Failed',
      message: `Nothing was restored from "Personal.tkvault": ${message}.`,
    });
    await nothingStored();
  });

  it('a large file is read no further than its first kilobytes until the passcode is given', async () => {
    const read: number[] = [];
    const watched = (file: Blob): Blob =>
      Object.assign(Object.create(file) as Blob, {
        slice(start = 0, end = file.size) {
          read.push(Math.min(end, file.size) - start);
          return file.slice(start, end);
        },
      });
    const large = new File([archive, ' '.repeat(8 << 20)], 'Large.tkvault');
    const notArchive = new File(['x'.repeat(8 << 20)], 'Large.tkvault');
    const store = createShellStore();
    await beginRestore(store, Object.assign(watched(notArchive), { name: 'Large.tkvault' }));
    expect(alertOf(store).message).toBe(
      'Nothing was restored from "Large.tkvault": not a vault archive.',
    );
    await beginRestore(store, Object.assign(watched(large), { name: 'Large.tkvault' }));
    expect(store.get().backupRestore).toEqual({ step: 'passcode', fileName: 'Large.tkvault' });
    expect(Math.max(...read)).toBeLessThan(8 * 1024);
  });

  it('a file that cannot be read is named with the reason', async () => {
    const store = createShellStore();
    const unreadable = Object.assign(new Blob(['x']), {
      name: 'Gone.tkvault',
      slice: () => ({ arrayBuffer: () => Promise.reject(new Error('The file was removed.')) }),
    }) as unknown as File;
    await beginRestore(store, unreadable);
    expect(alertOf(store)).toMatchObject({
      title: 'Restore Failed',
      message:
        'Nothing was restored from "Gone.tkvault": the file could not be read (The file was removed.).',
    });
  });

  it('a restore cancelled while it is verified stops at the next item and stores nothing', async () => {
    const store = createShellStore();
    await beginRestore(store, picked(archive));
    const derive = vi.spyOn(globalThis.crypto.subtle, 'deriveKey');
    const stop = store.subscribe((state) => {
      const step = state.backupRestore;
      if (step?.step === 'verifying' && step.verified === 1) cancelRestore(store);
    });
    await submitRestorePasscode(store, PASSCODE);
    stop();
    // the archive's code, its canary and the first item; nothing of the two items after it
    expect(derive).toHaveBeenCalledTimes(3);
    expect(store.get().backupRestore).toBeNull();
    expect(store.get().dialogRequest.isOpen).toBe(false);
    await nothingStored();
  });
});

describe('a store that fails while the vault is written', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('keeps nothing of it when the commit fails after every item was put', async () => {
    await storeVault('Personal');
    const { text } = await exported(openStore('Personal'));
    freshProfile();
    failCommitsAfterRequests();
    const store = createShellStore();
    await restore(store, text);
    expect(alertOf(store).title).toBe('Restore Failed');
    expect(alertOf(store).message).toMatch(
      /^The vault could not be stored, and nothing of it was kept: The change to vault "Personal" was not saved/,
    );
    expect(store.get().vaultList).toEqual([]);
    vi.restoreAllMocks();
    await nothingStored();
    expect(await database.listVaults()).toEqual([]);
  });

  it('takes the record back out of local storage when, without a database, the items do not fit', async () => {
    const big = new Uint8Array(1_600_000).fill(7); // over the mirror's limit once in Base64
    const record: VaultRecord = {
      name: 'Big',
      canary: await makeCanary(PASSCODE),
      biometricEnrollment: false,
      createdAt: '2026-11-30T08:00:00.000Z',
    };
    const file: VaultItem = {
      id: 'tavrin-big',
      vaultName: 'Big',
      name: 'big.bin',
      category: 'File',
      mimeType: 'application/octet-stream',
      size: big.byteLength,
      encryptedPayload: await sealPayload(big, PASSCODE),
      createdAt: '2026-12-01T10:00:00.000Z',
    };
    await database.saveVault(record);
    await database.replaceItems('Big', [file]);
    const { text } = await exported(openStore('Big'));

    freshProfile();
    removeDatabase();
    const store = createShellStore();
    await restore(store, text);
    expect(alertOf(store).message).toMatch(/^The vault could not be stored, and nothing of it/);
    expect(store.get().vaultList).toEqual([]);
    expect(mirrorText(VAULTS_INDEX_KEY)).toBe('[]');
    expect(mirrorText(itemsKey('Big'))).toBeNull();
    expect(await database.listVaults()).toEqual([]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPayload } from '../crypto/sealedPayload';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import { logged } from '../testing/activityLog';
import { cryptoHold, heldCalls, resetCryptoHold } from '../testing/cryptoHold';
import { openShell } from '../testing/shellKit';
import {
  fillKeyValueStore,
  freshProfile,
  refuseDatabaseWrites,
  reloadPage,
} from '../testing/storeKit';
import { listItems, readItem } from '../storage/vaultDatabase';
import {
  dropOnDropZone,
  importFiles,
  importFromCategoryPicker,
  importFromPicker,
  IMPORT_SIZE_LIMIT_BYTES,
  OVERLAP_LIMIT_BYTES,
  progressText,
} from './fileImport';
import { requestDeleteItem } from './itemDeletion';

// The real sealer runs; a test may hold a seal back until it lets it go, and sees every seal.
vi.mock('../crypto/sealedPayload', async (importOriginal) =>
  (await import('../testing/cryptoHold')).holdableCrypto(importOriginal),
);

const VAULT = 'Imports';
// every file costs a real key derivation, which a busy machine can slow well past the default
// test timeout; the limits below are generous on purpose

beforeEach(async () => {
  freshProfile();
  await reloadPage();
  resetCryptoHold();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function openStore(): ShellStore {
  return openShell(VAULT, 'correct horse');
}

function file(name: string, content: string | number = name, type = ''): File {
  const bytes = typeof content === 'number' ? new Uint8Array(content) : content;
  return new File([bytes], name, { type });
}

/** A file that says it holds `size` bytes, as one picked from the disk does before it is read. */
function sized(name: string, size: number) {
  const stub = file(name, 1);
  Object.defineProperty(stub, 'size', { value: size });
  const reads = {
    arrayBuffer: vi.spyOn(stub, 'arrayBuffer'),
    text: vi.spyOn(stub, 'text'),
    stream: vi.spyOn(stub, 'stream'),
    slice: vi.spyOn(stub, 'slice'),
  };
  return { file: stub, readCount: () => Object.values(reads).flatMap((r) => r.mock.calls).length };
}

/** A file whose contents cannot be read, as one removed from the disk after it was picked. */
function unreadable(name: string): File {
  const broken = file(name);
  broken.arrayBuffer = () => Promise.reject(new Error(`The file ${name} could not be read.`));
  return broken;
}

const names = (store: ShellStore) => store.get().itemList.map((item) => item.name);

describe('importFiles', { timeout: 30_000 }, () => {
  it('seals, stores and lists each file in order, with its activity line', async () => {
    const store = openStore();
    const before = Date.now();
    await importFiles(store, [
      file('empty.dat', 0),
      file('quarter.bin', 256),
      file('photo.png', 1536, 'image/png'),
    ]);

    expect(names(store)).toEqual(['empty.dat', 'quarter.bin', 'photo.png']);
    expect(logged(store).slice(0, 3)).toEqual([
      'Encrypted & stored [photo.png] (1.5 KB) as AES-256 block under [Image].',
      'Encrypted & stored [quarter.bin] (0.3 KB) as AES-256 block under [File].',
      'Encrypted & stored [empty.dat] (0.0 KB) as AES-256 block under [File].',
    ]);
    const stored = await listItems(VAULT);
    expect(new Set(stored.map((item) => item.id))).toEqual(
      new Set(store.get().itemList.map((item) => item.id)),
    );
    const photo = store.get().itemList[2];
    expect(photo).toMatchObject({
      vaultName: VAULT,
      category: 'Image',
      mimeType: 'image/png',
      size: 1536,
    });
    expect(photo.id).toMatch(/^tavrin-[0-9a-z]{1,9}$/);
    expect(photo.createdAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(photo.createdAt)).toBeGreaterThanOrEqual(before - 1);
    // the list holds what the cards show, never the sealed contents
    expect(photo).not.toHaveProperty('encryptedPayload');
    const { encryptedPayload } = await readItem(VAULT, photo.id);
    expect(await openPayload(encryptedPayload, 'correct horse', 'buffer')).toEqual(
      new Uint8Array(1536),
    );
    expect(store.get().importProgress).toEqual([]);
  });

  it('imports the same file twice as two items', async () => {
    const store = openStore();
    const same = file('twice.txt');
    await importFiles(store, [same]);
    await importFiles(store, [same]);
    const [first, second] = store.get().itemList;
    expect([first.name, second.name]).toEqual(['twice.txt', 'twice.txt']);
    expect(first.id).not.toBe(second.id);
  });

  it('reports which file of how many is being sealed, and nothing once done', async () => {
    const store = openStore();
    const seen: string[] = [];
    store.subscribe((state) => {
      for (const p of state.importProgress) {
        const text = `Sealing ${p.position} of ${p.total}: ${p.fileName}`;
        if (seen.at(-1) !== text) seen.push(text);
      }
    });
    await importFiles(store, [file('a.txt'), file('report.pdf'), file('c.txt')]);
    expect(seen).toEqual([
      'Sealing 1 of 3: a.txt',
      'Sealing 2 of 3: report.pdf',
      'Sealing 3 of 3: c.txt',
    ]);
    expect(store.get().importProgress).toEqual([]);
  });

  it('keeps the filter the batch began with', async () => {
    const store = openStore();
    store.update({ categoryFilter: 'Image' });
    const unsubscribe = store.subscribe((state) => {
      if (state.itemList.length === 1 && state.categoryFilter === 'Image')
        store.update({ categoryFilter: 'All' });
    });
    await importFiles(store, [file('one.pdf'), file('two.pdf')]);
    unsubscribe();
    expect(store.get().itemList.map((item) => item.category)).toEqual(['Image', 'Image']);
  });

  it('stores the first and third file when the second cannot be read, and shows one alert', async () => {
    const store = openStore();
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => undefined);
    const alerts: string[] = [];
    store.subscribe(({ dialogRequest }) => {
      const text = `${dialogRequest.title}: ${dialogRequest.message}`;
      if (dialogRequest.isOpen && alerts.at(-1) !== text) alerts.push(text);
    });

    await importFiles(store, [file('first.txt'), unreadable('second.txt'), file('third.txt')]);

    expect(names(store)).toEqual(['first.txt', 'third.txt']);
    expect((await listItems(VAULT)).map((item) => item.name).sort()).toEqual([
      'first.txt',
      'third.txt',
    ]);
    expect(alerts).toEqual(['Encryption Error: The file second.txt could not be read.']);
    expect(console).toHaveBeenCalledWith('File encryption failed', expect.any(Error));
    expect(logged(store).filter((line) => line.includes('second.txt'))).toEqual([]);
  });

  it('refuses a file over the size limit before reading any of it, names it and the limit, and goes on', async () => {
    const store = openStore();
    const alerts: string[] = [];
    store.subscribe(({ dialogRequest }) => {
      const text = `${dialogRequest.title}: ${dialogRequest.message}`;
      if (dialogRequest.isOpen && alerts.at(-1) !== text) alerts.push(text);
    });
    const gigabyte = sized('film \u202Evkm.exe', 1024 * 1024 * 1024);
    const justOver = sized('just over.bin', IMPORT_SIZE_LIMIT_BYTES + 1);
    const atLimit = sized('at limit.bin', IMPORT_SIZE_LIMIT_BYTES);

    await importFiles(store, [file('before.txt'), gigabyte.file, atLimit.file]);
    await importFiles(store, [justOver.file, file('after.txt')]);

    expect(gigabyte.readCount()).toBe(0);
    expect(justOver.readCount()).toBe(0);
    expect(atLimit.readCount()).toBeGreaterThan(0);
    expect(names(store)).toEqual(['before.txt', 'at limit.bin', 'after.txt']);
    expect(store.get().itemList[1].size).toBe(IMPORT_SIZE_LIMIT_BYTES);
    const why =
      'Each file is sealed and stored whole in memory, which takes about ten times its size while it is stored; a larger file could fail part-way or exhaust the memory.';
    expect(alerts).toEqual([
      `File Too Large: "film ⟨U+202E⟩vkm.exe" (1024.0 MB) was not imported: a file can be at most 256 MB. ${why}`,
      `File Too Large: "just over.bin" (256.1 MB) was not imported: a file can be at most 256 MB. ${why}`,
    ]);
    expect(cryptoHold.events.filter((event) => event === 'sealPayload begun')).toHaveLength(3);
    expect(logged(store).some((line) => line.includes('film') || line.includes('over'))).toBe(
      false,
    );
    expect(store.get().importProgress).toEqual([]);
  });

  it('writes out the invisible characters of a name in its progress, activity line and alert', async () => {
    const store = openStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const progress: string[] = [];
    store.subscribe((state) => progress.push(...state.importProgress.map(progressText)));
    await importFiles(store, [file('\u202Egnp.exe'), unreadable('\u202Efdp.exe')]);
    refuseDatabaseWrites();
    fillKeyValueStore();
    await importFiles(store, [file('שלום.txt')]);

    expect(names(store)).toEqual(['\u202Egnp.exe']);
    expect(progress).toContain('Sealing 1 of 2: ⟨U+202E⟩gnp.exe');
    expect(logged(store)).toContain(
      'Encrypted & stored [⟨U+202E⟩gnp.exe] (0.0 KB) as AES-256 block under [File].',
    );
    expect(store.get().dialogRequest.message).toMatch(
      /^"\u2068שלום\.txt\u2069" was not stored in the vault\. /,
    );
  });

  it('shows the last failure when several files fail, and the fallback text for a failure without one', async () => {
    const store = openStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const silent = file('silent.bin');
    silent.arrayBuffer = () => Promise.reject(new Error(''));
    await importFiles(store, [unreadable('loud.bin'), silent]);
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      title: 'Encryption Error',
      message: 'Cryptographic allocation failed for file block.',
    });
  });

  it('lists nothing and logs nothing for a file the store could not hold anywhere', async () => {
    const store = openStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    refuseDatabaseWrites();
    fillKeyValueStore();
    await importFiles(store, [file('lost.txt')]);
    expect(names(store)).toEqual([]);
    expect(logged(store).some((line) => line.includes('lost.txt'))).toBe(false);
    expect(store.get().dialogRequest).toMatchObject({ isOpen: true, title: 'Storage Error' });
    expect(store.get().dialogRequest.message).toMatch(
      /^"lost\.txt" was not stored in the vault\. /,
    );
  });
});

describe('import beside other work', { timeout: 30_000 }, () => {
  it('keeps every imported item when an item is deleted while a three-file import runs', async () => {
    const store = openStore();
    await importFiles(store, [file('old.txt')]);
    const old = store.get().itemList[0];

    const batch = importFiles(store, [file('a.txt'), file('b.txt'), file('c.txt')]);
    requestDeleteItem(store, old.id);
    store.get().dialogRequest.onConfirm();
    await batch;
    await vi.waitFor(() => expect(names(store)).toEqual(['a.txt', 'b.txt', 'c.txt']));
    expect((await listItems(VAULT)).map((item) => item.name).sort()).toEqual([
      'a.txt',
      'b.txt',
      'c.txt',
    ]);
  });

  it('stops before its next file when the vault is locked, and lists nothing after the lock', async () => {
    const store = openStore();
    const unsubscribe = store.subscribe((state) => {
      if (state.itemList.length === 1) lockVault(store);
    });
    cryptoHold.holding = true;
    const batch = importFiles(store, [file('a.txt'), file('b.txt'), file('c.txt')]);
    await heldCalls(1);
    cryptoHold.held[0]();
    // 'a' is stored and listed (the lock) while 'b' still seals
    await heldCalls(2);
    await vi.waitFor(() => expect(store.get().openVault).toBeNull());
    cryptoHold.held[1]();
    await batch;
    unsubscribe();
    expect(cryptoHold.events.filter((event) => event === 'sealPayload begun')).toHaveLength(2);
    expect(store.get().itemList).toEqual([]);
    expect((await listItems(VAULT)).map((item) => item.name)).toEqual(['a.txt']);
    expect(store.get().importProgress).toEqual([]);
  });

  it('keeps no key of the locked vault when a seal begun before the lock ends after it', async () => {
    const store = openStore();
    cryptoHold.holding = true;
    const batch = importFiles(store, [file('a.txt'), file('b.txt')]);
    await heldCalls(1);
    lockVault(store);
    cryptoHold.held[0]();
    await batch;

    expect(cryptoHold.events).toEqual(['sealPayload begun', 'sealPayload finished']);
    expect(await listItems(VAULT)).toEqual([]);
    expect(store.get().itemList).toEqual([]);
    expect(logged(store).some((line) => line.startsWith('Encrypted & stored'))).toBe(false);
    // opening what that seal made derives its key anew: the key was not cached after the lock
    cryptoHold.holding = false;
    const derive = vi.spyOn(globalThis.crypto.subtle, 'deriveKey');
    await openPayload(cryptoHold.sealed[0], 'correct horse');
    expect(derive).toHaveBeenCalledTimes(1);
  });

  it.each([
    { files: 'small', size: 1024, overlapped: true },
    {
      files: 'together over the overlap limit',
      size: OVERLAP_LIMIT_BYTES / 2 + 1,
      overlapped: false,
    },
  ])(
    'seals the next file while storing one when the two are $files',
    async ({ size, overlapped }) => {
      const store = openStore();
      const unsubscribe = store.subscribe((state) => {
        const listed = `listed ${state.itemList.length}`;
        if (state.itemList.length && !cryptoHold.events.includes(listed))
          cryptoHold.events.push(listed);
      });
      await importFiles(store, [file('a.bin', size), file('b.bin', size)]);
      unsubscribe();

      expect(names(store)).toEqual(['a.bin', 'b.bin']);
      const secondSeal = cryptoHold.events.lastIndexOf('sealPayload begun');
      const firstListed = cryptoHold.events.findIndex((event) => event.startsWith('listed'));
      expect(secondSeal < firstListed).toBe(overlapped);
      expect(cryptoHold.events.filter((event) => event === 'sealPayload begun')).toHaveLength(2);
    },
  );

  it('does nothing without an open vault', async () => {
    const store = createShellStore();
    await importFiles(store, [file('a.txt')]);
    expect(store.get().itemList).toEqual([]);
    expect(cryptoHold.events).toEqual([]);
  });
});

describe('pickers and drops', { timeout: 30_000 }, () => {
  function picker(files: File[]) {
    return { files, value: 'C:\\fakepath\\x' } as unknown as HTMLInputElement;
  }

  it('the category picker imports under the remembered category and clears its choice', async () => {
    const store = openStore();
    store.update({ pendingImportCategory: 'File' });
    const input = picker([file('pic.png', 10, 'image/png')]);
    await importFromCategoryPicker(store, input);
    expect(store.get().itemList.map(({ category, mimeType }) => ({ category, mimeType }))).toEqual([
      { category: 'File', mimeType: 'image/png' },
    ]);
    expect(input.value).toBe('');
  });

  it('the category picker does nothing while no category is remembered', async () => {
    const store = openStore();
    await importFromCategoryPicker(store, picker([file('pic.png')]));
    expect(store.get().itemList).toEqual([]);
  });

  it('the general picker imports without a category of its own', async () => {
    const store = openStore();
    store.update({ pendingImportCategory: 'File' });
    const input = picker([file('pic.png', 10, 'image/png')]);
    await importFromPicker(store, input);
    expect(store.get().itemList.map((item) => item.category)).toEqual(['Image']);
    expect(input.value).toBe('');
  });

  it.each([
    { what: 'files', files: [file('dropped.txt')], listed: ['dropped.txt'] },
    { what: 'no files', files: [], listed: [] },
  ])(
    'a drop carrying $what ends the drag look and imports what it carries',
    async ({ files, listed }) => {
      const store = openStore();
      store.update({ isDragOver: true });
      const preventDefault = vi.fn();
      await dropOnDropZone(store, {
        preventDefault,
        dataTransfer: { files } as unknown as DataTransfer,
      });
      expect(preventDefault).toHaveBeenCalled();
      expect(store.get().isDragOver).toBe(false);
      expect(names(store)).toEqual(listed);
    },
  );
});

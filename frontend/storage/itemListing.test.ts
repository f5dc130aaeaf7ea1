// The item list read without the sealed contents, the whole item read by id, and the upgrade of
// a database written before the listing index existed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openVaultDatabase } from './connection';
import { itemsKey } from './legacyMirror';
import {
  DATABASE_NAME,
  DATABASE_VERSION,
  ITEMS_STORE,
  LISTING_INDEX,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  listedOf,
  type VaultItem,
  type VaultRecord,
} from './records';
import { DamagedItemError, ItemNotFoundError } from './storeErrors';
import { addItem, addItems, deleteItem, listItems, listVaults, readItem } from './vaultDatabase';
import { item, payload, vault } from '../testing/fixtures';
import {
  databaseContents,
  freshProfile,
  reloadPage,
  removeDatabase,
  storedItems,
} from '../testing/storeKit';

beforeEach(() => {
  freshProfile();
});

afterEach(() => {
  vi.restoreAllMocks();
});

const MIB = 1024 * 1024;

/** An item whose sealed text is `length` characters long, as a large file's is. */
const large = (id: string, vaultName: string, length: number) =>
  item(id, vaultName, { size: length, encryptedPayload: payload('L'.repeat(length)) });

/**
 * Counts every request the engine answers with stored values (not keys alone), by the id of the
 * first record each one could hand over, while `during` runs.
 */
async function valuesReadDuring<T>(
  during: () => Promise<T>,
): Promise<{ result: T; reads: string[] }> {
  const reads: string[] = [];
  const valueReads = [
    [IDBObjectStore.prototype, ['get', 'getAll', 'openCursor']],
    [IDBIndex.prototype, ['get', 'getAll', 'openCursor']],
  ] as const;
  for (const [prototype, methods] of valueReads) {
    for (const method of methods) {
      const original = prototype[method] as (...args: unknown[]) => IDBRequest;
      vi.spyOn(prototype, method).mockImplementation(function (this: unknown, ...args: unknown[]) {
        reads.push(`${method}(${String(args[0])})`);
        return original.apply(this, args);
      });
    }
  }
  const result = await during();
  vi.restoreAllMocks();
  return { result, reads };
}

/** Puts records as they are, bypassing the store's checks, as another writer might have. */
async function putRaw(records: unknown[]): Promise<void> {
  const transaction = (await openVaultDatabase()).transaction(ITEMS_STORE, 'readwrite');
  for (const record of records) transaction.objectStore(ITEMS_STORE).put(record);
  await new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onabort = () => reject(transaction.error);
  });
}

describe('the item list', () => {
  it('reads no item value of a vault of large files, and lists each exactly without its contents', async () => {
    const files = [large('tavrin-b', 'V', 2 * MIB), large('tavrin-a', 'V', 3 * MIB)];
    await addItems('V', files);
    await addItem('Other', large('tavrin-c', 'Other', MIB));
    await reloadPage();

    const { result, reads } = await valuesReadDuring(() => listItems('V'));
    expect(reads).toEqual([]);
    expect(result).toEqual([listedOf(files[1]), listedOf(files[0])]);
    for (const listed of result) expect(listed).not.toHaveProperty('encryptedPayload');
  });

  // Each record breaks the listing index differently; the list is what it was when every record
  // was read whole: a record the index lacks is read alone, a damaged one is still left out.
  it.each<[string, 'listed' | 'skipped', Record<string, unknown>]>([
    ['a size that is no key (NaN)', 'listed', { size: Number.NaN }],
    ['no mime type', 'skipped', { mimeType: undefined }],
    ['no creation time', 'skipped', { createdAt: undefined }],
    ['a name that is a key but no text', 'skipped', { name: ['x'] }],
    ['a creation time that is a date', 'skipped', { createdAt: new Date(0) }],
  ])('a record with %s is %s as when records were read whole', async (_, outcome, change) => {
    const good = [item('tavrin-1', 'V'), item('tavrin-3', 'V')];
    const odd = { ...item('tavrin-2', 'V'), ...change };
    await addItems('V', good);
    await putRaw([odd]);
    await reloadPage();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    const { result, reads } = await valuesReadDuring(() => listItems('V'));
    const notInIndex = change.name === undefined && !(change.createdAt instanceof Date);
    // only a record the index lacks is read, and it alone
    expect(reads).toEqual(notInIndex ? ['get(tavrin-2)'] : []);
    if (outcome === 'listed') {
      expect(result).toEqual([listedOf(good[0]), listedOf(odd as VaultItem), listedOf(good[1])]);
      expect(warn).not.toHaveBeenCalled();
    } else {
      expect(result).toEqual(good.map(listedOf));
      expect(warn).toHaveBeenCalledTimes(1);
    }
  });

  it('lists from the mirror without contents when there is no database', async () => {
    removeDatabase();
    const kept = [item('tavrin-1', 'V'), item('tavrin-2', 'V')];
    localStorage.setItem(itemsKey('V'), JSON.stringify(kept));
    expect(await listItems('V')).toEqual(kept.map(listedOf));
    expect(await readItem('V', 'tavrin-2')).toEqual(kept[1]);
  });
});

describe('reading one item whole', () => {
  it('gives the stored record exactly, reading that record alone', async () => {
    const file = large('tavrin-f', 'V', MIB);
    await addItems('V', [file, large('tavrin-g', 'V', MIB)]);
    await reloadPage();
    const { result, reads } = await valuesReadDuring(() => readItem('V', 'tavrin-f'));
    expect(result).toEqual(file);
    expect(reads).toEqual(['get(tavrin-f)']);
  });

  it.each<[string, () => Promise<unknown>, new (...args: never[]) => Error]>([
    ['an id no item has', () => readItem('V', 'tavrin-none'), ItemNotFoundError],
    ["another vault's item", () => readItem('V', 'tavrin-o'), ItemNotFoundError],
    [
      'a deleted item',
      async () => {
        await deleteItem('V', 'tavrin-1');
        return readItem('V', 'tavrin-1');
      },
      ItemNotFoundError,
    ],
    ['a record without its contents', () => readItem('V', 'tavrin-bare'), DamagedItemError],
  ])('fails clearly for %s', async (_, read, kind) => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('Other', item('tavrin-o', 'Other'));
    await putRaw([{ ...item('tavrin-bare', 'V'), encryptedPayload: undefined }]);
    await expect(read()).rejects.toBeInstanceOf(kind);
  });
});

// ---- the upgrade ----------------------------------------------------------------------------

/** A database as the first version of the program made and wrote it: no listing index. */
function writeVersionOne(vaults: VaultRecord[], items: unknown[]): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      db.createObjectStore(VAULTS_STORE, { keyPath: 'name' });
      const store = db.createObjectStore(ITEMS_STORE, { keyPath: 'id' });
      store.createIndex(VAULT_NAME_INDEX, 'vaultName', { unique: false });
    };
    request.onsuccess = () => {
      const db = request.result;
      const transaction = db.transaction([VAULTS_STORE, ITEMS_STORE], 'readwrite');
      for (const record of vaults) transaction.objectStore(VAULTS_STORE).put(record);
      for (const record of items) transaction.objectStore(ITEMS_STORE).put(record);
      transaction.oncomplete = () => {
        db.close();
        resolve();
      };
      transaction.onabort = () => reject(transaction.error);
    };
    request.onerror = () => reject(request.error);
  });
}

/** The database as it is on disk now, opened at whatever version it has, then closed. */
function inspectDatabase(): Promise<{ version: number; indexes: string[]; items: unknown[] }> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME);
    request.onsuccess = () => {
      const db = request.result;
      const store = db.transaction(ITEMS_STORE, 'readonly').objectStore(ITEMS_STORE);
      const all = store.getAll();
      all.onsuccess = () => {
        resolve({ version: db.version, indexes: [...store.indexNames], items: all.result });
        db.close();
      };
      all.onerror = () => reject(all.error);
    };
    request.onerror = () => reject(request.error);
  });
}

describe('a version-1 database', () => {
  const vaults = [vault('V'), vault('W')];
  const items = [
    large('tavrin-1', 'V', MIB),
    item('tavrin-2', 'V', { name: 'Bank', category: 'Credential', mimeType: 'application/json' }),
    item('tavrin-3', 'W'),
    // written by the first version too: a size that is no key, so no listing entry
    item('tavrin-4', 'V', { size: Number.NaN }),
  ];

  it('is upgraded once, at the first open, keeping every vault and item exactly', async () => {
    await writeVersionOne(vaults, items);
    await reloadPage();

    expect(await listVaults()).toEqual(vaults);
    const db = await openVaultDatabase();
    expect(db.version).toBe(DATABASE_VERSION);
    expect((await databaseContents()).items).toEqual(items);
    expect(await listItems('V')).toEqual(
      [items[0], items[1], items[3]].map((entry) => listedOf(entry)),
    );
    expect(await storedItems('V')).toEqual([items[0], items[1], items[3]]);
    expect(await storedItems('W')).toEqual([items[2]]);
    // the listing of the upgraded vault reads only the record its index could not take
    const { reads } = await valuesReadDuring(() => listItems('V'));
    expect(reads).toEqual(['get(tavrin-4)']);
  });

  it('stays version 1 and whole when its upgrade is cut off, and is upgraded at the next open', async () => {
    await writeVersionOne(vaults, items);
    await reloadPage();
    // the upgrade ends midway, after the index was begun, as when the process is killed
    const createIndex = IDBObjectStore.prototype.createIndex;
    vi.spyOn(IDBObjectStore.prototype, 'createIndex').mockImplementation(function (
      this: IDBObjectStore,
      ...args: Parameters<IDBObjectStore['createIndex']>
    ) {
      const index = createIndex.apply(this, args);
      if (args[0] === LISTING_INDEX) this.transaction.abort();
      return index;
    });
    await expect(openVaultDatabase()).rejects.toBeDefined();
    vi.restoreAllMocks();

    const untouched = await inspectDatabase();
    expect(untouched.version).toBe(1);
    expect(untouched.indexes).toEqual([VAULT_NAME_INDEX]);
    expect(untouched.items).toEqual(items);

    await reloadPage();
    expect(await storedItems('V')).toEqual([items[0], items[1], items[3]]);
    const upgraded = await inspectDatabase();
    expect(upgraded.version).toBe(DATABASE_VERSION);
    expect(upgraded.indexes.sort()).toEqual([LISTING_INDEX, VAULT_NAME_INDEX].sort());
  });
});

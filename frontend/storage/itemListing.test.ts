// The item list read without the sealed contents, the whole item read by id, a rename and a
// deletion that read no contents, and the upgrade of databases written before the contents had a
// store of their own.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openVaultDatabase } from './connection';
import { MOVE_UNFINISHED, moveRemainingContents, putItemRecord } from './itemContents';
import { itemsKey } from './legacyMirror';
import {
  CONTENTS_STORE,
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
import {
  addItem,
  addItems,
  deleteItem,
  idsHeldElsewhere,
  listItems,
  listVaults,
  readItem,
  readItems,
  renameItem,
} from './vaultDatabase';
import { item, payload, vault } from '../testing/fixtures';
import {
  databaseContents,
  freshProfile,
  mirrorText,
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
 * Notes every request made of a store while `during` runs, as `store.method(first argument)`:
 * reads of values and keys and every write, through the store or one of its indexes.
 */
async function requestsDuring<T>(
  during: () => Promise<T>,
): Promise<{ result: T; requests: string[] }> {
  const requests: string[] = [];
  const methods = ['get', 'getAll', 'getAllKeys', 'getKey', 'openCursor', 'openKeyCursor', 'count'];
  const watched = [
    [IDBObjectStore.prototype, [...methods, 'put', 'add', 'delete', 'clear']],
    [IDBIndex.prototype, methods],
  ] as const;
  for (const [prototype, names] of watched) {
    for (const method of names) {
      const original = (prototype as unknown as Record<string, (...args: unknown[]) => unknown>)[
        method
      ];
      const spy = vi.spyOn(prototype as unknown as Record<string, () => unknown>, method);
      spy.mockImplementation(function (this: IDBObjectStore | IDBIndex, ...args: unknown[]) {
        const store = this instanceof IDBIndex ? this.objectStore.name : this.name;
        const first = method === 'put' ? (args[1] ?? (args[0] as { id?: unknown }).id) : args[0];
        requests.push(`${store}.${method}(${String(first)})`);
        return original.apply(this, args);
      });
    }
  }
  const result = await during();
  vi.restoreAllMocks();
  return { result, requests };
}

/** The requests made of items' contents (the open's look for contents left to move is none). */
const onContents = (requests: string[]) =>
  requests.filter(
    (request) =>
      request.startsWith(`${CONTENTS_STORE}.`) && !request.endsWith(`(${String(MOVE_UNFINISHED)})`),
  );

/** Puts records as they are, split as the store splits them, bypassing the store's checks. */
async function putRaw(records: ({ id: string } & Record<string, unknown>)[]): Promise<void> {
  const db = await openVaultDatabase();
  const transaction = db.transaction([ITEMS_STORE, CONTENTS_STORE], 'readwrite');
  for (const record of records) putItemRecord(transaction, record);
  await new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onabort = () => reject(transaction.error);
  });
}

/** Empties the contents store, as if every item's contents were gone. */
async function clearContents(): Promise<void> {
  const db = await openVaultDatabase();
  const transaction = db.transaction(CONTENTS_STORE, 'readwrite');
  transaction.objectStore(CONTENTS_STORE).clear();
  await new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onabort = () => reject(transaction.error);
  });
}

describe('the item list', () => {
  it('touches no contents in a vault of large files, and lists each exactly without them', async () => {
    const files = [large('tavrin-b', 'V', 2 * MIB), large('tavrin-a', 'V', 3 * MIB)];
    await addItems('V', files);
    await addItem('Other', large('tavrin-c', 'Other', MIB));
    await reloadPage();

    const { result, requests } = await requestsDuring(() => listItems('V'));
    expect(onContents(requests)).toEqual([]);
    expect(result).toEqual([listedOf(files[1]), listedOf(files[0])]);
    for (const listed of result) expect(listed).not.toHaveProperty('encryptedPayload');

    // the list owes nothing to the contents: with them gone it is the same
    await clearContents();
    await reloadPage();
    expect(await listItems('V')).toEqual(result);
  });

  // A record is listed when the list can show it; its contents are checked when it is opened.
  it.each<[string, 'listed' | 'skipped', Record<string, unknown>]>([
    ['a size that is no key (NaN)', 'listed', { size: Number.NaN }],
    ['no contents', 'listed', { encryptedPayload: undefined }],
    ['no mime type', 'skipped', { mimeType: undefined }],
    ['no creation time', 'skipped', { createdAt: undefined }],
    ['a name that is no text', 'skipped', { name: ['x'] }],
    ['a creation time that is a date', 'skipped', { createdAt: new Date(0) }],
  ])('a record with %s is %s', async (_, outcome, change) => {
    const good = [item('tavrin-1', 'V'), item('tavrin-3', 'V')];
    const odd = { ...item('tavrin-2', 'V'), ...change };
    await addItems('V', good);
    await putRaw([odd]);
    await reloadPage();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);

    const { result, requests } = await requestsDuring(() => listItems('V'));
    expect(onContents(requests)).toEqual([]);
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
  it('gives the stored record exactly, its members in their order, reading its contents alone', async () => {
    const file = large('tavrin-f', 'V', MIB);
    await addItems('V', [file, large('tavrin-g', 'V', MIB)]);
    await reloadPage();
    const { result, requests } = await requestsDuring(() => readItem('V', 'tavrin-f'));
    expect(result).toEqual(file);
    expect(Object.keys(result)).toEqual(Object.keys(file));
    expect(onContents(requests)).toEqual([`${CONTENTS_STORE}.get(tavrin-f)`]);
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
    [
      'a record whose contents are gone',
      async () => {
        await clearContents();
        return readItem('V', 'tavrin-1');
      },
      DamagedItemError,
    ],
  ])('fails clearly for %s', async (_, read, kind) => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('Other', item('tavrin-o', 'Other'));
    await putRaw([{ ...item('tavrin-bare', 'V'), encryptedPayload: undefined }]);
    await expect(read()).rejects.toBeInstanceOf(kind);
  });
});

describe('reading several items whole', () => {
  /** Each answer settled: the item, or the kind of error it failed with. */
  const settled = (answers: Promise<VaultItem>[]) =>
    Promise.all(
      answers.map((answer) =>
        answer.then(
          (whole) => whole,
          (failure: Error) => failure.constructor,
        ),
      ),
    );

  it("answers for each id as readItem does, in their order, from one transaction's reads", async () => {
    const file = large('tavrin-f', 'V', MIB);
    const note = item('tavrin-n', 'V');
    await addItems('V', [file, note]);
    await addItem('Other', item('tavrin-o', 'Other'));
    await putRaw([{ ...item('tavrin-bare', 'V'), encryptedPayload: undefined }]);
    await reloadPage();
    const ids = ['tavrin-n', 'tavrin-none', 'tavrin-o', 'tavrin-bare', 'tavrin-f'];
    const transaction = vi.spyOn(IDBDatabase.prototype, 'transaction');
    const { result, requests } = await requestsDuring(() => settled(readItems('V', ids)));
    expect(result).toEqual([note, ItemNotFoundError, ItemNotFoundError, DamagedItemError, file]);
    expect(Object.keys(result[4])).toEqual(Object.keys(file));
    // one transaction for all five; only the three not found whole are read again, by readItem
    const wholeReads = transaction.mock.calls.filter(
      ([stores]) => JSON.stringify(stores) === JSON.stringify([ITEMS_STORE, CONTENTS_STORE]),
    );
    expect(wholeReads).toHaveLength(1 + 3);
    expect(onContents(requests).slice(0, ids.length)).toEqual(
      ids.map((id) => `${CONTENTS_STORE}.get(${id})`),
    );
    expect(onContents(requests).slice(ids.length)).not.toContain(`${CONTENTS_STORE}.get(tavrin-f)`);
  });

  it('reads from the mirror as readItem does when there is no database', async () => {
    removeDatabase();
    const kept = [item('tavrin-1', 'V'), item('tavrin-2', 'V')];
    localStorage.setItem(itemsKey('V'), JSON.stringify(kept));
    expect(await settled(readItems('V', ['tavrin-2', 'tavrin-x', 'tavrin-1']))).toEqual([
      kept[1],
      ItemNotFoundError,
      kept[0],
    ]);
  });
});

describe('writes that leave the contents alone', () => {
  it.each<[string, () => Promise<unknown>, string[]]>([
    ['a rename', () => renameItem('V', 'tavrin-f', 'renamed.bin'), []],
    ['the ids held elsewhere', () => idsHeldElsewhere('V', ['tavrin-f', 'tavrin-o']), []],
    ['a deletion', () => deleteItem('V', 'tavrin-f'), [`${CONTENTS_STORE}.delete(tavrin-f)`]],
  ])('%s reads no contents', async (_, act, expected) => {
    await addItems('V', [large('tavrin-f', 'V', MIB)]);
    await addItem('Other', item('tavrin-o', 'Other'));
    await reloadPage();
    const { requests } = await requestsDuring(act);
    expect(onContents(requests)).toEqual(expected);
  });

  it('a rename keeps the contents and the other members, in the database and the mirror', async () => {
    const file = item('tavrin-f', 'V', { name: 'old.txt' });
    await addItems('V', [file, item('tavrin-g', 'V')]);
    await renameItem('V', 'tavrin-f', 'new.txt');
    const renamed = { ...file, name: 'new.txt' };
    expect(await readItem('V', 'tavrin-f')).toEqual(renamed);
    expect(JSON.parse(mirrorText(itemsKey('V'))!)[0]).toEqual(renamed);
    await reloadPage();
    expect((await listItems('V')).map((entry) => entry.name)).toEqual(['new.txt', 'tavrin-g.txt']);
  });

  it.each([
    ['an id no item has', 'tavrin-none', 'V'],
    ["another vault's item", 'tavrin-f', 'Other'],
  ])('a rename of %s fails and changes nothing', async (_, id, vaultName) => {
    const file = item('tavrin-f', 'V');
    await addItem('V', file);
    await expect(renameItem(vaultName, id, 'x')).rejects.toBeInstanceOf(ItemNotFoundError);
    expect((await databaseContents()).items).toEqual([file]);
  });

  it('a rename without a database renames the mirrored item', async () => {
    removeDatabase();
    const kept = [item('tavrin-1', 'V'), item('tavrin-2', 'V')];
    localStorage.setItem(itemsKey('V'), JSON.stringify(kept));
    await renameItem('V', 'tavrin-2', 'other.txt');
    expect(await readItem('V', 'tavrin-2')).toEqual({ ...kept[1], name: 'other.txt' });
  });
});

// ---- the upgrade ----------------------------------------------------------------------------

/**
 * A database as an earlier version of the program made and wrote it, every item's record whole:
 * version 1 with the index by vault name, version 2 with the listing index too.
 */
function writeOlderVersion(version: 1 | 2, vaults: VaultRecord[], items: unknown[]): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, version);
    request.onupgradeneeded = () => {
      const db = request.result;
      db.createObjectStore(VAULTS_STORE, { keyPath: 'name' });
      const store = db.createObjectStore(ITEMS_STORE, { keyPath: 'id' });
      store.createIndex(VAULT_NAME_INDEX, 'vaultName', { unique: false });
      if (version === 2) {
        const listing = ['vaultName', 'id', 'name', 'category', 'mimeType', 'size', 'createdAt'];
        store.createIndex(LISTING_INDEX, listing, { unique: false });
      }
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

interface OnDisk {
  version: number;
  stores: string[];
  indexes: string[];
  items: unknown[];
  contents: unknown[];
}

/** The database as it is on disk now, opened at whatever version it has, then closed. */
function inspectDatabase(): Promise<OnDisk> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME);
    request.onsuccess = () => {
      const db = request.result;
      const stores = [...db.objectStoreNames];
      const transaction = db.transaction(stores, 'readonly');
      const itemStore = transaction.objectStore(ITEMS_STORE);
      const all = itemStore.getAll();
      const contents = stores.includes(CONTENTS_STORE)
        ? transaction.objectStore(CONTENTS_STORE).getAll()
        : null;
      transaction.oncomplete = () => {
        resolve({
          version: db.version,
          stores,
          indexes: [...itemStore.indexNames],
          items: all.result,
          contents: contents?.result ?? [],
        });
        db.close();
      };
      transaction.onabort = () => reject(transaction.error);
    };
    request.onerror = () => reject(request.error);
  });
}

describe.each([1, 2] as const)('a version-%i database', (version) => {
  const vaults = [vault('V'), vault('W')];
  const items = [
    large('tavrin-1', 'V', MIB),
    item('tavrin-2', 'V', { name: 'Bank', category: 'Credential', mimeType: 'application/json' }),
    item('tavrin-3', 'W'),
    // a size that is no key, which version 2's listing index left out
    item('tavrin-4', 'V', { size: Number.NaN }),
    // the contents last, as a restore wrote them before the archive's order was kept
    { ...listedOf(item('tavrin-5', 'W')), encryptedPayload: payload('bGFzdA==') },
  ];

  it('is upgraded once, at the first open, keeping every vault and item exactly', async () => {
    await writeOlderVersion(version, vaults, items);
    await reloadPage();

    expect(await listVaults()).toEqual(vaults);
    expect((await databaseContents()).items).toEqual(items);
    const onDisk = await inspectDatabase();
    expect(onDisk.version).toBe(DATABASE_VERSION);
    expect(onDisk.indexes).toEqual([VAULT_NAME_INDEX]);
    // every listed record lost its contents to the contents store, and kept the rest
    expect(onDisk.contents).toEqual(items.map((entry) => entry.encryptedPayload));
    for (const [i, listed] of onDisk.items.entries()) {
      expect(listed).toEqual({ ...items[i], encryptedPayload: null });
    }
    const { result: listedV, requests } = await requestsDuring(() => listItems('V'));
    expect(listedV).toEqual([items[0], items[1], items[3]].map((entry) => listedOf(entry)));
    expect(onContents(requests)).toEqual([]);
    for (const entry of items) {
      const whole = await readItem(entry.vaultName, entry.id);
      expect(whole).toEqual(entry);
      expect(Object.keys(whole)).toEqual(Object.keys(entry));
    }
  });

  it('lands with the records moved so far when a move is refused, and the rest moves after the open', async () => {
    await writeOlderVersion(version, vaults, items);
    await reloadPage();
    // the third item's contents are refused once (as the origin's quota refuses a put), after a
    // copy of them was stored: its record must stay whole and win over that copy
    let refusals = 0;
    const put = IDBObjectStore.prototype.put;
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (
      this: IDBObjectStore,
      ...args: Parameters<IDBObjectStore['put']>
    ) {
      if (this.name !== CONTENTS_STORE || args[1] !== 'tavrin-3' || refusals > 0)
        return put.apply(this, args);
      refusals += 1;
      this.add(...args);
      return this.add(...args);
    });
    await openVaultDatabase();
    expect(refusals).toBe(1);
    expect((await databaseContents()).items).toEqual(items);
    expect(await storedItems('W')).toEqual([items[2], items[4]]);

    await vi.waitFor(async () => {
      const onDisk = await inspectDatabase();
      expect(onDisk.contents).toEqual(items.map((entry) => entry.encryptedPayload));
      expect(onDisk.items).toEqual(items.map((entry) => ({ ...entry, encryptedPayload: null })));
    });
    vi.restoreAllMocks();
    await reloadPage();
    for (const entry of items) expect(await readItem(entry.vaultName, entry.id)).toEqual(entry);
  });

  it('moves what is left after the open across transactions, each taking up where the last paused', async () => {
    await writeOlderVersion(version, vaults, items);
    await reloadPage();
    // every move of an item's contents is refused, in the upgrade and in the move after the open
    let refusing = true;
    const put = IDBObjectStore.prototype.put;
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (
      this: IDBObjectStore,
      ...args: Parameters<IDBObjectStore['put']>
    ) {
      if (this.name !== CONTENTS_STORE || typeof args[1] !== 'string' || !refusing)
        return put.apply(this, args);
      this.add(...args);
      return this.add(...args);
    });
    const db = await openVaultDatabase();
    expect((await inspectDatabase()).items).toEqual(items);
    refusing = false;

    // one record per transaction
    await moveRemainingContents(db, 1);
    const onDisk = await inspectDatabase();
    expect(onDisk.items).toEqual(items.map((entry) => ({ ...entry, encryptedPayload: null })));
    expect(onDisk.contents).toEqual(items.map((entry) => entry.encryptedPayload));
    expect((await databaseContents()).items).toEqual(items);
  });

  it('stays as it was when its upgrade is cut off halfway, and is upgraded at the next open', async () => {
    await writeOlderVersion(version, vaults, items);
    const before = await inspectDatabase();
    await reloadPage();
    // the upgrade ends after it moved the first item's contents, as when the process is killed
    const put = IDBObjectStore.prototype.put;
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (
      this: IDBObjectStore,
      ...args: Parameters<IDBObjectStore['put']>
    ) {
      const request = put.apply(this, args);
      if (this.name === CONTENTS_STORE) this.transaction.abort();
      return request;
    });
    await expect(openVaultDatabase()).rejects.toBeDefined();
    vi.restoreAllMocks();

    expect(await inspectDatabase()).toEqual(before);
    expect(before.version).toBe(version);
    expect(before.stores).toEqual([ITEMS_STORE, VAULTS_STORE]);
    expect(before.items).toEqual(items);

    await reloadPage();
    expect(await storedItems('V')).toEqual([items[0], items[1], items[3]]);
    expect(await storedItems('W')).toEqual([items[2], items[4]]);
    expect((await inspectDatabase()).version).toBe(DATABASE_VERSION);
  });
});

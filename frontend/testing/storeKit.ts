// Profiles and failure switches for the tests of the store and of what uses it.
import { IDBFactory } from 'fake-indexeddb';
import { vi } from 'vitest';
import { openVaultDatabase } from '../storage/connection';
import { joinItem } from '../storage/itemContents';
import {
  CONTENTS_STORE,
  ITEMS_STORE,
  VAULTS_STORE,
  type VaultItem,
  type VaultRecord,
} from '../storage/records';
import { listItems, readItem } from '../storage/vaultDatabase';

/** A new, empty profile: its own database and an empty key-value store, as at a first start. */
export function freshProfile(): void {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
}

// the database behind each factory a reload handed out
const databasesOf = new WeakMap<IDBFactory, IDBFactory>();

/**
 * The same profile seen by a new page load: a new factory object over the same databases, as a
 * reloaded page gets, so the store opens a new connection, migrates again and forgets what it
 * knew was stored.
 */
export async function reloadPage(): Promise<void> {
  const current = globalThis.indexedDB;
  const databases = databasesOf.get(current) ?? current;
  const reloaded: IDBFactory = {
    open: (name, version) => databases.open(name, version),
    deleteDatabase: (name) => databases.deleteDatabase(name),
    databases: () => databases.databases(),
    cmp: (first, second) => databases.cmp(first, second),
  };
  databasesOf.set(reloaded, databases);
  globalThis.indexedDB = reloaded;
}

/**
 * One machine's profile (its databases and key-value store) among several in one test: `as`
 * runs work with this profile as the page's, and keeps what the work left in it.
 */
export class MachineProfile {
  private readonly factory = new IDBFactory();
  private storage: [string, string][] = [];

  async as<T>(work: () => Promise<T>): Promise<T> {
    globalThis.indexedDB = this.factory;
    localStorage.clear();
    for (const [key, value] of this.storage) localStorage.setItem(key, value);
    try {
      return await work();
    } finally {
      this.storage = Object.entries({ ...localStorage });
    }
  }
}

/** A web view without an object database. */
export function removeDatabase(): void {
  (globalThis as { indexedDB?: IDBFactory }).indexedDB = undefined;
}

/**
 * What the database holds, read straight from its stores: each item whole, its listed record
 * joined with its contents.
 */
export async function databaseContents(): Promise<{ vaults: VaultRecord[]; items: VaultItem[] }> {
  const transaction = (await openVaultDatabase()).transaction(
    [VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE],
    'readonly',
  );
  const read = <T>(store: string, query?: 'keys') =>
    new Promise<T[]>((resolve, reject) => {
      const from = transaction.objectStore(store);
      const request = query === 'keys' ? from.getAllKeys() : from.getAll();
      request.onsuccess = () => resolve(request.result as T[]);
      request.onerror = () => reject(request.error);
    });
  const vaults = await read<VaultRecord>(VAULTS_STORE);
  const listed = await read<object>(ITEMS_STORE);
  const contentIds = await read<IDBValidKey>(CONTENTS_STORE, 'keys');
  const contents = await read<unknown>(CONTENTS_STORE);
  const byId = new Map(contentIds.map((id, i) => [id, contents[i]]));
  const items = listed.map(
    (record) => joinItem(record, byId.get((record as { id: string }).id)) as VaultItem,
  );
  return { vaults, items };
}

/** A vault's items whole, as the store gives them: listed, then each read by its id. */
export async function storedItems(vaultName: string): Promise<VaultItem[]> {
  const listed = await listItems(vaultName);
  const whole: VaultItem[] = [];
  for (const item of listed) whole.push(await readItem(vaultName, item.id));
  return whole;
}

export const mirrorText = (key: string) => localStorage.getItem(key);

/** Every read-write transaction is refused when it is started, as by a broken database. */
export function refuseDatabaseWrites(): void {
  const original = IDBDatabase.prototype.transaction;
  vi.spyOn(IDBDatabase.prototype, 'transaction').mockImplementation(function (
    this: IDBDatabase,
    ...args
  ) {
    if (args[1] === 'readwrite')
      throw new DOMException('The database refused the write.', 'UnknownError');
    return original.apply(this, args);
  });
}

/** Writes whose requests succeed but whose commit then fails, as when the disk fills at commit. */
export function failCommitsAfterRequests(): void {
  for (const method of ['put', 'delete'] as const) {
    const original = IDBObjectStore.prototype[method] as (...args: unknown[]) => IDBRequest;
    vi.spyOn(IDBObjectStore.prototype, method).mockImplementation(function (
      this: IDBObjectStore,
      ...args: unknown[]
    ) {
      const request = original.apply(this, args);
      request.addEventListener('success', () => {
        try {
          this.transaction.abort();
        } catch {
          // already aborted by an earlier request of the same transaction
        }
      });
      return request;
    });
  }
}

/**
 * A key-value store that refuses every write, as a full one does; reads and removals still work.
 * It stands in for the global (undone by vi.unstubAllGlobals): a spy on the DOM's Storage
 * prototype cannot be taken back reliably.
 */
export function fillKeyValueStore(): void {
  const real = localStorage;
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => real.getItem(key),
    removeItem: (key: string) => real.removeItem(key),
    setItem: () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    },
  });
}

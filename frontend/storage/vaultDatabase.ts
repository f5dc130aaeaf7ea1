// The vault store: every vault header and item, in IndexedDB, with each write repeated in the
// key-value mirror (legacyMirror.ts) and reads falling back to it when there is no database.
//
// Tests: a clean slate is `globalThis.indexedDB = new IDBFactory()` (from fake-indexeddb) and
// `localStorage.clear()`. The store notices the new factory and behaves as a fresh page load:
// it opens a new connection and runs the mirror migration again on its first open. To simulate a
// reload over the same data (same factory, same localStorage), `await resetVaultDatabaseForTests()`
// drops the connection and forgets the migration; `vi.resetModules()` and a new import do too.
// With `indexedDB` deleted or set to undefined, every operation works from the mirror alone.

import type { SealedPayload } from '../crypto/sealedPayload';
import {
  dropLaggingItemList,
  migrateLegacyMirror,
  migrationDone,
  mirrorAddedItem,
  mirrorDeletedItem,
  mirrorDeletedVault,
  mirrorReplacedItems,
  mirrorSavedVault,
  mirrorVaultList,
  mirroredVaultNames,
  readMirroredItems,
  readMirroredVaults,
  setMigrationDone,
} from './legacyMirror';

/** "Video" is never written here, but the file viewer honours it on stored items. */
export type ItemCategory = 'Credential' | 'Text' | 'File' | 'Image' | 'Video';

/** A vault's stored header; fields in the order they are written. */
export interface VaultRecord {
  name: string;
  canary: SealedPayload;
  biometricEnrollment: boolean;
  createdAt: string;
}

/** One stored item; fields in the order they are written. */
export interface VaultItem {
  id: string;
  vaultName: string;
  name: string;
  category: ItemCategory;
  mimeType: string;
  size: number;
  encryptedPayload: SealedPayload;
  createdAt: string;
}

export const DATABASE_NAME = 'TavrinKelmire_VaultDB';
export const DATABASE_VERSION = 1;
export const VAULTS_STORE = 'vaults';
export const ITEMS_STORE = 'vault_items';
export const VAULT_NAME_INDEX = 'vaultName';

export const NO_DATABASE_MESSAGE = 'IndexedDB not supported in this environment.';

/** insertNewVault refuses a name that a stored vault already has, ignoring case. */
export class VaultNameTakenError extends Error {
  constructor(readonly vaultName: string) {
    super(`A vault named "${vaultName}" is already stored.`);
    this.name = 'VaultNameTakenError';
  }
}

/** An item write that neither the database nor the mirror could hold: nothing was saved. */
export class ItemWriteLostError extends Error {
  constructor(
    readonly vaultName: string,
    cause: unknown,
  ) {
    super(
      `The change to vault "${vaultName}" was not saved: the vault database could not store it, ` +
        'and the backup copy in local storage could not take it either (it may be full or the data too large).',
      { cause },
    );
    this.name = 'ItemWriteLostError';
  }
}

// ---- connection ---------------------------------------------------------------------------

// One connection serves every operation; it is tied to the factory it came from, so a page
// (or a test) that swaps in another database starts over as after a reload.
let connection: { factory: IDBFactory; opening: Promise<IDBDatabase> } | null = null;

function forgetConnection(): void {
  const current = connection;
  connection = null;
  current?.opening.then((db) => db.close()).catch(() => undefined);
}

function openConnection(factory: IDBFactory): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory.open(DATABASE_NAME, DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(VAULTS_STORE))
        db.createObjectStore(VAULTS_STORE, { keyPath: 'name' });
      if (!db.objectStoreNames.contains(ITEMS_STORE)) {
        const items = db.createObjectStore(ITEMS_STORE, { keyPath: 'id' });
        items.createIndex(VAULT_NAME_INDEX, 'vaultName', { unique: false });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () =>
      reject(request.error ?? new Error(`The database ${DATABASE_NAME} could not be opened.`));
  });
}

/** An open connection to the vault database; the first in each page load runs the mirror migration. */
export function openVaultDatabase(): Promise<IDBDatabase> {
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!factory) return Promise.reject(new Error(NO_DATABASE_MESSAGE));
  if (connection && connection.factory !== factory) {
    forgetConnection();
    forgetWhatIsStored();
    setMigrationDone(false);
  }
  if (!connection) {
    const opening = openConnection(factory).then((db) => {
      db.onversionchange = () => {
        // another page wants to upgrade or delete the database: let it, and reopen next time
        db.close();
        if (connection?.opening === opening) connection = null;
      };
      db.onclose = () => {
        if (connection?.opening === opening) connection = null;
      };
      if (!migrationDone) {
        migrateLegacyMirror(db);
        forgetWhatIsStored();
        setMigrationDone(true);
      }
      return db;
    });
    connection = { factory, opening };
    // a failed open is not remembered, so the next operation tries again
    opening.catch(() => {
      if (connection?.opening === opening) connection = null;
    });
  }
  return connection.opening;
}

/** Drops the connection and forgets the migration and what was last stored, as a page reload would. */
export async function resetVaultDatabaseForTests(): Promise<void> {
  forgetConnection();
  forgetWhatIsStored();
  setMigrationDone(false);
}

// ---- transactions -------------------------------------------------------------------------

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function abortQuietly(transaction: IDBTransaction): void {
  try {
    transaction.abort();
  } catch {
    // already finished or aborted
  }
}

/** Runs a request handler so that a throw inside it aborts the transaction instead of escaping. */
function guarded(transaction: IDBTransaction, handler: () => void): () => void {
  return () => {
    try {
      handler();
    } catch {
      abortQuietly(transaction);
    }
  };
}

function readStore(db: IDBDatabase, storeName: string): IDBObjectStore {
  try {
    return db.transaction(storeName, 'readonly').objectStore(storeName);
  } catch (error) {
    // a connection the engine closed under us is dropped, so the next operation reopens
    if (error instanceof DOMException && error.name === 'InvalidStateError') forgetConnection();
    throw error;
  }
}

/** Where a write landed in the database: committed, failed after the open, or no database at all. */
type DatabaseOutcome = { state: 'stored' } | { state: 'failed' | 'unavailable'; error: unknown };

/**
 * Runs `work` in one read-write transaction and waits for the commit: a write counts as stored
 * only when its transaction completes, never merely when its requests succeed.
 */
async function writeTransaction(
  storeNames: string[],
  work: (transaction: IDBTransaction) => void,
): Promise<DatabaseOutcome> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch (error) {
    return { state: 'unavailable', error };
  }
  try {
    const transaction = db.transaction(storeNames, 'readwrite');
    const committed = new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onabort = () =>
        reject(transaction.error ?? new DOMException('The transaction was aborted.', 'AbortError'));
    });
    try {
      work(transaction);
    } catch (error) {
      committed.catch(() => undefined);
      abortQuietly(transaction);
      throw error;
    }
    await committed;
    return { state: 'stored' };
  } catch (error) {
    if (error instanceof DOMException && error.name === 'InvalidStateError') forgetConnection();
    return { state: 'failed', error };
  }
}

// ---- what this page knows is stored --------------------------------------------------------

// Saving a note rewrites the vault's whole item list. Rewriting every unchanged record, or even
// reading the vault's index, would make each save cost more the more the vault holds. So the
// store remembers what it last saw stored, by writing or reading it: which item objects hold
// which version of a record (a later write of the same id makes an older object stale), and
// which ids each vault holds, for vaults whose whole set of ids it knows. All writes of the
// profile go through this module, so that knowledge stays exact; anything uncertain (a failed
// write, the migration) is forgotten and read again from the database.
interface StoredCopy {
  version: number;
  record: unknown;
}

const storedCopies = new WeakMap<object, StoredCopy>();
let storedVersions = new Map<string, number>();
let nextVersion = 1;
let knownMembers = new Map<string, Set<string>>();

function forgetWhatIsStored(): void {
  storedVersions = new Map();
  knownMembers = new Map();
}

/** A copy that shares the (immutable) strings but not the objects, so later mutation shows. */
function copyOf(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map(copyOf);
  if (Object.getPrototypeOf(value) !== Object.prototype) return undefined;
  const copy: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(value)) copy[key] = copyOf(field);
  return copy;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aKeys = Object.keys(a);
  const bKeys = Object.keys(b);
  if (aKeys.length !== bKeys.length) return false;
  return aKeys.every(
    (key, i) =>
      key === bKeys[i] &&
      sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

function rememberStored(item: VaultItem, record: VaultItem): void {
  const version = nextVersion++;
  storedVersions.set(record.id, version);
  const copy = copyOf(record);
  if (copy !== undefined) storedCopies.set(item, { version, record: copy });
}

function isStoredUnchanged(item: VaultItem, record: VaultItem): boolean {
  const copy = storedCopies.get(item);
  return (
    copy !== undefined &&
    storedVersions.get(record.id) === copy.version &&
    sameValue(copy.record, record)
  );
}

function forgetStored(ids: Iterable<string>): void {
  for (const id of ids) storedVersions.delete(id);
}

/** The vault now holds these ids (all of them, or these as well); an id lives in one vault only. */
function noteMembers(
  vaultName: string,
  ids: Iterable<string>,
  extent: 'exactly' | 'as well',
): void {
  const moved = new Set(ids);
  for (const [name, members] of knownMembers) {
    if (name !== vaultName) for (const id of moved) members.delete(id);
  }
  if (extent === 'exactly') knownMembers.set(vaultName, moved);
  else for (const id of moved) knownMembers.get(vaultName)?.add(id);
}

function noteRemoved(ids: Iterable<string>): void {
  for (const members of knownMembers.values()) for (const id of ids) members.delete(id);
}

/** No item id can be empty, so looking it up is a request that finds nothing. */
const NO_ITEM_ID = '';

/**
 * Hands `then` the ids the vault holds, inside the transaction. The answer is taken when the
 * transaction runs, after every earlier write has committed and been noted, never when it is
 * created. The vault's index is read only when the page does not know the ids already.
 */
function withVaultMembers(
  transaction: IDBTransaction,
  vaultName: string,
  then: (held: Set<string>) => void,
): void {
  const store = transaction.objectStore(ITEMS_STORE);
  const readIndex = () => {
    const keys = store.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(vaultName));
    keys.onsuccess = guarded(transaction, () => then(new Set(keys.result as string[])));
  };
  if (!knownMembers.has(vaultName)) {
    readIndex();
    return;
  }
  const started = store.count(NO_ITEM_ID);
  started.onsuccess = guarded(transaction, () => {
    const known = knownMembers.get(vaultName);
    if (known) then(new Set(known));
    else readIndex();
  });
}

// A record the database would refuse must not reach the mirror alone and be reported as saved.
function requireVaultRecord(record: VaultRecord): void {
  if (record === null || typeof record !== 'object' || typeof record.name !== 'string') {
    throw new TypeError('A vault record needs a text name.');
  }
}

function requireItems(items: readonly VaultItem[]): void {
  if (!Array.isArray(items)) throw new TypeError('Items must be given as a list.');
  for (const item of items) {
    if (
      item === null ||
      typeof item !== 'object' ||
      typeof item.id !== 'string' ||
      item.id === ''
    ) {
      throw new TypeError('Every item needs a non-empty text id.');
    }
  }
}

function storedRecord(vaultName: string, item: VaultItem): VaultItem {
  return { ...item, vaultName };
}

// ---- vaults -------------------------------------------------------------------------------

/** Every vault, in code-unit order of name; from the mirror when there is no database. */
export async function listVaults(): Promise<VaultRecord[]> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch {
    return readMirroredVaults();
  }
  const records = await requestResult(
    readStore(db, VAULTS_STORE).getAll() as IDBRequest<VaultRecord[]>,
  );
  mirrorVaultList(records);
  return records;
}

/**
 * Stores a vault header, replacing one of the same name. A database failure is not reported as
 * long as the mirror took the record; a mirror failure (invalid JSON, a full store) is.
 */
export async function saveVault(record: VaultRecord): Promise<void> {
  requireVaultRecord(record);
  await writeTransaction([VAULTS_STORE], (transaction) => {
    transaction.objectStore(VAULTS_STORE).put(record);
  });
  mirrorSavedVault(record);
}

const foldCase = (name: string) => name.toLowerCase();

/**
 * Stores a new vault only when no stored vault has its name in any letter case, so creating a
 * vault can never overwrite another's canary and orphan its items. The check and the write are
 * one transaction. Without a database the mirror's list is what is checked.
 */
export async function insertNewVault(record: VaultRecord): Promise<void> {
  requireVaultRecord(record);
  const wanted = foldCase(record.name);
  let taken = false;
  const outcome = await writeTransaction([VAULTS_STORE], (transaction) => {
    const vaults = transaction.objectStore(VAULTS_STORE);
    const names = vaults.getAllKeys();
    names.onsuccess = guarded(transaction, () => {
      taken = (names.result as string[]).some((name) => foldCase(name) === wanted);
      if (taken) transaction.abort();
      else vaults.put(record);
    });
  });
  if (taken) throw new VaultNameTakenError(record.name);
  if (
    outcome.state !== 'stored' &&
    mirroredVaultNames().some((name) => typeof name === 'string' && foldCase(name) === wanted)
  ) {
    throw new VaultNameTakenError(record.name);
  }
  mirrorSavedVault(record);
}

/** Removes a vault and all of its items, together, then from the mirror. Mirror failures are reported. */
export async function deleteVault(name: string): Promise<void> {
  const removedIds: string[] = [];
  const outcome = await writeTransaction([VAULTS_STORE, ITEMS_STORE], (transaction) => {
    transaction.objectStore(VAULTS_STORE).delete(name);
    const items = transaction.objectStore(ITEMS_STORE);
    const ids = items.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(name));
    ids.onsuccess = guarded(transaction, () => {
      for (const id of ids.result as string[]) {
        items.delete(id);
        removedIds.push(id);
      }
    });
  });
  forgetStored(removedIds);
  if (outcome.state === 'stored') noteMembers(name, [], 'exactly');
  else knownMembers.delete(name);
  mirrorDeletedVault(name);
}

// ---- items --------------------------------------------------------------------------------

/**
 * A vault's items in code-unit order of id. The mirror answers when there is no database, and
 * when the database holds no item of the vault (data that has not reached it yet).
 */
export async function listItems(vaultName: string): Promise<VaultItem[]> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch {
    return readMirroredItems(vaultName, 'fail');
  }
  const index = readStore(db, ITEMS_STORE).index(VAULT_NAME_INDEX);
  const items = await requestResult(
    index.getAll(IDBKeyRange.only(vaultName)) as IDBRequest<VaultItem[]>,
  );
  noteMembers(
    vaultName,
    items.map((item) => item.id),
    'exactly',
  );
  if (items.length === 0) return readMirroredItems(vaultName, 'empty');
  for (const item of items) rememberStored(item, item);
  return items;
}

/**
 * Settles an item write after both copies were tried: a write the database holds is done even
 * when the mirror skipped it (whose stale list is then dropped); one that landed nowhere fails.
 */
function settleItemWrite(vaultName: string, outcome: DatabaseOutcome, mirrorHolds: boolean): void {
  if (outcome.state === 'stored') {
    if (!mirrorHolds) dropLaggingItemList(vaultName);
    return;
  }
  if (!mirrorHolds) throw new ItemWriteLostError(vaultName, outcome.error);
}

/** Stores one item under the named vault (whatever its own vaultName says), replacing one of the same id. */
export async function addItem(vaultName: string, item: VaultItem): Promise<void> {
  requireItems([item]);
  const record = storedRecord(vaultName, item);
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    transaction.objectStore(ITEMS_STORE).put(record);
  });
  if (outcome.state === 'stored') {
    rememberStored(item, record);
    noteMembers(vaultName, [record.id], 'as well');
  } else {
    forgetStored([record.id]);
    knownMembers.delete(vaultName);
  }
  settleItemWrite(vaultName, outcome, mirrorAddedItem(vaultName, record));
}

/**
 * Makes the vault hold exactly the given items, atomically. Records that this page knows are
 * stored unchanged are not rewritten; the outcome is the same as rewriting them.
 */
export async function replaceItems(vaultName: string, items: VaultItem[]): Promise<void> {
  requireItems(items);
  const records = items.map((item) => storedRecord(vaultName, item));
  const idCounts = new Map<string, number>();
  for (const record of records) idCounts.set(record.id, (idCounts.get(record.id) ?? 0) + 1);

  const written: number[] = [];
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    const store = transaction.objectStore(ITEMS_STORE);
    withVaultMembers(transaction, vaultName, (held) => {
      for (const id of held) if (!idCounts.has(id)) store.delete(id);
      records.forEach((record, i) => {
        // an id listed twice is written every time, so the last one wins as in a plain rewrite
        const skip =
          held.has(record.id) &&
          idCounts.get(record.id) === 1 &&
          isStoredUnchanged(items[i], record);
        if (skip) return;
        store.put(record);
        written.push(i);
      });
    });
  });
  if (outcome.state === 'stored') {
    for (const i of written) rememberStored(items[i], records[i]);
    noteMembers(vaultName, idCounts.keys(), 'exactly');
  } else {
    forgetStored(idCounts.keys());
    knownMembers.delete(vaultName);
  }
  settleItemWrite(vaultName, outcome, mirrorReplacedItems(vaultName, items));
}

/** Removes one item by id (the vault name plays no part in the database). An unknown id is no error. */
export async function deleteItem(vaultName: string, id: string): Promise<void> {
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    transaction.objectStore(ITEMS_STORE).delete(id);
  });
  forgetStored([id]);
  if (outcome.state === 'stored') noteRemoved([id]);
  else knownMembers.delete(vaultName);
  const mirror = mirrorDeletedItem(vaultName, id);
  // with no database the mirror is the only copy, so a vault without a mirrored list lacks the item
  const mirrorHolds =
    mirror === 'removed' || (mirror === 'absent' && outcome.state === 'unavailable');
  settleItemWrite(vaultName, outcome, mirrorHolds);
}

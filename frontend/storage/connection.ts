// The connection to the vault database, and the transactions every operation runs in.
//
// The store follows `globalThis.indexedDB`: another factory object stands for another page load,
// so the connection is dropped, the memory of what is stored forgotten and the mirror migrated
// again at the next open. With no factory at all every operation works from the mirror alone.

import { abortQuietly, guarded } from './guarded';
import { moveContentsApart, moveRemainingContents } from './itemContents';
import { migrateLegacyMirror } from './legacyMirror';
import {
  CONTENTS_STORE,
  DATABASE_NAME,
  DATABASE_VERSION,
  ITEMS_STORE,
  LISTING_INDEX,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
} from './records';
import { forgetWhatIsStored } from './skippableWrites';

const NO_DATABASE_MESSAGE = 'IndexedDB not supported in this environment.';

// One connection serves every operation; it is tied to the factory it came from, so a page
// (or a test) that swaps in another database starts over as after a reload.
let connection: { factory: IDBFactory; opening: Promise<IDBDatabase> } | null = null;

// The migration runs at the first successful open of each page load: it is done for the factory
// it ran against, and not yet for any other.
let migratedFactory: IDBFactory | null = null;

// Set when the database could not be opened because a newer version of the program upgraded it:
// the store then works from the mirror, and leaves that database as it is.
let newerDatabaseFound = false;

/** Whether the profile's database is of a version this program cannot open (a newer one's). */
export function databaseIsNewer(): boolean {
  return newerDatabaseFound;
}

function currentFactory(): IDBFactory | undefined {
  return (globalThis as { indexedDB?: IDBFactory }).indexedDB;
}

/** Whether this page load has copied the mirror into its database. */
export function migrationHasRun(): boolean {
  return migratedFactory !== null && migratedFactory === currentFactory();
}

function forgetConnection(): void {
  const current = connection;
  connection = null;
  current?.opening.then((db) => db.close()).catch(() => undefined);
}

/** The connection, and whether this open created the database (it held nothing before). */
function openConnection(factory: IDBFactory): Promise<{ db: IDBDatabase; created: boolean }> {
  return new Promise((resolve, reject) => {
    const request = factory.open(DATABASE_NAME, DATABASE_VERSION);
    let created = false;
    // Every step runs in the versionchange transaction, which commits whole or not at all: a
    // database killed or failing halfway through its upgrade stays at its version, its records
    // as they were, and is upgraded again at the next open.
    request.onupgradeneeded = (event) => {
      created = event.oldVersion === 0;
      const db = request.result;
      const transaction = request.transaction!;
      if (!db.objectStoreNames.contains(VAULTS_STORE))
        db.createObjectStore(VAULTS_STORE, { keyPath: 'name' });
      const items = db.objectStoreNames.contains(ITEMS_STORE)
        ? transaction.objectStore(ITEMS_STORE)
        : db.createObjectStore(ITEMS_STORE, { keyPath: 'id' });
      if (!items.indexNames.contains(VAULT_NAME_INDEX))
        items.createIndex(VAULT_NAME_INDEX, 'vaultName', { unique: false });
      // the listed records are small now: the vault's index reads them faster than any key cursor
      if (items.indexNames.contains(LISTING_INDEX)) items.deleteIndex(LISTING_INDEX);
      if (!db.objectStoreNames.contains(CONTENTS_STORE)) {
        db.createObjectStore(CONTENTS_STORE);
        // records an earlier version wrote carry their contents
        if (!created) moveContentsApart(transaction);
      }
    };
    request.onsuccess = () => {
      newerDatabaseFound = false;
      resolve({ db: request.result, created });
    };
    request.onerror = () => {
      newerDatabaseFound = request.error?.name === 'VersionError';
      reject(request.error ?? new Error(`The database ${DATABASE_NAME} could not be opened.`));
    };
  });
}

/** An open connection to the vault database; the first in each page load runs the mirror migration. */
export function openVaultDatabase(): Promise<IDBDatabase> {
  const factory = currentFactory();
  if (!factory) return Promise.reject(new Error(NO_DATABASE_MESSAGE));
  if (connection && connection.factory !== factory) {
    forgetConnection();
    forgetWhatIsStored();
  }
  if (!connection) {
    const opening = openConnection(factory).then(({ db, created }) => {
      db.onversionchange = () => {
        // another page wants to upgrade or delete the database: let it, and reopen next time
        db.close();
        if (connection?.opening === opening) connection = null;
      };
      db.onclose = () => {
        if (connection?.opening === opening) connection = null;
      };
      if (migratedFactory !== factory) {
        migrateLegacyMirror(db, created);
        forgetWhatIsStored();
        migratedFactory = factory;
        // what an upgrade could not move in its own transaction moves now, in the background
        moveRemainingContents(db).catch((error: unknown) =>
          console.warn("The items' contents could not be moved yet:", error),
        );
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

// ---- transactions -------------------------------------------------------------------------

export { guarded };

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// What a put in turn keeps in flight at most (one put always goes, however large)
const PUTS_IN_FLIGHT = 4;
const BYTES_IN_FLIGHT = 16 * 1024 * 1024;

/**
 * Puts the records a few at a time within the transaction, each next one once an earlier one is
 * done. The engine keeps a copy of each value until its put is done, so a large vault put all at
 * once would be held in memory twice over until the commit. `sizeOf` guesses a record's bytes;
 * `put` makes a record's requests and answers its last one.
 */
export function putInTurn<T>(
  transaction: IDBTransaction,
  records: readonly T[],
  sizeOf: (record: T) => number,
  put: (record: T) => IDBRequest,
): void {
  let next = 0;
  let puts = 0;
  let bytes = 0;
  const putMore = guarded(transaction, () => {
    while (
      next < records.length &&
      (puts === 0 || (puts < PUTS_IN_FLIGHT && bytes < BYTES_IN_FLIGHT))
    ) {
      const record = records[next++];
      const size = sizeOf(record);
      puts += 1;
      bytes += size;
      put(record).onsuccess = guarded(transaction, () => {
        puts -= 1;
        bytes -= size;
        putMore();
      });
    }
  });
  putMore();
}

export function readStore(db: IDBDatabase, storeName: string): IDBObjectStore {
  return readTransaction(db, [storeName]).objectStore(storeName);
}

export function readTransaction(db: IDBDatabase, storeNames: string[]): IDBTransaction {
  try {
    return db.transaction(storeNames, 'readonly');
  } catch (error) {
    // a connection the engine closed under us is dropped, so the next operation reopens
    if (error instanceof DOMException && error.name === 'InvalidStateError') forgetConnection();
    throw error;
  }
}

/** Where a write landed in the database: committed, failed after the open, or no database at all. */
export type DatabaseOutcome =
  { state: 'stored' } | { state: 'failed' | 'unavailable'; error: unknown };

/**
 * Runs `work` in one read-write transaction and waits for the commit: a write counts as stored
 * only when its transaction completes, never merely when its requests succeed.
 */
export async function writeTransaction(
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

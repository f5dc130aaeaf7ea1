// What this machine keeps of each vault's sync, in a database of its own beside the vault
// database: the folder, the state of the last round, and the items saved since. The vault
// database's records and versions stay as they are; a backup or an export carries none of it.
//
// A save marks its item here before it writes the item (`markPending`), so a kill at any instant
// after the save leaves the mark and the next round writes the item to the folder; a kill between
// the mark and the save leaves a mark over the item as it was, which the round writes once more,
// harmlessly. Each mark carries a number, so a round clears only the marks it has written and a
// save made while it ran stays marked.

import type { SyncState } from './folderSync';

export const SYNC_DATABASE_NAME = 'TavrinKelmire_SyncDB';
export const SYNC_DATABASE_VERSION = 1;
const FOLDERS_STORE = 'vault_sync';
const PENDING_STORE = 'sync_pending';

/** The folder a vault syncs with, as the host named it to the page. */
export interface SyncFolderChoice {
  /** The host's id for the folder; the page never holds its path. */
  readonly id: string;
  /** The folder's name for display. */
  readonly shown: string;
}

export interface VaultSync {
  readonly folder: SyncFolderChoice;
  readonly state: SyncState;
  /** When this machine last wrote to the folder and last took in another's changes (ms). */
  readonly lastWrite?: number;
  readonly lastTakeIn?: number;
  /** Names this machine's user gave the other machines, by machine id. */
  readonly machineNames?: Readonly<Record<string, string>>;
}

/** A vault's sync as read: the marks stand for the pending items the round will write. */
export interface ReadSync extends VaultSync {
  readonly marks: ReadonlyMap<string, number>;
}

interface FolderRecord extends VaultSync {
  readonly vaultName: string;
}

interface PendingRecord {
  readonly vaultName: string;
  readonly id: string;
  readonly mark: number;
}

let opening: Promise<IDBDatabase> | null = null;
let openedFrom: IDBFactory | null = null;

function database(): Promise<IDBDatabase> {
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!factory) return Promise.reject(new Error('IndexedDB not supported in this environment.'));
  if (opening && openedFrom === factory) return opening;
  openedFrom = factory;
  opening = new Promise((resolve, reject) => {
    const request = factory.open(SYNC_DATABASE_NAME, SYNC_DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      db.createObjectStore(FOLDERS_STORE, { keyPath: 'vaultName' });
      db.createObjectStore(PENDING_STORE, { keyPath: ['vaultName', 'id'] });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('The sync database is held by another window.'));
  });
  opening.catch(() => {
    opening = null;
  });
  return opening;
}

/** Runs `work` in one transaction over both stores; resolves once it has committed. */
async function transaction<T>(
  mode: IDBTransactionMode,
  work: (folders: IDBObjectStore, pending: IDBObjectStore, done: (value: T) => void) => void,
): Promise<T> {
  const db = await database();
  return new Promise<T>((resolve, reject) => {
    const tx = db.transaction([FOLDERS_STORE, PENDING_STORE], mode);
    let result: T;
    work(tx.objectStore(FOLDERS_STORE), tx.objectStore(PENDING_STORE), (value) => (result = value));
    tx.oncomplete = () => resolve(result);
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('The sync database refused the write.'));
  });
}

const vaultRange = (vaultName: string) => IDBKeyRange.bound([vaultName], [vaultName, []]);

let lastMark = 0;

/** Marks items of `vaultName` as saved or deleted here since its last round, if it syncs. */
export function markPending(vaultName: string, ids: readonly string[]): Promise<void> {
  return transaction<void>('readwrite', (folders, pending) => {
    const syncs = folders.getKey(vaultName);
    syncs.onsuccess = () => {
      if (syncs.result === undefined) return;
      for (const id of ids) {
        lastMark = Math.max(lastMark + 1, Date.now());
        pending.put({ vaultName, id, mark: lastMark } satisfies PendingRecord);
      }
    };
  });
}

/** The marks of a vault's items saved or deleted since its last round, by item id. */
export function readMarks(vaultName: string): Promise<Map<string, number>> {
  return transaction<Map<string, number>>('readonly', (_folders, pending, done) => {
    const marks = pending.getAll(vaultRange(vaultName));
    marks.onsuccess = () =>
      done(new Map((marks.result as PendingRecord[]).map((mark) => [mark.id, mark.mark])));
  });
}

export function readSync(vaultName: string): Promise<ReadSync | undefined> {
  return transaction<ReadSync | undefined>('readonly', (folders, pending, done) => {
    const record = folders.get(vaultName);
    const marks = pending.getAll(vaultRange(vaultName));
    marks.onsuccess = () => {
      const found = record.result as FolderRecord | undefined;
      if (!found) return done(undefined);
      const byId = new Map((marks.result as PendingRecord[]).map((mark) => [mark.id, mark.mark]));
      const { folder, state, lastWrite, lastTakeIn, machineNames } = found;
      done({
        folder,
        state: { ...state, pending: [...new Set([...state.pending, ...byId.keys()])] },
        lastWrite,
        lastTakeIn,
        machineNames,
        marks: byId,
      });
    };
  });
}

/**
 * Keeps a vault's sync after a round, clearing the marks the round wrote (`written`, as
 * `readSync` gave them) unless a later save marked the item again. The first call starts the
 * vault's sync with `folder`.
 */
export function saveSync(
  vaultName: string,
  sync: VaultSync,
  written: ReadonlyMap<string, number> = new Map(),
): Promise<void> {
  return transaction<void>('readwrite', (folders, pending) => {
    folders.put({ vaultName, ...sync } satisfies FolderRecord);
    for (const [id, mark] of written) {
      const current = pending.get([vaultName, id]);
      current.onsuccess = () => {
        if ((current.result as PendingRecord | undefined)?.mark === mark) {
          pending.delete([vaultName, id]);
        }
      };
    }
  });
}

/** Stops a vault's sync here: its folder, state and marks are forgotten. */
export function forgetSync(vaultName: string): Promise<void> {
  return transaction<void>('readwrite', (folders, pending) => {
    folders.delete(vaultName);
    pending.delete(vaultRange(vaultName));
  });
}

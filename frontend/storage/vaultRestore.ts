// Restoring a whole vault from a sealed backup: its record and every item, stored so that the
// vault is listed only once all of it is there.

import {
  dropLaggingItemList,
  mirrorDeletedVault,
  mirrorReplacedItems,
  mirrorSavedVault,
  mirroredVaultNames,
  readMirroredItems,
} from './legacyMirror';
import { guarded, putInTurn, writeTransaction } from './connection';
import { deleteItemRecord, putItemRecord } from './itemContents';
import {
  CONTENTS_STORE,
  ITEMS_STORE,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  type VaultItem,
  type VaultRecord,
} from './records';
import {
  ItemIdsTakenError,
  ItemWriteLostError,
  VaultNameTakenError,
  VaultWriteLostError,
} from './storeErrors';
import { forgetMembers, forgetStored, noteMembers, rememberStored } from './skippableWrites';
import {
  deleteItemsFiledUnder,
  nameIsTaken,
  payloadLength,
  requireItems,
  requireVaultRecord,
  settleVaultWrite,
  storedRecord,
  whenNameIsFree,
} from './vaultWrites';

function mirroredItemIds(): Set<string> {
  const held = new Set<string>();
  for (const name of mirroredVaultNames()) {
    for (const item of readMirroredItems(name, 'empty')) held.add(item.id);
  }
  return held;
}

// What one write of a restore puts at most (one item goes, however large): the engine holds a
// transaction's writes in memory until it commits, so a large vault goes in several writes.
const RESTORE_BYTES_PER_WRITE = 16 * 1024 * 1024;

/** The items in turn, cut into parts of about `most` bytes; always one part at least. */
function inParts(records: readonly VaultItem[], most: number): VaultItem[][] {
  const parts: VaultItem[][] = [[]];
  let bytes = 0;
  for (const record of records) {
    const size = payloadLength(record);
    if (parts[parts.length - 1].length > 0 && bytes + size > most) {
      parts.push([]);
      bytes = 0;
    }
    parts[parts.length - 1].push(record);
    bytes += size;
  }
  return parts;
}

/** Puts a part's items, each with its contents, a few at a time (see putInTurn). */
function putParts(transaction: IDBTransaction, part: readonly VaultItem[]): void {
  putInTurn(transaction, part, payloadLength, (item) => putItemRecord(transaction, item));
}

/**
 * Deletes the items of vaults stored nowhere (neither in the database nor the mirror): what a
 * restore cut off before its last write left. They could never be listed, but their ids would
 * stay taken, and a vault created later under their name would take them in.
 */
function sweepStrandedItems(
  transaction: IDBTransaction,
  storedNames: ReadonlySet<string>,
  then: (removed: string[]) => void,
): void {
  const store = transaction.objectStore(ITEMS_STORE);
  const removed: string[] = [];
  const stranded: string[] = [];
  // one step for each name the items are filed under, however many items it has: the cursor
  // goes on to the least name after each (WebKitGTK cannot open a 'nextunique' cursor on an
  // empty index)
  const names = store.index(VAULT_NAME_INDEX).openKeyCursor();
  const removeNext = guarded(transaction, () => {
    const name = stranded.pop();
    if (name === undefined) return then(removed);
    deleteItemsFiledUnder(transaction, name, removed, removeNext);
  });
  names.onsuccess = guarded(transaction, () => {
    const cursor = names.result;
    if (!cursor) return removeNext();
    const name = cursor.key;
    if (typeof name !== 'string') return cursor.continue();
    if (!storedNames.has(name)) stranded.push(name);
    cursor.continue(`${name}\u0000`);
  });
}

/** Takes back what the first writes of a restore stored, when a later one failed. */
async function removeRestoredItems(name: string, ids: readonly string[]): Promise<void> {
  const outcome = await writeTransaction([ITEMS_STORE, CONTENTS_STORE], (transaction) => {
    for (const id of ids) deleteItemRecord(transaction, id);
  });
  forgetStored([...ids]);
  forgetMembers(name);
  // what stays is stranded (no record lists it) and goes at the next restore
  if (outcome.state !== 'stored') {
    console.warn(`The unfinished restore of "${name}" could not be removed yet:`, outcome);
  }
}

/**
 * The restore's writes after its first: one part each, the record with the last (its name checked
 * again there). A failure takes back every part stored before it.
 */
async function storeLaterParts(record: VaultRecord, parts: readonly VaultItem[][]): Promise<void> {
  const name = record.name;
  const stored: string[] = parts[0].map((entry) => entry.id);
  for (let at = 1; at < parts.length; at++) {
    const last = at === parts.length - 1;
    let nameCheck = { taken: false };
    const outcome = await writeTransaction(
      last ? [VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE] : [ITEMS_STORE, CONTENTS_STORE],
      (transaction) => {
        if (!last) return putParts(transaction, parts[at]);
        nameCheck = whenNameIsFree(transaction, name, () => {
          transaction.objectStore(VAULTS_STORE).put(record);
          putParts(transaction, parts[at]);
        });
      },
    );
    if (outcome.state !== 'stored') {
      await removeRestoredItems(name, stored);
      if (nameCheck.taken) throw new VaultNameTakenError(name);
      throw new VaultWriteLostError(name, outcome.error);
    }
    stored.push(...parts[at].map((entry) => entry.id));
  }
}

/**
 * Stores a vault and all of its items: either the whole vault is there afterwards, or nothing of
 * it is listed. Each item is stored under the record's name. A large vault goes in several
 * writes, the record with the last, so the vault appears only once every item is stored; a
 * failure between them takes the first ones back, and a restore cut off there leaves items no
 * vault lists, which the next restore sweeps away. It refuses a name a stored vault has in any
 * letter case (VaultNameTakenError) and ids another item has (ItemIdsTakenError). Without a
 * database the mirror is the store, and a vault whose items it could not take is removed from it
 * again.
 */
export async function insertRestoredVault(
  record: VaultRecord,
  items: VaultItem[],
  bytesPerWrite = RESTORE_BYTES_PER_WRITE,
): Promise<void> {
  requireVaultRecord(record);
  requireItems(items);
  const name = record.name;
  // a vault only the mirror holds (its migration has not landed) is a stored vault too
  const mirroredNames = mirroredVaultNames();
  if (nameIsTaken(mirroredNames, name)) throw new VaultNameTakenError(name);
  const records = items.map((item) => storedRecord(name, item));
  const parts = inParts(records, bytesPerWrite);
  let nameCheck = { taken: false };
  let takenIds: string[] = [];
  let swept: string[] = [];
  const outcome = await writeTransaction(
    [VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE],
    (transaction) => {
      const itemStore = transaction.objectStore(ITEMS_STORE);
      nameCheck = whenNameIsFree(transaction, name, (storedNames) => {
        sweepStrandedItems(transaction, new Set([...storedNames, ...mirroredNames]), (removed) => {
          swept = removed;
          const ids = itemStore.getAllKeys();
          ids.onsuccess = guarded(transaction, () => {
            const held = new Set(ids.result as string[]);
            takenIds = records.map((entry) => entry.id).filter((id) => held.has(id));
            if (takenIds.length > 0) return transaction.abort();
            if (parts.length === 1) transaction.objectStore(VAULTS_STORE).put(record);
            putParts(transaction, parts[0]);
          });
        });
      });
    },
  );
  if (nameCheck.taken) throw new VaultNameTakenError(name);
  if (takenIds.length > 0) throw new ItemIdsTakenError(takenIds);

  if (outcome.state === 'failed') {
    forgetMembers(name);
    throw new VaultWriteLostError(name, outcome.error);
  }
  if (outcome.state === 'stored') {
    forgetStored(swept);
    await storeLaterParts(record, parts);
    records.forEach((entry, i) => rememberStored(items[i], entry));
    noteMembers(
      name,
      records.map((entry) => entry.id),
      'exactly',
    );
    settleVaultWrite(name, outcome, (role) => mirrorSavedVault(record, role));
    if (!mirrorReplacedItems(name, records)) dropLaggingItemList(name);
    return;
  }

  // no database: the mirror holds every vault's items, and the migration of a later start would
  // copy two items of one id into one record
  const held = mirroredItemIds();
  takenIds = records.map((entry) => entry.id).filter((id) => held.has(id));
  if (takenIds.length > 0) throw new ItemIdsTakenError(takenIds);
  settleVaultWrite(name, outcome, (role) => mirrorSavedVault(record, role));
  if (!mirrorReplacedItems(name, records, 'alone')) {
    // half a vault must not stay listed: its record goes again with its (partial) item list
    try {
      mirrorDeletedVault(name, 'alone');
    } catch (error) {
      console.warn(`The unfinished vault "${name}" could not be removed again:`, error);
    }
    throw new ItemWriteLostError(name, outcome.error);
  }
}

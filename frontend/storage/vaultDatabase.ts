// The vault store's operations: every vault header and item, in IndexedDB, with each write
// repeated in the key-value mirror (legacyMirror.ts) and reads falling back to it when there is
// no database. The connection and its transactions are in connection.ts, what the page knows is
// stored in skippableWrites.ts, the record shapes and store names in records.ts, the failures in
// storeErrors.ts, the checks every write shares in vaultWrites.ts, and the restore of a whole
// vault in vaultRestore.ts.

import { announcedWrite, type ItemWriteOptions } from './itemWriteNotice';
import {
  dropLaggingItemList,
  mirrorAddedItems,
  mirrorDeletedItem,
  mirrorDeletedVault,
  mirrorRenamedItem,
  mirrorReplacedItems,
  mirrorSavedVault,
  mirrorVaultList,
  mirrorMayBeAhead,
  mirroredVaultNames,
  readMirroredItem,
  readMirroredItems,
  readMirroredVaults,
  type MirrorRole,
} from './legacyMirror';
import {
  guarded,
  openVaultDatabase,
  readStore,
  readTransaction,
  requestResult,
  writeTransaction,
  type DatabaseOutcome,
} from './connection';
import { deleteItemRecord, putItemRecord, readWholeItem } from './itemContents';
import {
  CONTENTS_STORE,
  ITEMS_STORE,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  isWellFormedListedItem,
  isWellFormedVault,
  keepWellFormed,
  listedOf,
  type ListedItem,
  type VaultItem,
  type VaultRecord,
} from './records';
import {
  beginListWrite,
  endListWrite,
  forgetMembers,
  forgetStored,
  isStoredUnchanged,
  knownMembersOf,
  noteItemWrite,
  noteMembers,
  noteRemoved,
  rememberStored,
  writesLandedSince,
} from './skippableWrites';
import {
  DamagedItemError,
  ItemNotFoundError,
  ItemWriteLostError,
  VaultNameTakenError,
  VaultWriteLostError,
} from './storeErrors';
import {
  deleteItemsFiledUnder,
  nameIsTaken,
  requireItems,
  requireVaultRecord,
  settleVaultWrite,
  storedRecord,
  whenNameIsFree,
} from './vaultWrites';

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
  if (!knownMembersOf(vaultName)) {
    readIndex();
    return;
  }
  const started = store.count(NO_ITEM_ID);
  started.onsuccess = guarded(transaction, () => {
    const known = knownMembersOf(vaultName);
    if (known) then(known);
    else readIndex();
  });
}

// A record the database would refuse must not reach the mirror alone and be reported as saved.

// ---- vaults -------------------------------------------------------------------------------

/** Every vault, in code-unit order of name; from the mirror when there is no database. */
export async function listVaults(): Promise<VaultRecord[]> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch {
    return readMirroredVaults();
  }
  const stored = await requestResult(readStore(db, VAULTS_STORE).getAll() as IDBRequest<unknown[]>);
  const records = keepWellFormed(stored, isWellFormedVault, 'the vault database');
  mirrorVaultList(records);
  return records;
}

/**
 * Stores a vault header, replacing one of the same name. It fails when the database refuses it,
 * or, with no database, when the mirror cannot take it.
 */
export async function saveVault(record: VaultRecord): Promise<void> {
  requireVaultRecord(record);
  const outcome = await writeTransaction([VAULTS_STORE], (transaction) => {
    transaction.objectStore(VAULTS_STORE).put(record);
  });
  settleVaultWrite(record.name, outcome, (role) => mirrorSavedVault(record, role));
}

/**
 * Stores a new vault only when no stored vault has its name in any letter case, so creating a
 * vault can never overwrite another's canary and orphan its items. The check and the write are
 * one transaction. Without a database the mirror's list is what is checked.
 */
export async function insertNewVault(record: VaultRecord): Promise<void> {
  requireVaultRecord(record);
  // a vault only the mirror holds (its migration has not landed) is a stored vault too
  if (nameIsTaken(mirroredVaultNames(), record.name)) throw new VaultNameTakenError(record.name);
  let nameCheck = { taken: false };
  const stranded: string[] = [];
  const outcome = await writeTransaction(
    [VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE],
    (transaction) => {
      nameCheck = whenNameIsFree(transaction, record.name, () => {
        transaction.objectStore(VAULTS_STORE).put(record);
        // items filed under the free name are a cut-off restore's, never this new vault's
        deleteItemsFiledUnder(transaction, record.name, stranded);
      });
    },
  );
  if (nameCheck.taken) throw new VaultNameTakenError(record.name);
  if (outcome.state === 'stored') {
    forgetStored(stranded);
    noteMembers(record.name, [], 'exactly');
  }
  settleVaultWrite(record.name, outcome, (role) => mirrorSavedVault(record, role));
}

/**
 * Removes a vault and all of its items, together, then from the mirror. A deletion the database
 * refused fails and keeps the vault in the mirror too; mirror failures are reported.
 */
export async function deleteVault(name: string): Promise<void> {
  const removedIds: string[] = [];
  const outcome = await writeTransaction(
    [VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE],
    (transaction) => {
      transaction.objectStore(VAULTS_STORE).delete(name);
      deleteItemsFiledUnder(transaction, name, removedIds);
    },
  );
  forgetStored(removedIds);
  if (outcome.state === 'stored') noteMembers(name, [], 'exactly');
  else forgetMembers(name);
  if (outcome.state === 'failed') throw new VaultWriteLostError(name, outcome.error);
  mirrorDeletedVault(name, outcome.state === 'unavailable' ? 'alone' : 'after');
}

// ---- items --------------------------------------------------------------------------------

/**
 * A vault's items, as listed (without their sealed contents), in code-unit order of id. The
 * mirror answers when there is no database, and when the database holds no item of the vault
 * while the mirror may hold data that has not reached it yet. Once the database has taken the
 * mirror in, a vault it holds no item of is empty: the mirror's list is then a leftover of items
 * deleted just before a crash.
 */
export async function listItems(vaultName: string): Promise<ListedItem[]> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch {
    return readMirroredItems(vaultName, 'fail').map(listedOf);
  }
  const { listed, ids } = await readListing(db, vaultName);
  noteMembers(vaultName, ids, 'exactly');
  if (ids.length === 0) {
    return mirrorMayBeAhead(vaultName) ? readMirroredItems(vaultName, 'empty').map(listedOf) : [];
  }
  return listed;
}

/**
 * Reads the vault's listed records through its index: small records without their contents, so
 * the list costs the same whatever the items hold. Their order is the index's, by id.
 */
async function readListing(
  db: IDBDatabase,
  vaultName: string,
): Promise<{ listed: ListedItem[]; ids: string[] }> {
  const request = readStore(db, ITEMS_STORE)
    .index(VAULT_NAME_INDEX)
    .getAll(IDBKeyRange.only(vaultName)) as IDBRequest<unknown[]>;
  const records = await requestResult(request);
  const ids = records.map((record) => (record as { id: string }).id);
  const where = `the items of vault "${vaultName}"`;
  return { listed: keepWellFormed(records, isWellFormedListedItem, where).map(listedOf), ids };
}

/**
 * One item of the vault, whole: what opening, saving, the password import's comparison and both
 * exports read, one item at a time, when they need its sealed contents. It comes from wherever
 * the vault was listed from (the mirror when there is no database, or when the database holds
 * nothing of the vault yet while the mirror may be ahead). An item no longer there fails with
 * ItemNotFoundError, a damaged one with an error that says so.
 */
export async function readItem(vaultName: string, id: string): Promise<VaultItem> {
  let db: IDBDatabase | null = null;
  try {
    db = await openVaultDatabase();
  } catch {
    // the mirror is the store
  }
  let record: unknown = undefined;
  if (db) {
    const stored = await readStoredItem(db, id);
    const belongs = isObjectRecord(stored) && stored.vaultName === vaultName;
    if (belongs) record = stored;
    else if (!mirrorMayBeAhead(vaultName)) throw new ItemNotFoundError(vaultName, id);
  }
  if (record === undefined) {
    record = readMirroredItem(vaultName, id, db ? 'empty' : 'fail');
    if (record === undefined) throw new ItemNotFoundError(vaultName, id);
  }
  // only the sealed contents are required: the viewer copes with a record short of the rest
  if (!isObjectRecord(record) || !isObjectRecord(record.encryptedPayload))
    throw new DamagedItemError(vaultName, id);
  return record as unknown as VaultItem;
}

/**
 * Several items of the vault, whole, read in one transaction: what a backup reads, a few at a
 * time, where a transaction for each small item costs about as much as its reading. Each answer
 * is readItem's for its id: an item the transaction did not give as readItem takes one from the
 * database is left to readItem itself (the mirror, or its failure).
 */
export function readItems(vaultName: string, ids: readonly string[]): Promise<VaultItem>[] {
  // with no answer to wait on it, a failed read of nothing would go unheard
  if (ids.length === 0) return [];
  const stored = openVaultDatabase().then(
    (db) => readStoredItems(db, ids),
    () => null,
  );
  return ids.map(async (id, index) => {
    const record = (await stored.catch(() => null))?.[index];
    const whole =
      isObjectRecord(record) &&
      record.vaultName === vaultName &&
      isObjectRecord(record.encryptedPayload);
    return whole ? (record as unknown as VaultItem) : readItem(vaultName, id);
  });
}

/** The whole stored items of those ids (undefined where there is none), in one transaction. */
function readStoredItems(db: IDBDatabase, ids: readonly string[]): Promise<unknown[]> {
  const transaction = readTransaction(db, [ITEMS_STORE, CONTENTS_STORE]);
  return new Promise((resolve, reject) => {
    const found: unknown[] = ids.map(() => undefined);
    ids.forEach((id, index) => readWholeItem(transaction, id, (record) => (found[index] = record)));
    transaction.oncomplete = () => resolve(found);
    transaction.onabort = () =>
      reject(transaction.error ?? new Error(`Could not read ${ids.length} items.`));
  });
}

/**
 * The whole stored item of that id, its listed record and its contents read in one transaction.
 * A read changes nothing, so the record is handed on once its last request has it, without
 * waiting for the transaction to end: for a file that is one round trip less before it opens.
 */
function readStoredItem(db: IDBDatabase, id: string): Promise<unknown> {
  const transaction = readTransaction(db, [ITEMS_STORE, CONTENTS_STORE]);
  return new Promise((resolve, reject) => {
    readWholeItem(transaction, id, resolve);
    transaction.onabort = () =>
      reject(transaction.error ?? new Error(`Could not read the item "${id}".`));
  });
}

/**
 * The ids among `ids` that items of other vaults hold. Item ids are the database's keys across
 * all vaults, so an item taken in from elsewhere under such an id would replace another vault's.
 */
export async function idsHeldElsewhere(
  vaultName: string,
  ids: readonly string[],
): Promise<string[]> {
  const db = await openVaultDatabase();
  const store = readStore(db, ITEMS_STORE);
  return new Promise((resolve, reject) => {
    // the vault's own ids from its index, then a key lookup (no record read) for each other id
    const own = store.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(vaultName));
    own.onerror = () => reject(own.error);
    own.onsuccess = () => {
      const mine = new Set(own.result as string[]);
      const others = [...new Set(ids)].filter((id) => !mine.has(id));
      const taken: string[] = [];
      let waiting = others.length;
      if (waiting === 0) resolve(taken);
      for (const id of others) {
        const lookup = store.getKey(id);
        lookup.onerror = () => reject(lookup.error);
        lookup.onsuccess = () => {
          if (lookup.result !== undefined) taken.push(id);
          if ((waiting -= 1) === 0) resolve(taken);
        };
      }
    };
  });
}

function isObjectRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object';
}

/**
 * Settles an item write once the database has answered. A write the database refused fails, and
 * its mirror step is not taken: the next start would copy it into the database. Without a
 * database the mirror is the store, and the write fails when the mirror could not hold it. A write
 * the database holds is done even when the mirror skipped it (its stale list is then dropped).
 */
function settleItemWrite(
  vaultName: string,
  outcome: DatabaseOutcome,
  mirrorStep: (role: MirrorRole) => boolean,
): void {
  if (outcome.state === 'failed') throw new ItemWriteLostError(vaultName, outcome.error);
  const mirrorHolds = mirrorStep(outcome.state === 'unavailable' ? 'alone' : 'after');
  if (outcome.state === 'stored') {
    if (!mirrorHolds) dropLaggingItemList(vaultName);
    return;
  }
  if (!mirrorHolds) throw new ItemWriteLostError(vaultName, outcome.error);
}

/** Stores one item under the named vault (whatever its own vaultName says), replacing one of the same id. */
export async function addItem(
  vaultName: string,
  item: VaultItem,
  options?: ItemWriteOptions,
): Promise<void> {
  await addItems(vaultName, [item], options);
}

/**
 * The most items a bulk import hands `addItems` at once: items sealed together are stored in one
 * write rather than one each, and a write stays small enough to fail or land as a whole quickly.
 */
export const MOST_ITEMS_PER_WRITE = 100;

/**
 * Stores items under the named vault as one write, each replacing one of the same id: either all
 * of them are stored afterwards, or none. A batch costs one transaction and one rewrite of the
 * mirror's list, where one addItem per item rewrites that list once for each.
 */
export async function addItems(
  vaultName: string,
  items: readonly VaultItem[],
  options?: ItemWriteOptions,
): Promise<void> {
  requireItems(items);
  if (items.length === 0) return;
  const ids = items.map((item) => item.id);
  await announcedWrite(vaultName, ids, options, () => storeItems(vaultName, items));
}

async function storeItems(vaultName: string, items: readonly VaultItem[]): Promise<void> {
  const records = items.map((item) => storedRecord(vaultName, item));
  const outcome = await writeTransaction([ITEMS_STORE, CONTENTS_STORE], (transaction) => {
    for (const record of records) putItemRecord(transaction, record);
  });
  if (outcome.state === 'stored') {
    records.forEach((record, i) => rememberStored(items[i], record));
    noteMembers(
      vaultName,
      records.map((record) => record.id),
      'as well',
    );
  } else {
    forgetStored(records.map((record) => record.id));
    forgetMembers(vaultName);
  }
  settleItemWrite(vaultName, outcome, (role) => mirrorAddedItems(vaultName, records, role));
  for (const record of records) noteItemWrite(vaultName, record.id, record);
}

/**
 * The list a whole-list write stands for once the item writes that landed since it began are
 * taken in: an item added meanwhile stays, an item deleted meanwhile stays deleted.
 */
function withLandedWrites(
  items: readonly VaultItem[],
  landed: ReadonlyMap<string, VaultItem | null>,
): VaultItem[] {
  if (landed.size === 0) return [...items];
  const listed = new Set(items.map((item) => item.id));
  const kept = items.filter((item) => landed.get(item.id) !== null);
  for (const [id, record] of landed) if (record && !listed.has(id)) kept.push(record);
  return kept;
}

/**
 * Makes the vault hold exactly the given items, atomically, unheard by `heedItemWrites` (no screen
 * rewrites a vault whole; a restore makes a new vault, which syncs with no folder yet), as its caller saw them when the call
 * began: an addItem or deleteItem that lands while it waits for its turn is kept (see
 * skippableWrites.ts). Records that this page knows are stored unchanged are not rewritten; the
 * outcome is the same as rewriting them.
 */
export async function replaceItems(vaultName: string, items: VaultItem[]): Promise<void> {
  requireItems(items);
  const begunAt = beginListWrite();
  try {
    let listed = items;
    let records = items.map((item) => storedRecord(vaultName, item));
    const written: number[] = [];
    const outcome = await writeTransaction([ITEMS_STORE, CONTENTS_STORE], (transaction) => {
      withVaultMembers(transaction, vaultName, (held) => {
        listed = withLandedWrites(items, writesLandedSince(begunAt, vaultName));
        records = listed.map((item) => storedRecord(vaultName, item));
        const idCounts = countIds(records);
        for (const id of held) if (!idCounts.has(id)) deleteItemRecord(transaction, id);
        records.forEach((record, i) => {
          // an id listed twice is written every time, so the last one wins as in a plain rewrite
          const skip =
            held.has(record.id) &&
            idCounts.get(record.id) === 1 &&
            isStoredUnchanged(listed[i], record);
          if (skip) return;
          putItemRecord(transaction, record);
          written.push(i);
        });
      });
    });
    if (outcome.state === 'stored') {
      for (const i of written) rememberStored(listed[i], records[i]);
      noteMembers(vaultName, countIds(records).keys(), 'exactly');
    } else {
      forgetStored(countIds(records).keys());
      forgetMembers(vaultName);
    }
    const mirrored = withLandedWrites(items, writesLandedSince(begunAt, vaultName));
    settleItemWrite(vaultName, outcome, (role) => mirrorReplacedItems(vaultName, mirrored, role));
  } finally {
    endListWrite(begunAt);
  }
}

function countIds(records: readonly VaultItem[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const record of records) counts.set(record.id, (counts.get(record.id) ?? 0) + 1);
  return counts;
}

/** Removes one item by id (the vault name plays no part in the database). An unknown id is no error. */
export async function deleteItem(
  vaultName: string,
  id: string,
  options?: ItemWriteOptions,
): Promise<void> {
  await announcedWrite(vaultName, [id], options, () => removeItem(vaultName, id));
}

async function removeItem(vaultName: string, id: string): Promise<void> {
  const outcome = await writeTransaction([ITEMS_STORE, CONTENTS_STORE], (transaction) => {
    deleteItemRecord(transaction, id);
  });
  forgetStored([id]);
  if (outcome.state === 'stored') noteRemoved([id]);
  else forgetMembers(vaultName);
  settleItemWrite(vaultName, outcome, (role) => {
    const mirror = mirrorDeletedItem(vaultName, id, role);
    // with no database the mirror is the only copy, so a vault without a mirrored list lacks the item
    return mirror === 'removed' || (mirror === 'absent' && outcome.state === 'unavailable');
  });
  noteItemWrite(vaultName, id, null);
}

/**
 * Gives one item a new name. Only its listed record is rewritten, in one transaction: its contents
 * are neither read nor written. An item the database does not hold (the mirror is the store, or
 * holds what has not reached the database yet) is read whole and stored again under the new name.
 */
export async function renameItem(
  vaultName: string,
  id: string,
  name: string,
  options?: ItemWriteOptions,
): Promise<void> {
  await announcedWrite(vaultName, [id], options, () => storeNewName(vaultName, id, name));
}

async function storeNewName(vaultName: string, id: string, name: string): Promise<void> {
  let found = false;
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    const store = transaction.objectStore(ITEMS_STORE);
    const current = store.get(id);
    current.onsuccess = guarded(transaction, () => {
      const record: unknown = current.result;
      if (!isObjectRecord(record) || record.vaultName !== vaultName) return;
      found = true;
      store.put({ ...record, name });
    });
  });
  if (outcome.state === 'unavailable' || (outcome.state === 'stored' && !found)) {
    // the mirror is the store, or may hold the item ahead of the database
    const whole = await readItem(vaultName, id);
    await storeItems(vaultName, [{ ...whole, name }]);
    return;
  }
  forgetStored([id]);
  settleItemWrite(vaultName, outcome, (role) => mirrorRenamedItem(vaultName, id, name, role));
}

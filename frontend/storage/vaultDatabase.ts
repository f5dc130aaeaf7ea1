// The vault store's operations: every vault header and item, in IndexedDB, with each write
// repeated in the key-value mirror (legacyMirror.ts) and reads falling back to it when there is
// no database. The connection and its transactions are in connection.ts, what the page knows is
// stored in skippableWrites.ts, and the record shapes and store names in records.ts.

import {
  dropLaggingItemList,
  mirrorAddedItems,
  mirrorDeletedItem,
  mirrorDeletedVault,
  mirrorReplacedItems,
  mirrorSavedVault,
  mirrorVaultList,
  mirrorMayBeAhead,
  mirroredVaultNames,
  readMirroredItems,
  readMirroredVaults,
  type MirrorRole,
} from './legacyMirror';
import {
  guarded,
  openVaultDatabase,
  putInTurn,
  readStore,
  requestResult,
  writeTransaction,
  type DatabaseOutcome,
} from './connection';
import {
  ITEMS_STORE,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  isWellFormedItem,
  isWellFormedVault,
  keepWellFormed,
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

/** insertNewVault refuses a name that a stored vault already has, ignoring case. */
export class VaultNameTakenError extends Error {
  constructor(readonly vaultName: string) {
    super(`A vault named "${vaultName}" is already stored.`);
    this.name = 'VaultNameTakenError';
  }
}

/**
 * An item write that did not reach the store: the database refused it, or, with no database,
 * the mirror could not hold it. Nothing was saved.
 */
export class ItemWriteLostError extends Error {
  constructor(
    readonly vaultName: string,
    cause: unknown,
  ) {
    super(
      `The change to vault "${vaultName}" was not saved: the vault database could not store it ` +
        '(or, without a database, local storage could not take it: it may be full or the data too large).',
      { cause },
    );
    this.name = 'ItemWriteLostError';
  }
}

/** A vault creation or deletion the database refused: the vault is as it was. */
export class VaultWriteLostError extends Error {
  constructor(
    readonly vaultName: string,
    cause: unknown,
  ) {
    super(`The change to vault "${vaultName}" was not saved: the vault database refused it.`, {
      cause,
    });
    this.name = 'VaultWriteLostError';
  }
}

/**
 * Takes a vault write's mirror step once the database has answered. A write the database refused
 * fails and leaves the mirror alone (a mirror ahead of the database would bring a write reported
 * as failed back at the next start); without a database the mirror is the store, so its failure
 * is the write's; a write the database holds is done even when the mirror cannot follow.
 */
function settleVaultWrite(
  name: string,
  outcome: DatabaseOutcome,
  mirrorStep: (role: MirrorRole) => void,
): void {
  if (outcome.state === 'failed') throw new VaultWriteLostError(name, outcome.error);
  if (outcome.state === 'unavailable') return mirrorStep('alone');
  try {
    mirrorStep('after');
  } catch (error) {
    console.warn(`The backup copy of vault "${name}" in local storage could not follow:`, error);
  }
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

import { foldCase } from './nameCase';

/**
 * Stores a new vault only when no stored vault has its name in any letter case, so creating a
 * vault can never overwrite another's canary and orphan its items. The check and the write are
 * one transaction. Without a database the mirror's list is what is checked.
 */
export async function insertNewVault(record: VaultRecord): Promise<void> {
  requireVaultRecord(record);
  const wanted = foldCase(record.name);
  // a vault only the mirror holds (its migration has not landed) is a stored vault too
  if (mirroredVaultNames().some((name) => foldCase(name) === wanted)) {
    throw new VaultNameTakenError(record.name);
  }
  let taken = false;
  const stranded: string[] = [];
  const outcome = await writeTransaction([VAULTS_STORE, ITEMS_STORE], (transaction) => {
    const vaults = transaction.objectStore(VAULTS_STORE);
    const names = vaults.getAllKeys();
    names.onsuccess = guarded(transaction, () => {
      taken = (names.result as string[]).some((name) => foldCase(name) === wanted);
      if (taken) return transaction.abort();
      vaults.put(record);
      // items filed under the free name are a cut-off restore's, never this new vault's
      const items = transaction.objectStore(ITEMS_STORE);
      const ids = items.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(record.name));
      ids.onsuccess = guarded(transaction, () => {
        for (const id of ids.result as string[]) {
          items.delete(id);
          stranded.push(id);
        }
      });
    });
  });
  if (taken) throw new VaultNameTakenError(record.name);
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
  else forgetMembers(name);
  if (outcome.state === 'failed') throw new VaultWriteLostError(name, outcome.error);
  mirrorDeletedVault(name, outcome.state === 'unavailable' ? 'alone' : 'after');
}

// ---- items --------------------------------------------------------------------------------

/**
 * A vault's items in code-unit order of id. The mirror answers when there is no database, and
 * when the database holds no item of the vault while the mirror may hold data that has not
 * reached it yet. Once the database has taken the mirror in, a vault it holds no item of is
 * empty: the mirror's list is then a leftover of items deleted just before a crash.
 */
export async function listItems(vaultName: string): Promise<VaultItem[]> {
  let db: IDBDatabase;
  try {
    db = await openVaultDatabase();
  } catch {
    return readMirroredItems(vaultName, 'fail');
  }
  const index = readStore(db, ITEMS_STORE).index(VAULT_NAME_INDEX);
  const stored = await requestResult(
    index.getAll(IDBKeyRange.only(vaultName)) as IDBRequest<VaultItem[]>,
  );
  noteMembers(
    vaultName,
    stored.map((item) => item.id),
    'exactly',
  );
  if (stored.length === 0) {
    return mirrorMayBeAhead(vaultName) ? readMirroredItems(vaultName, 'empty') : [];
  }
  const items = keepWellFormed(stored, isWellFormedItem, `the items of vault "${vaultName}"`);
  for (const item of items) rememberStored(item, item);
  return items;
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
export async function addItem(vaultName: string, item: VaultItem): Promise<void> {
  await addItems(vaultName, [item]);
}

/**
 * Stores items under the named vault as one write, each replacing one of the same id: either all
 * of them are stored afterwards, or none. A batch costs one transaction and one rewrite of the
 * mirror's list, where one addItem per item rewrites that list once for each.
 */
export async function addItems(vaultName: string, items: readonly VaultItem[]): Promise<void> {
  requireItems(items);
  if (items.length === 0) return;
  const records = items.map((item) => storedRecord(vaultName, item));
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    const store = transaction.objectStore(ITEMS_STORE);
    for (const record of records) store.put(record);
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
 * Makes the vault hold exactly the given items, atomically, as its caller saw them when the call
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
    const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
      const store = transaction.objectStore(ITEMS_STORE);
      withVaultMembers(transaction, vaultName, (held) => {
        listed = withLandedWrites(items, writesLandedSince(begunAt, vaultName));
        records = listed.map((item) => storedRecord(vaultName, item));
        const idCounts = countIds(records);
        for (const id of held) if (!idCounts.has(id)) store.delete(id);
        records.forEach((record, i) => {
          // an id listed twice is written every time, so the last one wins as in a plain rewrite
          const skip =
            held.has(record.id) &&
            idCounts.get(record.id) === 1 &&
            isStoredUnchanged(listed[i], record);
          if (skip) return;
          store.put(record);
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
export async function deleteItem(vaultName: string, id: string): Promise<void> {
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    transaction.objectStore(ITEMS_STORE).delete(id);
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

// ---- restoring a whole vault ----------------------------------------------------------------

/** A stored item's size is mostly its sealed text. */
function payloadLength(item: VaultItem): number {
  const ciphertext = item.encryptedPayload?.ciphertext;
  return typeof ciphertext === 'string' ? ciphertext.length : 0;
}

/**
 * insertRestoredVault refuses items whose ids another stored item already has: ids are keys of
 * the whole item store, so writing them would move that item out of its own vault.
 */
export class ItemIdsTakenError extends Error {
  constructor(readonly ids: string[]) {
    super(`Item ids already in use: ${ids.join(', ')}.`);
    this.name = 'ItemIdsTakenError';
  }
}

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
    const ids = store.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(name));
    ids.onsuccess = guarded(transaction, () => {
      for (const id of ids.result as string[]) {
        store.delete(id);
        removed.push(id);
      }
      removeNext();
    });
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
  const outcome = await writeTransaction([ITEMS_STORE], (transaction) => {
    const store = transaction.objectStore(ITEMS_STORE);
    for (const id of ids) store.delete(id);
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
  const wanted = foldCase(name);
  const stored: string[] = parts[0].map((entry) => entry.id);
  for (let at = 1; at < parts.length; at++) {
    const last = at === parts.length - 1;
    let taken = false;
    const outcome = await writeTransaction(
      last ? [VAULTS_STORE, ITEMS_STORE] : [ITEMS_STORE],
      (transaction) => {
        const itemStore = transaction.objectStore(ITEMS_STORE);
        if (!last) return putInTurn(transaction, itemStore, parts[at], payloadLength);
        const vaults = transaction.objectStore(VAULTS_STORE);
        const names = vaults.getAllKeys();
        names.onsuccess = guarded(transaction, () => {
          taken = (names.result as string[]).some((stored) => foldCase(stored) === wanted);
          if (taken) return transaction.abort();
          vaults.put(record);
          putInTurn(transaction, itemStore, parts[at], payloadLength);
        });
      },
    );
    if (outcome.state !== 'stored') {
      await removeRestoredItems(name, stored);
      if (taken) throw new VaultNameTakenError(name);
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
  const wanted = foldCase(name);
  const mirroredNames = mirroredVaultNames();
  if (mirroredNames.some((stored) => foldCase(stored) === wanted)) {
    throw new VaultNameTakenError(name);
  }
  const records = items.map((item) => storedRecord(name, item));
  const parts = inParts(records, bytesPerWrite);
  let taken = false;
  let takenIds: string[] = [];
  let swept: string[] = [];
  const outcome = await writeTransaction([VAULTS_STORE, ITEMS_STORE], (transaction) => {
    const vaults = transaction.objectStore(VAULTS_STORE);
    const itemStore = transaction.objectStore(ITEMS_STORE);
    const names = vaults.getAllKeys();
    names.onsuccess = guarded(transaction, () => {
      const storedNames = names.result as string[];
      taken = storedNames.some((stored) => foldCase(stored) === wanted);
      if (taken) return transaction.abort();
      sweepStrandedItems(transaction, new Set([...storedNames, ...mirroredNames]), (removed) => {
        swept = removed;
        const ids = itemStore.getAllKeys();
        ids.onsuccess = guarded(transaction, () => {
          const held = new Set(ids.result as string[]);
          takenIds = records.map((entry) => entry.id).filter((id) => held.has(id));
          if (takenIds.length > 0) return transaction.abort();
          if (parts.length === 1) vaults.put(record);
          putInTurn(transaction, itemStore, parts[0], payloadLength);
        });
      });
    });
  });
  if (taken) throw new VaultNameTakenError(name);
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

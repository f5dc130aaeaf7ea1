// The key-value mirror: a second copy of every vault and item list in Web Storage, as compact
// JSON. It is how a profile that only ever had Web Storage reaches the database (the migration
// below, at the first open of each page load, see connection.ts), and how the store keeps working when the page
// has no object database at all.

import { deleteItemRecord, putItemRecord, readWholeItem } from './itemContents';
import {
  CONTENTS_STORE,
  ITEMS_STORE,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  isWellFormedItem,
  isWellFormedVault,
  keepWellFormed,
  type VaultItem,
  type VaultRecord,
} from './records';

export const VAULTS_INDEX_KEY = 'tavrin_vaults_index';
export const ITEMS_KEY_PREFIX = 'tavrin_vault_items_';

/** An item list is mirrored only while its JSON text is shorter than this (UTF-16 code units). */
export const MIRROR_LIMIT = 2 * 1024 * 1024;

export const MIGRATION_NOTICE = 'Storage migration notice:';

// The engine writes the key-value store to disk in batches, up to about half a second after a
// write, while a database transaction is on disk when it completes. After a crash the mirror can
// therefore be older than the database: an item edited just before holds its old copy there, an
// item or vault deleted just before is still listed. Two keys of our own let the migration tell
// such leftovers from data that only the mirror holds:
//
// - SETTLED_KEY is set once a migration has committed, that is once the database holds
//   everything the mirror held. From then on every write reaches the database before the mirror,
//   so whatever the mirror has and the database lacks was deleted there, and a copy that differs
//   is older: the migration copies nothing of it any more.
// - PENDING_KEY lists the writes made while no database could be opened, the only writes that
//   reach the mirror alone. Each names the record and two stamps: the copy it wrote and the copy
//   it replaced ("base"). The next open applies a change only where the database still holds that
//   base (or, for a new record, nothing): a database that holds any other copy has been written
//   since, and its copy is the newer one. The stamps make applying a change twice harmless, so a
//   crash before the list of pending writes is emptied loses nothing either.
//
// A database that is created anew (its files deleted, say) holds nothing yet, so the whole mirror
// is copied into it again whatever SETTLED_KEY says.
export const SETTLED_KEY = 'tavrin_mirror_settled';
export const PENDING_KEY = 'tavrin_mirror_pending';

/** The vault's name goes into the key unchanged, without escaping. */
export function itemsKey(vaultName: string): string {
  return ITEMS_KEY_PREFIX + vaultName;
}

function webStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    // a page whose storage is switched off throws on the mere access
    return undefined;
  }
}

/** The stored text, or null when the key is absent or holds empty text (which stands for nothing). */
function readText(key: string): string | null {
  const text = webStorage()?.getItem(key) ?? null;
  return text === '' ? null : text;
}

function writeText(key: string, text: string): void {
  const storage = webStorage();
  if (!storage) throw new Error('Web Storage is not available in this environment.');
  storage.setItem(key, text);
}

function removeKey(key: string): void {
  webStorage()?.removeItem(key);
}

/** What identifies one copy of a vault record: its canary is sealed with a salt of its own. */
function vaultStamp(record: unknown): string | null {
  if (!isWellFormedVault(record)) return null;
  return JSON.stringify([record.canary.salt, record.canary.iv, record.createdAt]);
}

/** What identifies one copy of an item: every seal draws its own salt and IV. */
export function itemStamp(item: unknown): string | null {
  if (!isWellFormedItem(item)) return null;
  const { salt, iv } = item.encryptedPayload;
  return JSON.stringify([
    salt,
    iv,
    item.name,
    item.category,
    item.mimeType,
    item.size,
    item.createdAt,
  ]);
}

/** A write that reached the mirror alone, because no database could be opened. */
export type PendingChange =
  | { kind: 'vault'; name: string; op: 'put' | 'delete'; stamp: string | null; base: string | null }
  | {
      kind: 'item';
      vault: string;
      id: string;
      op: 'put' | 'delete';
      stamp: string | null;
      base: string | null;
    };

function sameRecord(a: PendingChange, b: PendingChange): boolean {
  return a.kind === 'vault' && b.kind === 'vault'
    ? a.name === b.name
    : a.kind === 'item' && b.kind === 'item' && a.id === b.id;
}

/** The pending writes; a damaged list reads as none (nothing in it could be trusted). */
export function readPendingChanges(): PendingChange[] {
  const text = readText(PENDING_KEY);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value)
      ? value.filter(
          (entry): entry is PendingChange =>
            entry !== null &&
            typeof entry === 'object' &&
            (entry.kind === 'vault' || entry.kind === 'item') &&
            (entry.op === 'put' || entry.op === 'delete'),
        )
      : [];
  } catch {
    return [];
  }
}

/**
 * Notes writes about to reach the mirror alone. It is written before them: a change noted for a
 * write that then fails is never applied, since the mirror does not hold what it names. A later
 * change of the same record keeps the base of the first, the copy the database still holds.
 * Fails when the store cannot take it, and then the write must not be made either.
 */
function notePending(changes: readonly PendingChange[]): void {
  if (changes.length === 0) return;
  const pending = readPendingChanges();
  for (const change of changes) {
    const at = pending.findIndex((entry) => sameRecord(entry, change));
    if (at === -1) pending.push(change);
    else pending[at] = { ...change, base: pending[at].base };
  }
  writeText(PENDING_KEY, JSON.stringify(pending));
}

/** Whether the mirror may hold data the database lacks for this vault (or for any, without a name). */
export function mirrorMayBeAhead(vaultName?: string): boolean {
  if (readText(SETTLED_KEY) === null) return true;
  return readPendingChanges().some(
    (change) =>
      vaultName === undefined ||
      (change.kind === 'vault' ? change.name === vaultName : change.vault === vaultName),
  );
}

function parseList<T>(text: string, what: string): T[] {
  const value: unknown = JSON.parse(text);
  if (!Array.isArray(value)) throw new TypeError(`The mirrored ${what} is not a JSON array.`);
  return value as T[];
}

// ---- vaults -------------------------------------------------------------------------------

/** The mirror's vault list, read when the database cannot be opened; invalid JSON fails the read. */
export function readMirroredVaults(): VaultRecord[] {
  const text = readText(VAULTS_INDEX_KEY);
  if (text === null) return [];
  return keepWellFormed(
    parseList<unknown>(text, 'vault list'),
    isWellFormedVault,
    'the mirrored vault list',
  );
}

/**
 * Realigns the mirror's vault list with the database after a successful listing; failures are
 * ignored. An entry the database lacks is kept while the mirror may be ahead of the database: it
 * may be the only copy of a vault whose migration has not landed, and dropping it would lose that
 * vault's canary for good. Once the database is settled such an entry is a deleted vault.
 */
export function mirrorVaultList(records: VaultRecord[]): void {
  try {
    const listed = new Set(records.map((record) => record.name));
    let onlyMirrored: unknown[] = [];
    const deleted: string[] = [];
    const text = readText(VAULTS_INDEX_KEY);
    if (text !== null) {
      try {
        onlyMirrored = parseList<unknown>(text, 'vault list').filter((entry) => {
          const name = (entry as VaultRecord | null)?.name;
          if (typeof name !== 'string') return mirrorMayBeAhead();
          if (listed.has(name)) return false;
          if (mirrorMayBeAhead(name)) return true;
          deleted.push(name);
          return false;
        });
      } catch {
        // text that is not a list holds no vault to keep; the database's list replaces it
      }
    }
    writeText(VAULTS_INDEX_KEY, JSON.stringify([...records, ...onlyMirrored]));
    for (const name of deleted) removeKey(itemsKey(name));
  } catch {
    // the listing is still good; the next one tries again
  }
}

/**
 * How a mirror write relates to the database: 'after' it holds the write already, or the
 * mirror takes it 'alone', with no database to be opened, and the write is noted as pending.
 */
export type MirrorRole = 'after' | 'alone';

/**
 * Replaces the vault of the same name, or appends it. Invalid JSON or a full store fails.
 */
export function mirrorSavedVault(record: VaultRecord, role: MirrorRole = 'after'): void {
  const text = readText(VAULTS_INDEX_KEY);
  const records = text === null ? [] : parseList<VaultRecord>(text, 'vault list');
  const at = records.findIndex((existing) => existing?.name === record.name);
  if (role === 'alone') {
    const base = at === -1 ? null : vaultStamp(records[at]);
    notePending([{ kind: 'vault', name: record.name, op: 'put', stamp: vaultStamp(record), base }]);
  }
  if (at === -1) records.push(record);
  else records[at] = record;
  writeText(VAULTS_INDEX_KEY, JSON.stringify(records));
}

/** Removes the vault from the list, then its item list. Invalid JSON or a full store fails, keeping the items. */
export function mirrorDeletedVault(name: string, role: MirrorRole = 'after'): void {
  const text = readText(VAULTS_INDEX_KEY);
  const records = text === null ? [] : parseList<VaultRecord>(text, 'vault list');
  if (role === 'alone') {
    const base = vaultStamp(records.find((record) => record?.name === name));
    notePending([{ kind: 'vault', name, op: 'delete', stamp: null, base }]);
  }
  if (text !== null) {
    writeText(VAULTS_INDEX_KEY, JSON.stringify(records.filter((record) => record?.name !== name)));
  }
  removeKey(itemsKey(name));
}

/** The text names in the mirror's vault list, damaged entries included; none when it is unreadable. */
export function mirroredVaultNames(): string[] {
  const text = readText(VAULTS_INDEX_KEY);
  if (text === null) return [];
  try {
    return parseList<{ name?: unknown } | null>(text, 'vault list')
      .map((entry) => entry?.name)
      .filter((name): name is string => typeof name === 'string');
  } catch {
    return [];
  }
}

// ---- items --------------------------------------------------------------------------------

/**
 * The mirror's item list of a vault. When the database cannot be opened the mirror is the only
 * copy, so invalid JSON fails the read; when it merely holds no item, invalid text reads as empty.
 */
export function readMirroredItems(vaultName: string, invalidText: 'fail' | 'empty'): VaultItem[] {
  const text = readText(itemsKey(vaultName));
  if (text === null) return [];
  let entries: unknown[];
  try {
    entries = parseList<unknown>(text, 'item list');
  } catch (error) {
    if (invalidText === 'fail') throw error;
    return [];
  }
  return keepWellFormed(entries, isWellFormedItem, `the mirrored items of vault "${vaultName}"`);
}

/**
 * The mirror's record of one item, as stored (its shape unchecked, so a damaged one is told apart
 * from a missing one by the caller), or undefined when the vault's list lacks it. Invalid text
 * fails the read as in readMirroredItems.
 */
export function readMirroredItem(
  vaultName: string,
  id: string,
  invalidText: 'fail' | 'empty',
): unknown {
  const text = readText(itemsKey(vaultName));
  if (text === null) return undefined;
  let entries: unknown[];
  try {
    entries = parseList<unknown>(text, 'item list');
  } catch (error) {
    if (invalidText === 'fail') throw error;
    return undefined;
  }
  return entries.find(
    (entry) => entry !== null && typeof entry === 'object' && (entry as { id?: unknown }).id === id,
  );
}

/**
 * The pending changes that turn the mirror's list `before` into `after`: a put for every record
 * that is new or changed, a delete for every one that is gone.
 */
function itemChanges(
  vaultName: string,
  before: readonly VaultItem[],
  after: readonly VaultItem[],
): PendingChange[] {
  const stampsBefore = new Map(before.map((entry) => [entry?.id, itemStamp(entry)]));
  const changes: PendingChange[] = [];
  const kept = new Set<string>();
  for (const entry of after) {
    kept.add(entry.id);
    const base = stampsBefore.get(entry.id) ?? null;
    const stamp = itemStamp(entry);
    if (stamp !== base) {
      changes.push({ kind: 'item', vault: vaultName, id: entry.id, op: 'put', stamp, base });
    }
  }
  for (const [id, base] of stampsBefore) {
    if (typeof id === 'string' && !kept.has(id)) {
      changes.push({ kind: 'item', vault: vaultName, id, op: 'delete', stamp: null, base });
    }
  }
  return changes;
}

/** Stores a vault's new item list, first noting its changes as pending when the mirror is alone. */
function storeItems(
  vaultName: string,
  before: readonly VaultItem[],
  after: readonly VaultItem[],
  role: MirrorRole,
): boolean {
  const text = JSON.stringify(after);
  if (text.length >= MIRROR_LIMIT) return false;
  try {
    if (role === 'alone') notePending(itemChanges(vaultName, before, after));
    writeText(itemsKey(vaultName), text);
    return true;
  } catch {
    return false;
  }
}

/** Sealed contents dominate a list's size: when they alone reach the limit, serialising is wasted work. */
function certainlyOverLimit(items: readonly VaultItem[]): boolean {
  let length = 0;
  for (const item of items) {
    const ciphertext = item?.encryptedPayload?.ciphertext;
    if (typeof ciphertext === 'string') length += ciphertext.length;
    if (length >= MIRROR_LIMIT) return true;
  }
  return false;
}

/**
 * Replaces each item of the same id in the vault's list, or appends it, in one rewrite of the
 * list. Tells whether the mirror holds them all.
 */
export function mirrorAddedItems(
  vaultName: string,
  records: readonly VaultItem[],
  role: MirrorRole = 'after',
): boolean {
  if (certainlyOverLimit(records)) return false;
  try {
    const before = readMirroredItems(vaultName, 'fail');
    const items = [...before];
    const at = new Map<unknown, number>();
    items.forEach((existing, i) => {
      if (!at.has(existing?.id)) at.set(existing?.id, i);
    });
    for (const record of records) {
      const i = at.get(record.id);
      if (i === undefined) {
        at.set(record.id, items.length);
        items.push(record);
      } else {
        items[i] = record;
      }
    }
    return storeItems(vaultName, before, items, role);
  } catch {
    return false;
  }
}

/** Stores the list exactly as the caller gave it. Tells whether the mirror holds it. */
export function mirrorReplacedItems(
  vaultName: string,
  items: readonly VaultItem[],
  role: MirrorRole = 'after',
): boolean {
  if (certainlyOverLimit(items)) return false;
  try {
    const before = role === 'alone' ? readMirroredItems(vaultName, 'empty') : [];
    return storeItems(vaultName, before, items, role);
  } catch {
    return false;
  }
}

/**
 * Gives the item of the vault's list a new name, after the database took it. Tells whether the
 * mirror holds no other name for it (it may hold no list, or a list without the item).
 */
export function mirrorRenamedItem(
  vaultName: string,
  id: string,
  name: string,
  role: MirrorRole = 'after',
): boolean {
  try {
    if (readText(itemsKey(vaultName)) === null) return true;
    const before = readMirroredItems(vaultName, 'fail');
    if (!before.some((item) => item?.id === id)) return true;
    const after = before.map((item) => (item?.id === id ? { ...item, name } : item));
    return storeItems(vaultName, before, after, role);
  } catch {
    return false;
  }
}

/**
 * Removes the item from the vault's list, with no size limit. Tells whether the mirror now
 * lacks the item: 'absent' when there is no list to change at all.
 */
export function mirrorDeletedItem(
  vaultName: string,
  id: string,
  role: MirrorRole = 'after',
): 'removed' | 'absent' | 'failed' {
  try {
    if (readText(itemsKey(vaultName)) === null) return 'absent';
    const before = readMirroredItems(vaultName, 'fail');
    const after = before.filter((item) => item?.id !== id);
    if (role === 'alone') notePending(itemChanges(vaultName, before, after));
    writeText(itemsKey(vaultName), JSON.stringify(after));
    return 'removed';
  } catch {
    return 'failed';
  }
}

/**
 * Drops a vault's item list that could not follow a write the database holds. A lagging copy
 * would bring older versions of changed or deleted items back at the next start's migration.
 */
export function dropLaggingItemList(vaultName: string): void {
  try {
    removeKey(itemsKey(vaultName));
  } catch {
    // nothing more can be done; the database holds the newer data
  }
}

// ---- migration ----------------------------------------------------------------------------

function markSettled(applied: readonly PendingChange[]): void {
  try {
    writeText(SETTLED_KEY, '1');
    if (applied.length === 0) return;
    // only what this migration applied: a write noted since stays pending
    const done = new Set(applied.map((change) => JSON.stringify(change)));
    const left = readPendingChanges().filter((change) => !done.has(JSON.stringify(change)));
    if (left.length === 0) removeKey(PENDING_KEY);
    else writeText(PENDING_KEY, JSON.stringify(left));
  } catch (error) {
    // the next start migrates again; every step of it can run twice
    console.warn(MIGRATION_NOTICE, error);
  }
}

/** The mirror's copy of a record a pending change names, if the mirror still holds it. */
function mirroredCopy(change: PendingChange): VaultRecord | VaultItem | undefined {
  if (change.kind === 'vault') {
    return readMirroredVaults().find((record) => record.name === change.name);
  }
  return readMirroredItems(change.vault, 'empty').find((entry) => entry.id === change.id);
}

/**
 * Applies one pending change where the database still holds the copy it replaced. A put needs
 * the mirror to hold the copy it wrote, a delete the mirror to lack the record: a change noted
 * for a write that then failed has neither. An item is read and written whole, its contents with
 * its listed record.
 */
function applyPending(
  change: PendingChange,
  transaction: IDBTransaction,
  applied: PendingChange[],
): void {
  const mirrored = mirroredCopy(change);
  const stampOf = change.kind === 'vault' ? vaultStamp : itemStamp;
  applied.push(change);
  if (change.op === 'put' ? stampOf(mirrored) !== change.stamp : mirrored !== undefined) return;
  const decide = (current: unknown) => {
    const held = current === undefined ? null : stampOf(current);
    if (current !== undefined && held !== change.base && held !== change.stamp) return;
    if (change.kind === 'item') {
      const whole: VaultItem = { ...(mirrored as VaultItem), vaultName: change.vault };
      if (change.op === 'put') putItemRecord(transaction, whole);
      else if (current !== undefined) deleteItemRecord(transaction, change.id);
      return;
    }
    const vaults = transaction.objectStore(VAULTS_STORE);
    if (change.op === 'put') {
      vaults.put(mirrored);
      return;
    }
    if (current === undefined) return;
    vaults.delete(change.name);
    const members = transaction
      .objectStore(ITEMS_STORE)
      .index(VAULT_NAME_INDEX)
      .getAllKeys(IDBKeyRange.only(change.name));
    members.onsuccess = () => {
      for (const id of members.result) deleteItemRecord(transaction, id);
    };
  };
  if (change.kind === 'item') {
    readWholeItem(transaction, change.id, decide);
    return;
  }
  const current = transaction.objectStore(VAULTS_STORE).get(change.name);
  current.onsuccess = () => decide(current.result);
}

/** Puts a record unless the database holds one of its key already: the database's is newer. */
function addIfAbsent(store: IDBObjectStore, key: string, put: () => void): void {
  const held = store.count(key);
  held.onsuccess = () => {
    if (held.result === 0) put();
  };
}

/**
 * Brings into the database what only the mirror holds: everything the mirror has that the
 * database lacks, while the database has not yet taken the mirror in (see SETTLED_KEY), and the
 * writes made without a database (PENDING_KEY). It never replaces a record the database holds
 * with an older copy and never brings back what the database deleted. Returns once the requests
 * are issued: later transactions on these stores run after this one, so they already see the
 * copied records. Never fails.
 */
export function migrateLegacyMirror(connection: IDBDatabase, createdNow = false): void {
  let records: unknown[] = [];
  let pending: PendingChange[];
  let vaults: IDBObjectStore;
  let items: IDBObjectStore;
  let transaction: IDBTransaction;
  try {
    pending = readPendingChanges();
    const settled = !createdNow && readText(SETTLED_KEY) !== null;
    const text = settled ? null : readText(VAULTS_INDEX_KEY);
    if (text !== null) records = parseList<unknown>(text, 'vault list');
    transaction = connection.transaction([VAULTS_STORE, ITEMS_STORE, CONTENTS_STORE], 'readwrite');
    vaults = transaction.objectStore(VAULTS_STORE);
    items = transaction.objectStore(ITEMS_STORE);
  } catch (error) {
    console.warn(MIGRATION_NOTICE, error);
    return;
  }
  const applied: PendingChange[] = [];
  transaction.oncomplete = () => markSettled(applied);
  // a damaged entry is skipped, never the ones after it: the mirror may be their only copy
  for (const record of records) {
    if (!isWellFormedVault(record)) {
      console.warn(MIGRATION_NOTICE, new TypeError('Skipped a damaged vault record.'), record);
      continue;
    }
    try {
      addIfAbsent(vaults, record.name, () => vaults.put(record));
    } catch (error) {
      console.warn(MIGRATION_NOTICE, error);
      continue;
    }
    let list: unknown[];
    try {
      const itemsText = readText(itemsKey(record.name));
      if (itemsText === null) continue;
      list = parseList<unknown>(itemsText, 'item list');
    } catch (error) {
      console.warn(MIGRATION_NOTICE, error);
      continue;
    }
    for (const item of list) {
      if (!isWellFormedItem(item)) {
        console.warn(MIGRATION_NOTICE, new TypeError('Skipped a damaged item.'), item);
        continue;
      }
      try {
        const whole = { ...item, vaultName: record.name };
        addIfAbsent(items, item.id, () => putItemRecord(transaction, whole));
      } catch (error) {
        console.warn(MIGRATION_NOTICE, error);
      }
    }
  }
  for (const change of pending) {
    try {
      applyPending(change, transaction, applied);
    } catch (error) {
      console.warn(MIGRATION_NOTICE, error);
    }
  }
}

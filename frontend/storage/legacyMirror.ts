// The key-value mirror: a second copy of every vault and item list in Web Storage, as compact
// JSON. It is how a profile that only ever had Web Storage reaches the database (the migration
// below, at the first open of each page load, see connection.ts), and how the store keeps working when the page
// has no object database at all.

import {
  ITEMS_STORE,
  VAULTS_STORE,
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
 * ignored. An entry the database lacks is kept: it may be the only copy of a vault whose
 * migration has not landed, and dropping it would lose that vault's canary for good.
 */
export function mirrorVaultList(records: VaultRecord[]): void {
  try {
    const listed = new Set(records.map((record) => record.name));
    let onlyMirrored: unknown[] = [];
    const text = readText(VAULTS_INDEX_KEY);
    if (text !== null) {
      try {
        onlyMirrored = parseList<unknown>(text, 'vault list').filter(
          (entry) =>
            !(
              entry !== null &&
              typeof entry === 'object' &&
              listed.has((entry as VaultRecord).name)
            ),
        );
      } catch {
        // text that is not a list holds no vault to keep; the database's list replaces it
      }
    }
    writeText(VAULTS_INDEX_KEY, JSON.stringify([...records, ...onlyMirrored]));
  } catch {
    // the listing is still good; the next one tries again
  }
}

/** Replaces the vault of the same name, or appends it. Invalid JSON or a full store fails. */
export function mirrorSavedVault(record: VaultRecord): void {
  const text = readText(VAULTS_INDEX_KEY);
  const records = text === null ? [] : parseList<VaultRecord>(text, 'vault list');
  const at = records.findIndex((existing) => existing?.name === record.name);
  if (at === -1) records.push(record);
  else records[at] = record;
  writeText(VAULTS_INDEX_KEY, JSON.stringify(records));
}

/** Removes the vault from the list, then its item list. Invalid JSON or a full store fails, keeping the items. */
export function mirrorDeletedVault(name: string): void {
  const text = readText(VAULTS_INDEX_KEY);
  if (text !== null) {
    const records = parseList<VaultRecord>(text, 'vault list');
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

/** Stores an item list if it is under the limit; tells whether the mirror now holds it. */
function storeItemList(vaultName: string, text: string): boolean {
  if (text.length >= MIRROR_LIMIT) return false;
  try {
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

/** Replaces the item of the same id in the vault's list, or appends it. Tells whether the mirror holds it. */
export function mirrorAddedItem(vaultName: string, record: VaultItem): boolean {
  if (certainlyOverLimit([record])) return false;
  try {
    const items = readMirroredItems(vaultName, 'fail');
    const at = items.findIndex((existing) => existing?.id === record.id);
    if (at === -1) items.push(record);
    else items[at] = record;
    return storeItemList(vaultName, JSON.stringify(items));
  } catch {
    return false;
  }
}

/** Stores the list exactly as the caller gave it. Tells whether the mirror holds it. */
export function mirrorReplacedItems(vaultName: string, items: readonly VaultItem[]): boolean {
  if (certainlyOverLimit(items)) return false;
  try {
    return storeItemList(vaultName, JSON.stringify(items));
  } catch {
    return false;
  }
}

/**
 * Removes the item from the vault's list, with no size limit. Tells whether the mirror now
 * lacks the item: 'absent' when there is no list to change at all.
 */
export function mirrorDeletedItem(vaultName: string, id: string): 'removed' | 'absent' | 'failed' {
  try {
    if (readText(itemsKey(vaultName)) === null) return 'absent';
    const items = readMirroredItems(vaultName, 'fail');
    writeText(itemsKey(vaultName), JSON.stringify(items.filter((item) => item?.id !== id)));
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

/**
 * Copies every mirrored vault and item into the database, replacing records of the same key.
 * Adds and replaces only. Returns once the puts are issued: later transactions on these stores
 * run after this one, so they already see the copied records. Never fails.
 */
export function migrateLegacyMirror(connection: IDBDatabase): void {
  let records: unknown[];
  let vaults: IDBObjectStore;
  let items: IDBObjectStore;
  try {
    const text = readText(VAULTS_INDEX_KEY);
    if (text === null) return;
    records = parseList<unknown>(text, 'vault list');
    const transaction = connection.transaction([VAULTS_STORE, ITEMS_STORE], 'readwrite');
    vaults = transaction.objectStore(VAULTS_STORE);
    items = transaction.objectStore(ITEMS_STORE);
  } catch (error) {
    console.warn(MIGRATION_NOTICE, error);
    return;
  }
  // a damaged entry is skipped, never the ones after it: the mirror may be their only copy
  for (const record of records) {
    if (!isWellFormedVault(record)) {
      console.warn(MIGRATION_NOTICE, new TypeError('Skipped a damaged vault record.'), record);
      continue;
    }
    try {
      vaults.put(record);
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
        items.put({ ...item, vaultName: record.name });
      } catch (error) {
        console.warn(MIGRATION_NOTICE, error);
      }
    }
  }
}

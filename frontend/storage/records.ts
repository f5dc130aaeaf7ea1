// What the vault database and its key-value mirror store: the record shapes, the item
// categories and the names of the database, its stores and its index. Stored profiles depend on
// every name here.

import type { SealedPayload } from '../crypto/sealedPayload';

/** "Video" is never written here, but the file viewer honours it on stored items. */
export type ItemCategory = 'Credential' | 'Text' | 'File' | 'Image' | 'Video';

/** A vault's stored header; fields in the order they are written. */
export interface VaultRecord {
  name: string;
  canary: SealedPayload;
  biometricEnrollment: boolean;
  createdAt: string;
}

/**
 * What the item list, search, sorting and the dashboard know of an item: its record without the
 * sealed contents, which are read by id only when the item itself is opened, saved or exported.
 */
export interface ListedItem {
  id: string;
  vaultName: string;
  name: string;
  category: ItemCategory;
  mimeType: string;
  size: number;
  createdAt: string;
}

/** One stored item; fields in the order they are written. */
export interface VaultItem extends ListedItem {
  encryptedPayload: SealedPayload;
}

/** The listed fields of an item, so a list in memory never holds its sealed contents. */
export function listedOf(item: ListedItem): ListedItem {
  const { id, vaultName, name, category, mimeType, size, createdAt } = item;
  return { id, vaultName, name, category, mimeType, size, createdAt };
}

export const DATABASE_NAME = 'TavrinKelmire_VaultDB';
/** Version 2 added the listing index; a version-1 database is upgraded when it is opened. */
export const DATABASE_VERSION = 2;
export const VAULTS_STORE = 'vaults';
export const ITEMS_STORE = 'vault_items';
export const VAULT_NAME_INDEX = 'vaultName';

/**
 * The index the item list is read from. Its key carries every listed field, so a key cursor over
 * it gives the list without the engine loading one record, and so without one sealed payload: a
 * vault of large files lists as fast as one of passwords. Keeping the records whole (rather than
 * moving the contents to a store of their own) leaves every write, the restore, the mirror's
 * migration and the record shape as they were, and the upgrade only builds an index inside its
 * versionchange transaction, which lands whole or not at all. A record lacking a listed field (or
 * holding one that is no key) is left out of the index; the listing finds such records among the
 * vault index's keys and reads those alone.
 */
export const LISTING_INDEX = 'listing';
export const LISTING_KEY_PATH = [
  'vaultName',
  'id',
  'name',
  'category',
  'mimeType',
  'size',
  'createdAt',
] as const;

const isText = (value: unknown): value is string => typeof value === 'string';
const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** A vault header the page can show, check a passcode against and delete; anything else is damage. */
export function isWellFormedVault(value: unknown): value is VaultRecord {
  return isObject(value) && isText(value.name) && isObject(value.canary) && isText(value.createdAt);
}

/** An item the page can list, sort, open and write back. */
export function isWellFormedItem(value: unknown): value is VaultItem {
  return (
    isWellFormedListedItem(value) &&
    isObject((value as { encryptedPayload?: unknown }).encryptedPayload)
  );
}

/** An item the page can list, sort and open by id; its sealed contents are checked when read. */
export function isWellFormedListedItem(value: unknown): value is ListedItem {
  return (
    isObject(value) &&
    isText(value.id) &&
    value.id !== '' &&
    isText(value.name) &&
    isText(value.category) &&
    isText(value.mimeType) &&
    typeof value.size === 'number' &&
    isText(value.createdAt)
  );
}

/** The well-formed records of a list read from a store; the others are skipped with a warning. */
export function keepWellFormed<T>(
  records: readonly unknown[],
  isWellFormed: (value: unknown) => value is T,
  where: string,
): T[] {
  const kept: T[] = [];
  for (const record of records) {
    if (isWellFormed(record)) kept.push(record);
    else console.warn(`Skipped a damaged record in ${where}:`, record);
  }
  return kept;
}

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
/**
 * Version 2 added a listing index; version 3 moved the sealed contents into a store of their own
 * and dropped that index. An older database is upgraded when it is opened.
 */
export const DATABASE_VERSION = 3;
export const VAULTS_STORE = 'vaults';
export const ITEMS_STORE = 'vault_items';
export const VAULT_NAME_INDEX = 'vaultName';

/**
 * The sealed contents of the items, keyed by item id (out of line), beside the items' listed
 * records. The engine (WebKitGTK) reads a record's whole value for every read that touches it,
 * even a key cursor over an index, so while the items' records carried their contents a vault of
 * large files took seconds and hundreds of MiB to list. Kept apart, the listed records are a few
 * hundred bytes each: the list, search, sorting, the dashboard, a rename and a deletion read no
 * contents, and opening an item reads its own alone. Every write of an item puts (or deletes) both
 * in one transaction, so a save, an import, a deletion or a restore lands whole or not at all.
 */
export const CONTENTS_STORE = 'item_contents';
/** The member of an item's record that lives in the contents store. */
export const CONTENTS_MEMBER = 'encryptedPayload';

/** Version 2's index over every listed field; an upgrade to version 3 deletes it. */
export const LISTING_INDEX = 'listing';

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

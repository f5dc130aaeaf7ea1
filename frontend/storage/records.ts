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
    isObject(value) &&
    isText(value.id) &&
    value.id !== '' &&
    isText(value.name) &&
    isText(value.category) &&
    isText(value.mimeType) &&
    typeof value.size === 'number' &&
    isObject(value.encryptedPayload) &&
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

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

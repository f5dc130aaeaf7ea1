// What every vault write checks before it starts and how it settles with the mirror once the
// database has answered: shared by the store's operations (vaultDatabase.ts) and the restore
// (vaultRestore.ts).

import { guarded, type DatabaseOutcome } from './connection';
import { deleteItemRecord } from './itemContents';
import type { MirrorRole } from './legacyMirror';
import {
  ITEMS_STORE,
  VAULTS_STORE,
  VAULT_NAME_INDEX,
  type VaultItem,
  type VaultRecord,
} from './records';
import { VaultWriteLostError } from './storeErrors';

/**
 * Takes a vault write's mirror step once the database has answered. A write the database refused
 * fails and leaves the mirror alone (a mirror ahead of the database would bring a write reported
 * as failed back at the next start); without a database the mirror is the store, so its failure
 * is the write's; a write the database holds is done even when the mirror cannot follow.
 */
export function settleVaultWrite(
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

export function requireVaultRecord(record: VaultRecord): void {
  if (record === null || typeof record !== 'object' || typeof record.name !== 'string') {
    throw new TypeError('A vault record needs a text name.');
  }
}

export function requireItems(items: readonly VaultItem[]): void {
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

export function storedRecord(vaultName: string, item: VaultItem): VaultItem {
  return { ...item, vaultName };
}

/** A stored item's size is mostly its sealed text. */
export function payloadLength(item: VaultItem): number {
  const ciphertext = item.encryptedPayload?.ciphertext;
  return typeof ciphertext === 'string' ? ciphertext.length : 0;
}

import { foldCase } from './nameCase';

/** Whether one of `storedNames` is `name` in any letter case: vault names are told apart so. */
export function nameIsTaken(storedNames: readonly string[], name: string): boolean {
  const wanted = foldCase(name);
  return storedNames.some((stored) => foldCase(stored) === wanted);
}

/**
 * Reads the stored vault names inside the transaction and goes on with them only when none is
 * `name` in any letter case; otherwise the transaction is aborted and the answer's `taken` says why.
 */
export function whenNameIsFree(
  transaction: IDBTransaction,
  name: string,
  then: (storedNames: string[]) => void,
): { readonly taken: boolean } {
  const answer = { taken: false };
  const names = transaction.objectStore(VAULTS_STORE).getAllKeys();
  names.onsuccess = guarded(transaction, () => {
    const storedNames = names.result as string[];
    answer.taken = nameIsTaken(storedNames, name);
    if (answer.taken) transaction.abort();
    else then(storedNames);
  });
  return answer;
}

/**
 * Deletes, inside the transaction (which holds the items and their contents), every item filed
 * under `name`, and hands on their ids (in `removed` too, which the caller keeps to forget them
 * once the transaction has landed).
 */
export function deleteItemsFiledUnder(
  transaction: IDBTransaction,
  name: string,
  removed: string[],
  then: () => void = () => undefined,
): void {
  const items = transaction.objectStore(ITEMS_STORE);
  const ids = items.index(VAULT_NAME_INDEX).getAllKeys(IDBKeyRange.only(name));
  ids.onsuccess = guarded(transaction, () => {
    for (const id of ids.result as string[]) {
      deleteItemRecord(transaction, id);
      removed.push(id);
    }
    then();
  });
}

// A sealed backup merged into the vault of its name, when the backup's passcode opens that vault:
// every item of either is kept. An item of the backup that the vault lacks comes back; one the
// vault holds exactly as the backup does changes nothing; one the vault holds otherwise stays as
// the vault has it, and the backup's version comes in beside it as a copy named after the backup.
// A backup does not say what was deleted after it was made, so an item deleted since comes back:
// a merge never loses what either side holds. Merging the same backup again adds nothing.
//
// The items go in through the vault's usual writes, a batch at a time, so a vault that syncs
// carries them to its folder as edits of this machine; a merge cut short by a kill is completed by
// merging the same backup again.

import type { VaultItem } from '../storage/records';
import {
  MOST_ITEMS_PER_WRITE,
  addItems,
  idsHeldElsewhere,
  listItems,
  readItem,
} from '../storage/vaultDatabase';
import { makeItemId } from './itemIds';

export interface MergeCount {
  /** Items of the backup the vault lacked. */
  readonly added: number;
  /** Items the vault held otherwise, whose backup version came in as a copy. */
  readonly copies: number;
}

/** The name a backup's version of an item the vault changed since comes in under. */
export function backupCopyName(name: string, fileName: string): string {
  return `${name} (from backup ${fileName})`;
}

function sameItem(here: VaultItem, backup: VaultItem): boolean {
  const a = here.encryptedPayload;
  const b = backup.encryptedPayload;
  return (
    here.name === backup.name &&
    here.category === backup.category &&
    here.mimeType === backup.mimeType &&
    here.size === backup.size &&
    a.ciphertext === b.ciphertext &&
    a.iv === b.iv &&
    a.salt === b.salt
  );
}

async function digestText(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)]
    .slice(0, 8)
    .map((byte) => byte.toString(16).padStart(2, '0'))
    .join('');
}

/** Merges the backup's items into the stored vault `vaultName`. */
export async function mergeBackupInto(
  vaultName: string,
  backupItems: readonly VaultItem[],
  fileName: string,
): Promise<MergeCount> {
  const here = new Set((await listItems(vaultName)).map((listed) => listed.id));
  const incoming: VaultItem[] = [];
  let copies = 0;
  for (const item of backupItems) {
    const own = { ...item, vaultName };
    if (!here.has(item.id)) {
      incoming.push(own);
      continue;
    }
    if (sameItem(await readItem(vaultName, item.id), own)) continue;
    // the copy's id comes from the version it holds, so the same backup merged again finds it
    const id = `${item.id}~backup-${await digestText(item.encryptedPayload.ciphertext)}`;
    if (here.has(id)) continue;
    incoming.push({ ...own, id, name: backupCopyName(item.name, fileName) });
    copies++;
  }
  // an id another vault here holds is given up for a new one (an id carries nothing sealed)
  const taken = new Set(
    await idsHeldElsewhere(
      vaultName,
      incoming.map((item) => item.id),
    ),
  );
  const inUse = new Set([...here, ...incoming.map((item) => item.id), ...taken]);
  const stored = incoming.map((item) => {
    if (!taken.has(item.id)) return item;
    let id = makeItemId();
    while (inUse.has(id)) id = makeItemId();
    inUse.add(id);
    return { ...item, id };
  });
  for (let start = 0; start < stored.length; start += MOST_ITEMS_PER_WRITE) {
    await addItems(vaultName, stored.slice(start, start + MOST_ITEMS_PER_WRITE));
  }
  return { added: stored.length - copies, copies };
}

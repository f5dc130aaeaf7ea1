// The items the item modals' tests open and save: sealed for real under one vault's passcode and
// stored, and what the modals hold of them.
import { openPayload, sealPayload } from '../crypto/sealedPayload';
import { writeCredentialPlaintext } from '../shell/credentialPlaintext';
import type { ShellStore } from '../shell/shellStore';
import type { ItemCategory, VaultItem } from '../storage/records';
import { addItem } from '../storage/vaultDatabase';
import { item as storedItem } from './fixtures';
import { openShell } from './shellKit';

export const VAULT = 'Vault_A';
export const PASSCODE = 'pass phrase';

/** The workspace of VAULT, open, listing `items`. */
export function openStore(items: VaultItem[] = []): ShellStore {
  return openShell(VAULT, PASSCODE, items);
}

/** An item of VAULT sealed under PASSCODE and stored; its name is `<id>-name`. */
export async function sealedItem(
  id: string,
  category: ItemCategory,
  content: string | Uint8Array,
  changes: Partial<VaultItem> = {},
): Promise<VaultItem> {
  const item = storedItem(id, VAULT, {
    name: `${id}-name`,
    category,
    mimeType: category === 'Credential' ? 'application/json' : 'text/plain',
    size: 77,
    encryptedPayload: await sealPayload(content, PASSCODE),
    ...changes,
  });
  await addItem(VAULT, item);
  return item;
}

export const credentialText = (username: string, password: string, notes: string) =>
  writeCredentialPlaintext({ username, password, notes });

/** The file viewer's bytes, when the viewer is open and has them. */
export function viewerBytes(store: ShellStore): ArrayBuffer | null {
  const modal = store.get().itemModal;
  return modal?.kind === 'viewer' ? modal.bytes : null;
}

export async function decrypt(item: VaultItem): Promise<string> {
  return openPayload(item.encryptedPayload, PASSCODE);
}

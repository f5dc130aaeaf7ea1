import { listItems, listVaults } from '../storage/vaultDatabase';
import type { ShellStore } from './shellStore';

// A failed listing shows an empty list and tells the console only: at start the user can
// still create a vault, and nothing on the screen would help them act on the cause.

export async function loadVaultList(store: ShellStore): Promise<void> {
  try {
    const vaults = await listVaults();
    store.update({ vaultList: vaults });
  } catch (failure) {
    console.error('Failed to read vaults index', failure);
    store.update({ vaultList: [] });
  }
}

export async function loadVaultItems(store: ShellStore, vaultName: string): Promise<void> {
  try {
    const items = await listItems(vaultName);
    store.update({ itemList: items });
  } catch (failure) {
    console.error('Failed to read vault items', failure);
    store.update({ itemList: [] });
  }
}

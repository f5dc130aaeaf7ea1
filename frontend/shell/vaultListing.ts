import { databaseIsNewer } from '../storage/connection';
import { listItems, listVaults } from '../storage/vaultDatabase';
import { showAlert } from './dialogRequests';
import type { ShellStore } from './shellStore';

// A failed listing shows an empty list and tells the console only: at start the user can
// still create a vault, and nothing on the screen would help them act on the cause.

export const NEWER_DATABASE_TITLE = 'Newer Vault Database';
export const NEWER_DATABASE_MESSAGE =
  'The vault database in this profile was written by a newer version of Tavrin Kelmire, which ' +
  'this version cannot read. Until you open it with that version again, this one works from ' +
  'the backup copy in local storage, which may lack recent items or large files. The newer ' +
  'database is left exactly as it is.';

export async function loadVaultList(store: ShellStore): Promise<void> {
  try {
    const vaults = await listVaults();
    store.update({ vaultList: vaults });
  } catch (failure) {
    console.error('Failed to read vaults index', failure);
    store.update({ vaultList: [] });
  }
  // a store that quietly showed only part of the vaults would look like lost data
  if (databaseIsNewer()) showAlert(store, NEWER_DATABASE_TITLE, NEWER_DATABASE_MESSAGE);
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

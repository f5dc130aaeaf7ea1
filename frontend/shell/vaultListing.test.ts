import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DATABASE_NAME, DATABASE_VERSION } from '../storage/records';
import { VAULTS_INDEX_KEY } from '../storage/legacyMirror';
import { insertNewVault } from '../storage/vaultDatabase';
import { vault } from '../testing/fixtures';
import { freshProfile, reloadPage } from '../testing/storeKit';
import { createShellStore } from './shellStore';
import { loadVaultList, NEWER_DATABASE_MESSAGE, NEWER_DATABASE_TITLE } from './vaultListing';

beforeEach(() => {
  freshProfile();
});
afterEach(() => {
  vi.restoreAllMocks();
});

/** The profile's database as a newer version of the program leaves it: upgraded past this one's. */
function upgradeDatabase(): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, DATABASE_VERSION + 1);
    request.onupgradeneeded = () => request.result.createObjectStore('from_the_future');
    request.onsuccess = () => {
      request.result.close();
      resolve();
    };
    request.onerror = () => reject(request.error);
  });
}

describe('the vault list at start', () => {
  it('with a database of a newer version: the mirror answers, an alert says why, the database stays', async () => {
    await insertNewVault(vault('Kept'));
    await reloadPage();
    await upgradeDatabase();
    await reloadPage();
    const store = createShellStore();
    await loadVaultList(store);

    expect(store.get().vaultList.map((v) => v.name)).toEqual(['Kept']);
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      title: NEWER_DATABASE_TITLE,
      message: NEWER_DATABASE_MESSAGE,
    });
    // a new vault goes to the mirror; the newer database is not touched
    await insertNewVault(vault('Offline'));
    expect(
      JSON.parse(localStorage.getItem(VAULTS_INDEX_KEY)!).map((v: { name: string }) => v.name),
    ).toEqual(['Kept', 'Offline']);
    const versions = await indexedDB.databases();
    expect(versions).toEqual([{ name: DATABASE_NAME, version: DATABASE_VERSION + 1 }]);
  });

  it('with a database of its own version says nothing', async () => {
    await insertNewVault(vault('Kept'));
    const store = createShellStore();
    await loadVaultList(store);
    expect(store.get().vaultList.map((v) => v.name)).toEqual(['Kept']);
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });
});

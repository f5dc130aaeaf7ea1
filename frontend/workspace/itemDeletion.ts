import { nameInText } from '../design/visibleName';
import { logActivity } from '../shell/activityStream';
import { showAlert, showConfirm } from '../shell/dialogRequests';
import { isStillOpen, type ShellStore } from '../shell/shellStore';
import { deleteItem } from '../storage/vaultDatabase';

export const DELETE_ITEM_TITLE = 'Delete Encrypted Item';
export const DELETION_ERROR_TITLE = 'Deletion Error';

export function deleteItemQuestion(name: string): string {
  return `Are you sure you want to delete "${nameInText(name)}" permanently?`;
}

export function notDeletedMessage(name: string, failure: unknown): string {
  const reason = failure instanceof Error && failure.message ? ` ${failure.message}` : '';
  return `"${nameInText(name)}" was not deleted and is still in the vault.${reason}`;
}

/**
 * Asks, then deletes the item from the store and from the list as it is when the store is done,
 * so items an import appended meanwhile stay. A deletion the store could not make leaves the item
 * listed and logs nothing.
 */
export function requestDeleteItem(store: ShellStore, id: string): void {
  const found = store.get().itemList.find((item) => item.id === id);
  const shownName = found?.name ? found.name : 'this item';

  showConfirm(store, DELETE_ITEM_TITLE, deleteItemQuestion(shownName), async () => {
    const openVault = store.get().openVault;
    if (!openVault) return;
    try {
      await deleteItem(openVault.vaultName, id);
    } catch (failure) {
      console.error('Item deletion failed', failure);
      showAlert(store, DELETION_ERROR_TITLE, notDeletedMessage(shownName, failure));
      return;
    }
    if (isStillOpen(store, openVault)) {
      store.update((state) => ({ itemList: state.itemList.filter((item) => item.id !== id) }));
    }
    if (found) {
      const line = `Shredded item block: [${nameInText(found.name)}] permanently from disk sector.`;
      logActivity(store, line);
    }
  });
}

// Saving what an item modal hands back: a new note or credential, an update of one, a file's new
// name. Each writes that one item; the list in memory holds items as listed, without contents.
//
// Every save waits for crypto or storage, and the user may act meanwhile. Each one therefore
// notes the OpenVault it began under and changes nothing when another one (or none) is open by
// the time it resumes: a lock, even one followed by unlocking the same vault, drops its result.

import { sealPayload, type SealedPayload } from '../crypto/sealedPayload';
import { nameInText } from '../design/visibleName';
import { listedOf, type ItemCategory, type ListedItem, type VaultItem } from '../storage/records';
import { addItem, renameItem as storeNewName } from '../storage/vaultDatabase';
import { logActivity } from './activityStream';
import { showAlert, showPrompt } from './dialogRequests';
import { ENCRYPTION_ERROR_TITLE, failureMessage, STORAGE_ERROR_TITLE } from './failures';
import { makeItemId } from './itemIds';
import { isStillOpen, type NoteForm, type OpenVault, type ShellStore } from './shellStore';

/** What the credential editor hands back: the trimmed label and the credential's JSON text. */
export interface CredentialSubmission {
  title: string;
  data: string;
}

export const NOTE_SEAL_FALLBACK = 'Encryption failed for note block.';
export const CREDENTIAL_SEAL_FALLBACK = 'Encryption failed for credential block.';
export const STORE_FALLBACK = 'The change could not be stored.';

// Stores with a save being sealed: a second click on "Seal & Encrypt" meanwhile would store the
// same note twice. Kept out of the shell state, as no screen shows it; keyed by the store, so
// every shell has its own.
const savesInProgress = new WeakSet<ShellStore>();

// ---- renaming a file ----------------------------------------------------------------------

export function promptRename(store: ShellStore, vault: OpenVault, item: ListedItem): void {
  showPrompt(
    store,
    'Rename File Designation',
    `Enter a new name for "${nameInText(item.name)}":`,
    item.name,
    'New name',
    (text) => renameItem(store, vault, item.id, text),
  );
}

async function renameItem(store: ShellStore, vault: OpenVault, id: string, text: string) {
  const name = text.trim();
  if (!name || !isStillOpen(store, vault)) return;
  const before = store.get().itemList.find((entry) => entry.id === id);
  if (!before) return;
  const renamed: ListedItem = { ...before, name };
  // shown at once; the list goes back when the store does not take it
  store.update((state) => ({ itemList: withEntry(state.itemList, renamed) }));
  try {
    // only the listed record is rewritten: a rename never reads the file's contents
    await storeNewName(vault.vaultName, id, name);
  } catch (failure) {
    if (!isStillOpen(store, vault)) return;
    restoreEntry(store, renamed, before);
    showAlert(store, STORAGE_ERROR_TITLE, failureMessage(failure, STORE_FALLBACK));
  }
}

// ---- saving --------------------------------------------------------------------------------

interface SaveKind {
  category: Extract<ItemCategory, 'Text' | 'Credential'>;
  mimeType: string;
  sealFallback: string;
  modal: 'note' | 'credential';
  updatedLine: (title: string) => string;
  createdLine: (title: string, content: string) => string;
}

const NOTE: SaveKind = {
  category: 'Text',
  mimeType: 'text/plain',
  sealFallback: NOTE_SEAL_FALLBACK,
  modal: 'note',
  updatedLine: (title) => `Updated & re-encrypted text note: [${nameInText(title)}].`,
  createdLine: (title, text) =>
    `Encrypted & saved new text note: [${nameInText(title)}] (${text.length} chars).`,
};

const CREDENTIAL: SaveKind = {
  category: 'Credential',
  mimeType: 'application/json',
  sealFallback: CREDENTIAL_SEAL_FALLBACK,
  modal: 'credential',
  updatedLine: (title) => `Updated & re-sealed login block: [${nameInText(title)}].`,
  createdLine: (title) => `Created & sealed new credential node: [${nameInText(title)}].`,
};

export function saveNote(store: ShellStore, form: NoteForm): Promise<void> {
  return saveItem(store, NOTE, form.title, form.text);
}

export function saveCredential(store: ShellStore, submission: CredentialSubmission): Promise<void> {
  return saveItem(store, CREDENTIAL, submission.title, submission.data);
}

async function saveItem(
  store: ShellStore,
  kind: SaveKind,
  title: string,
  content: string,
): Promise<void> {
  const { openVault: vault, itemModal: editor } = store.get();
  if (!vault || savesInProgress.has(store)) return;
  const editingItem = editor?.kind === kind.modal ? editor.item : null;
  savesInProgress.add(store);
  try {
    let sealed: SealedPayload;
    try {
      sealed = await sealPayload(content, vault.vaultKey);
    } catch (failure) {
      if (!isStillOpen(store, vault)) return;
      showAlert(store, ENCRYPTION_ERROR_TITLE, failureMessage(failure, kind.sealFallback));
      return;
    }
    if (!isStillOpen(store, vault)) return;

    const createdAt = new Date().toISOString();
    const previous = editingItem && store.get().itemList.find((e) => e.id === editingItem.id);
    // the entry may have left the list while its editor was open: the user's text is kept all the same
    const base = previous ?? editingItem;
    const saved: VaultItem = base
      ? {
          id: base.id,
          vaultName: base.vaultName,
          name: title,
          category: base.category,
          mimeType: base.mimeType,
          size: base.size,
          encryptedPayload: sealed,
          createdAt,
        }
      : {
          id: makeItemId(),
          vaultName: vault.vaultName,
          name: title,
          category: kind.category,
          mimeType: kind.mimeType,
          size: content.length,
          encryptedPayload: sealed,
          createdAt,
        };

    const listed = listedOf(saved);
    store.update((state) => ({ itemList: withEntry(state.itemList, listed) }));
    try {
      await addItem(vault.vaultName, saved);
    } catch (failure) {
      // landed nowhere: the list goes back and the editor stays open with what was typed
      if (!isStillOpen(store, vault)) return;
      restoreEntry(store, listed, previous ?? null);
      showAlert(store, STORAGE_ERROR_TITLE, failureMessage(failure, STORE_FALLBACK));
      return;
    }
    if (!isStillOpen(store, vault)) return;
    logActivity(store, editingItem ? kind.updatedLine(title) : kind.createdLine(title, content));
    // the editor closes, unless the user has closed it (and perhaps opened another) meanwhile
    store.update((state) => (state.itemModal === editor ? { itemModal: null } : {}));
  } finally {
    savesInProgress.delete(store);
  }
}

/** The list with the entry of the same id replaced in its place, or the entry appended. */
function withEntry(list: readonly ListedItem[], entry: ListedItem): ListedItem[] {
  const at = list.findIndex((candidate) => candidate.id === entry.id);
  if (at < 0) return [...list, entry];
  return list.map((candidate, i) => (i === at ? entry : candidate));
}

/** Takes back a change the store did not hold, unless something else has replaced it meanwhile. */
function restoreEntry(store: ShellStore, changed: ListedItem, previous: ListedItem | null): void {
  store.update((state) => ({
    itemList: previous
      ? state.itemList.map((entry) => (entry === changed ? previous : entry))
      : state.itemList.filter((entry) => entry !== changed),
  }));
}

// The shell's side of the three item modals: which modal an item goes to, opening its sealed
// content with the open vault's passcode, turning what an editor hands back into a new item or an
// update, and writing the vault's whole item list back.
//
// Every flow waits for crypto or storage, and the user may act meanwhile. Each flow therefore
// notes the OpenVault it began under and changes nothing when another one (or none) is open by
// the time it resumes: a lock, even one followed by unlocking the same vault, drops its result.

import { openPayload, sealPayload, type SealedPayload } from '../crypto/sealedPayload';
import { GENERIC_MIME_TYPE } from '../design/fileTypes';
import { nameInText } from '../design/visibleName';
import type { ItemCategory, VaultItem } from '../storage/records';
import { replaceItems } from '../storage/vaultDatabase';
import { logActivity } from './activityStream';
import { readCredentialPlaintext } from './credentialPlaintext';
import {
  DECRYPTION_ERROR_TITLE,
  ENCRYPTION_ERROR_TITLE,
  failureMessage,
  STORAGE_ERROR_TITLE,
} from './failures';
import { makeItemId } from './itemIds';
import { showAlert, showPrompt } from './dialogRequests';
import {
  isStillOpen,
  type ItemModal,
  type NoteForm,
  type OpenVault,
  type ShellState,
  type ShellStore,
} from './shellStore';
import { formatKilobytes } from './sizeText';

/** What the credential editor hands back: the trimmed label and the credential's JSON text. */
export interface CredentialSubmission {
  title: string;
  data: string;
}

export const NOTE_SEAL_FALLBACK = 'Encryption failed for note block.';
export const CREDENTIAL_SEAL_FALLBACK = 'Encryption failed for credential block.';
export const OPEN_FALLBACK =
  'Failed to decrypt file segments. Please check master password integrity.';
export const EDIT_FALLBACK = 'Failed to decrypt item for editing.';
export const STORE_FALLBACK = 'The change could not be stored.';

// ---- bookkeeping of flows in progress ------------------------------------------------------

// These two stay out of the shell state on purpose: they are tokens of flows in progress that
// no screen shows, and a change of them must not draw anything again. They are keyed by the
// store, so every shell (the page's, each test's) has its own.

// The open or edit the user asked for last. An earlier one that finishes later is dropped, so a
// slow decryption never shows its content under another item's name or over a closed viewer.
const latestOpenRequest = new WeakMap<ShellStore, object>();

// Stores with a save being sealed: a second click on "Seal & Encrypt" meanwhile would store the
// same note twice.
const savesInProgress = new WeakSet<ShellStore>();

function beginOpenRequest(store: ShellStore): object {
  const request = {};
  latestOpenRequest.set(store, request);
  return request;
}

function forgetOpenRequest(store: ShellStore): void {
  latestOpenRequest.delete(store);
}

function isLatestOpenRequest(store: ShellStore, request: object, vault: OpenVault): boolean {
  return latestOpenRequest.get(store) === request && isStillOpen(store, vault);
}

// ---- starting and closing ------------------------------------------------------------------

export function startNewNote(store: ShellStore): void {
  if (!store.get().openVault) return;
  forgetOpenRequest(store);
  store.update({ itemModal: { kind: 'note', item: null, initialValue: null } });
}

export function startNewCredential(store: ShellStore): void {
  if (!store.get().openVault) return;
  forgetOpenRequest(store);
  store.update({
    itemModal: { kind: 'credential', item: null, initialValue: null, isReadOnly: false },
  });
}

function closeModal(store: ShellStore, kind: ItemModal['kind']): void {
  if (store.get().itemModal?.kind === kind) store.update({ itemModal: null });
}

export function closeCredentialEditor(store: ShellStore): void {
  closeModal(store, 'credential');
}

export function closeNoteEditor(store: ShellStore): void {
  closeModal(store, 'note');
}

/** Dropping the bytes makes the viewer revoke its object URL. */
export function closeFileViewer(store: ShellStore): void {
  forgetOpenRequest(store);
  closeModal(store, 'viewer');
}

/**
 * The flow state once a vault is locked: the item modal closed and every decrypted value gone (the
 * editors' texts, the item being edited, the viewer's bytes), so nothing of the locked vault's
 * plaintext stays in memory behind the launchpad.
 */
export function itemFlowsAfterLock(): Partial<ShellState> {
  return { itemModal: null };
}

// ---- opening and editing -------------------------------------------------------------------

/** "Decrypt & Open": a note into its editor, a credential read-only, anything else into the viewer. */
export async function openItem(store: ShellStore, item: VaultItem): Promise<void> {
  const vault = store.get().openVault;
  if (!vault) return;
  if (item.category === 'Text' || item.category === 'Credential') {
    await loadIntoEditor(store, vault, item, 'open');
  } else {
    await loadIntoViewer(store, vault, item);
  }
}

/** "Edit": a note or credential into its editor, editable; any other item is renamed. */
export async function editItem(store: ShellStore, item: VaultItem): Promise<void> {
  const vault = store.get().openVault;
  if (!vault) return;
  if (item.category === 'Text' || item.category === 'Credential') {
    await loadIntoEditor(store, vault, item, 'edit');
  } else {
    promptRename(store, vault, item);
  }
}

async function loadIntoEditor(
  store: ShellStore,
  vault: OpenVault,
  item: VaultItem,
  purpose: 'open' | 'edit',
): Promise<void> {
  const request = beginOpenRequest(store);
  let modal: ItemModal;
  try {
    const text = await openPayload(item.encryptedPayload, vault.vaultKey, 'string');
    if (item.category === 'Text') {
      modal = { kind: 'note', item, initialValue: { title: item.name, text } };
    } else {
      const { username, password, notes } = readCredentialPlaintext(text);
      modal = {
        kind: 'credential',
        item,
        initialValue: { title: item.name, username, password, notes },
        isReadOnly: purpose === 'open',
      };
    }
  } catch (failure) {
    if (!isLatestOpenRequest(store, request, vault)) return;
    if (purpose === 'open') console.error('Failed to decrypt item', failure);
    const fallback = purpose === 'open' ? OPEN_FALLBACK : EDIT_FALLBACK;
    showAlert(store, DECRYPTION_ERROR_TITLE, failureMessage(failure, fallback));
    return;
  }
  if (!isLatestOpenRequest(store, request, vault)) return;
  store.update({ itemModal: modal });
  if (purpose === 'edit') return;
  logActivity(
    store,
    item.category === 'Text'
      ? `Unsealed and decrypted text document: [${nameInText(item.name)}].`
      : `Unsealed and decrypted credential node: [${nameInText(item.name)}].`,
  );
}

async function loadIntoViewer(store: ShellStore, vault: OpenVault, item: VaultItem): Promise<void> {
  const request = beginOpenRequest(store);
  const size = item.size ?? 0;
  // the viewer shows its decrypting state at once, with what the item's record already says
  const viewer: ItemModal = {
    kind: 'viewer',
    fileName: item.name,
    category: item.category,
    mimeType: item.mimeType || GENERIC_MIME_TYPE,
    size,
    bytes: null,
  };
  store.update({ itemModal: viewer });
  const viewerStillShown = () =>
    isLatestOpenRequest(store, request, vault) && store.get().itemModal === viewer;
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = await openPayload(item.encryptedPayload, vault.vaultKey, 'buffer');
  } catch (failure) {
    console.error('Failed to decrypt item', failure);
    // the viewer keeps its decrypting state behind the alert until the user closes it
    if (viewerStillShown()) {
      showAlert(store, DECRYPTION_ERROR_TITLE, failureMessage(failure, OPEN_FALLBACK));
    }
    return;
  }
  if (!viewerStillShown()) return;
  store.update({ itemModal: { ...viewer, bytes: wholeBuffer(bytes) } });
  logActivity(
    store,
    `Decrypted and loaded file payload: [${nameInText(item.name)}] (${formatKilobytes(size)} KB).`,
  );
}

function wholeBuffer(bytes: Uint8Array<ArrayBuffer>): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return whole ? bytes.buffer : bytes.slice().buffer;
}

function promptRename(store: ShellStore, vault: OpenVault, item: VaultItem): void {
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
  const renamed: VaultItem = { ...before, name };
  try {
    await commitItems(store, vault.vaultName, withEntry(store.get().itemList, renamed));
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
    const current = store.get().itemList;
    const previous = editingItem && current.find((entry) => entry.id === editingItem.id);
    const saved: VaultItem = previous
      ? { ...previous, name: title, encryptedPayload: sealed, createdAt }
      : editingItem
        ? // the entry left the list while its editor was open: keep the user's text all the same
          { ...editingItem, name: title, encryptedPayload: sealed, createdAt }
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

    try {
      await commitItems(store, vault.vaultName, withEntry(current, saved));
    } catch (failure) {
      // landed nowhere: the list goes back and the editor stays open with what was typed
      if (!isStillOpen(store, vault)) return;
      restoreEntry(store, saved, previous ?? null);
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
function withEntry(list: readonly VaultItem[], entry: VaultItem): VaultItem[] {
  const at = list.findIndex((candidate) => candidate.id === entry.id);
  if (at < 0) return [...list, entry];
  return list.map((candidate, i) => (i === at ? entry : candidate));
}

/** Takes back a change the store did not hold, unless something else has replaced it meanwhile. */
function restoreEntry(store: ShellStore, changed: VaultItem, previous: VaultItem | null): void {
  store.update((state) => ({
    itemList: previous
      ? state.itemList.map((entry) => (entry === changed ? previous : entry))
      : state.itemList.filter((entry) => entry !== changed),
  }));
}

// ---- writing the list ----------------------------------------------------------------------

/**
 * Shows the list at once (cards, counts and the storage total follow while the store is written),
 * then makes the store hold exactly that list. An import or deletion whose own write lands while
 * this one waits for its turn is kept by the store, as it is in the list in memory. Fails when the
 * store could hold it nowhere.
 */
export async function commitItems(
  store: ShellStore,
  vaultName: string,
  items: VaultItem[],
): Promise<void> {
  store.update({ itemList: items });
  await replaceItems(vaultName, items);
}

// Opening an item into its modal: which modal an item goes to, opening its sealed content with
// the open vault's passcode, and starting, closing and (at a lock) clearing the modals. "Edit" on
// a file renames it, which the saving side does.
//
// Every flow waits for crypto, and the user may act meanwhile. Each flow therefore notes the
// OpenVault it began under and changes nothing when another one (or none) is open by the time it
// resumes: a lock, even one followed by unlocking the same vault, drops its result.

import { openPayload } from '../crypto/sealedPayload';
import { GENERIC_MIME_TYPE } from '../design/fileTypes';
import { nameInText } from '../design/visibleName';
import type { ListedItem, VaultItem } from '../storage/records';
import { readItem } from '../storage/vaultDatabase';
import { logActivity } from './activityStream';
import { readCredentialPlaintext } from './credentialPlaintext';
import { showAlert } from './dialogRequests';
import { DECRYPTION_ERROR_TITLE, failureMessage, STORAGE_ERROR_TITLE } from './failures';
import { promptRename } from './itemSaving';
import {
  isStillOpen,
  type ItemModal,
  type OpenVault,
  type ShellState,
  type ShellStore,
} from './shellStore';
import { formatKilobytes } from './sizeText';

export const OPEN_FALLBACK =
  'Failed to decrypt file segments. Please check master password integrity.';
export const EDIT_FALLBACK = 'Failed to decrypt item for editing.';
export const READ_FALLBACK = 'The item could not be read from the vault.';

// ---- the latest request --------------------------------------------------------------------

// The open or edit the user asked for last. An earlier one that finishes later is dropped, so a
// slow decryption never shows its content under another item's name or over a closed viewer.
// It stays out of the shell state on purpose: it is a token that no screen shows, and a change
// of it must draw nothing. Keyed by the store, so every shell (the page's, each test's) has its own.
const latestOpenRequest = new WeakMap<ShellStore, object>();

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
 * editors' texts, the item being edited, the viewer's bytes, a file's contents opened ahead of a
 * click), so nothing of the locked vault's plaintext stays in memory behind the launchpad.
 */
export function itemModalAfterLock(store: ShellStore): Partial<ShellState> {
  dropOpeningAhead(store);
  return { itemModal: null };
}

// ---- a file's contents opened ahead, from the press ----------------------------------------

/** A file's contents read and opened, or why they could not be. */
type OpenedContents =
  { bytes: Uint8Array<ArrayBuffer> } | { failed: 'read' | 'decrypt'; failure: unknown };

interface OpeningAhead {
  vault: OpenVault;
  itemId: string;
  contents: Promise<OpenedContents>;
}

// The press on a file's "Decrypt & Open" starts reading and decrypting its contents; the click
// that ends the press takes them. One at most per shell, like the latest request.
const openingAhead = new WeakMap<ShellStore, OpeningAhead>();

async function openContents(vault: OpenVault, item: ListedItem): Promise<OpenedContents> {
  let whole: VaultItem;
  try {
    whole = await readItem(vault.vaultName, item.id);
  } catch (failure) {
    return { failed: 'read', failure };
  }
  try {
    return { bytes: await openPayload(whole.encryptedPayload, vault.vaultKey, 'buffer') };
  } catch (failure) {
    return { failed: 'decrypt', failure };
  }
}

function wipeWhenOpened(contents: Promise<OpenedContents>): void {
  void contents.then((opened) => {
    if ('bytes' in opened) opened.bytes.fill(0);
  });
}

/**
 * The press on a file's "Decrypt & Open": its contents are read and decrypted while the button is
 * held, so the click finds them underway. Nothing shows until that click; a press that ends
 * without one (`dropOpeningAhead`) leaves nothing behind. Notes and credentials open at the click.
 */
export function openItemAhead(store: ShellStore, item: ListedItem): void {
  const vault = store.get().openVault;
  dropOpeningAhead(store);
  if (!vault || item.category === 'Text' || item.category === 'Credential') return;
  openingAhead.set(store, { vault, itemId: item.id, contents: openContents(vault, item) });
}

/** Drops the contents opened ahead of a click that did not come; they are wiped once they land. */
export function dropOpeningAhead(store: ShellStore): void {
  const ahead = openingAhead.get(store);
  if (!ahead) return;
  openingAhead.delete(store);
  wipeWhenOpened(ahead.contents);
}

/** The contents of the item opened ahead under this vault, taken; null when there are none. */
function takeOpeningAhead(
  store: ShellStore,
  vault: OpenVault,
  item: ListedItem,
): Promise<OpenedContents> | null {
  const ahead = openingAhead.get(store);
  if (!ahead || ahead.vault !== vault || ahead.itemId !== item.id) {
    dropOpeningAhead(store);
    return null;
  }
  openingAhead.delete(store);
  return ahead.contents;
}

// ---- opening and editing -------------------------------------------------------------------

/** "Decrypt & Open": a note into its editor, a credential read-only, anything else into the viewer. */
export async function openItem(store: ShellStore, item: ListedItem): Promise<void> {
  const vault = store.get().openVault;
  if (!vault) return;
  if (item.category === 'Text' || item.category === 'Credential') {
    await loadIntoEditor(store, vault, item, 'open');
  } else {
    await loadIntoViewer(store, vault, item);
  }
}

/** "Edit": a note or credential into its editor, editable; any other item is renamed. */
export async function editItem(store: ShellStore, item: ListedItem): Promise<void> {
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
  item: ListedItem,
  purpose: 'open' | 'edit',
): Promise<void> {
  const request = beginOpenRequest(store);
  const whole = await readWhole(store, vault, item, request);
  if (!whole) return;
  let modal: ItemModal;
  try {
    const text = await openPayload(whole.encryptedPayload, vault.vaultKey, 'string');
    if (item.category === 'Text') {
      modal = { kind: 'note', item, initialValue: { title: item.name, text } };
    } else {
      modal = {
        kind: 'credential',
        item,
        initialValue: { title: item.name, ...readCredentialPlaintext(text) },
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

/**
 * The item's record with its sealed contents, read by id: the list holds none. A read that fails
 * (the item was deleted meanwhile, the store refused) is told, unless a later request or a lock
 * has made it moot.
 */
async function readWhole(
  store: ShellStore,
  vault: OpenVault,
  item: ListedItem,
  request: object,
): Promise<VaultItem | null> {
  try {
    return await readItem(vault.vaultName, item.id);
  } catch (failure) {
    tellReadFailure(store, vault, request, failure);
    return null;
  }
}

/** A failed read is told unless a later request or a lock has made it moot. */
function tellReadFailure(
  store: ShellStore,
  vault: OpenVault,
  request: object,
  failure: unknown,
): void {
  console.error('Failed to read item', failure);
  if (isLatestOpenRequest(store, request, vault)) {
    showAlert(store, STORAGE_ERROR_TITLE, failureMessage(failure, READ_FALLBACK));
  }
}

/**
 * How long a file's opening may take before the viewer shows its decrypting state. A file that
 * opens sooner goes straight to the viewer with its contents: the viewer is drawn once, and its
 * first drawing does not hold up the read and the decryption it would only announce.
 */
export const DECRYPTING_STATE_DELAY_MS = 120;

async function loadIntoViewer(
  store: ShellStore,
  vault: OpenVault,
  item: ListedItem,
): Promise<void> {
  const request = beginOpenRequest(store);
  const size = item.size ?? 0;
  // the decrypting state shows what the item's record already says
  const viewer: ItemModal = {
    kind: 'viewer',
    fileName: item.name,
    category: item.category,
    mimeType: item.mimeType || GENERIC_MIME_TYPE,
    size,
    bytes: null,
  };
  let viewerShown = false;
  const showDecrypting = setTimeout(() => {
    if (!isLatestOpenRequest(store, request, vault) || store.get().itemModal) return;
    viewerShown = true;
    store.update({ itemModal: viewer });
  }, DECRYPTING_STATE_DELAY_MS);
  // the opening still counts while its viewer is shown, or while nothing else has been opened
  const stillWanted = () =>
    isLatestOpenRequest(store, request, vault) &&
    store.get().itemModal === (viewerShown ? viewer : null);
  let opened: OpenedContents;
  try {
    opened = await (takeOpeningAhead(store, vault, item) ?? openContents(vault, item));
  } finally {
    clearTimeout(showDecrypting);
  }
  if ('failed' in opened && opened.failed === 'read') {
    // the item was deleted meanwhile, or the store refused
    tellReadFailure(store, vault, request, opened.failure);
    return;
  }
  if ('failed' in opened) {
    console.error('Failed to decrypt item', opened.failure);
    // a viewer already shown keeps its decrypting state behind the alert until the user closes it
    if (stillWanted()) {
      showAlert(store, DECRYPTION_ERROR_TITLE, failureMessage(opened.failure, OPEN_FALLBACK));
    }
    return;
  }
  if (!stillWanted()) {
    opened.bytes.fill(0);
    return;
  }
  store.update({ itemModal: { ...viewer, bytes: wholeBuffer(opened.bytes) } });
  logActivity(
    store,
    `Decrypted and loaded file payload: [${nameInText(item.name)}] (${formatKilobytes(size)} KB).`,
  );
}

function wholeBuffer(bytes: Uint8Array<ArrayBuffer>): ArrayBuffer {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
  return whole ? bytes.buffer : bytes.slice().buffer;
}

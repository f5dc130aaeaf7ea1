import {
  clearKeyCache,
  deriveCanaryKeyAhead,
  dropKeyAhead,
  forgetCanaryKey,
  makeCanary,
  verifyPasscode,
} from '../crypto/sealedPayload';
import { dropReadySealers } from '../crypto/readySealers';
import { deleteVault, insertNewVault, listItems } from '../storage/vaultDatabase';
import { VaultNameTakenError } from '../storage/storeErrors';
import { nameInText } from '../design/visibleName';
import type { ListedItem, VaultRecord } from '../storage/records';
import { sameNameIgnoringCase } from '../storage/nameCase';
import { logActivity } from './activityStream';
import { failureMessage, failureReason } from './failures';
import { tellHost } from './hostMessages';
import { showAlert, showPasswordPrompt } from './dialogRequests';
import { itemModalAfterLock } from './itemOpening';
import type { ShellStore } from './shellStore';

export const CREATE_ERROR_NAME_EMPTY = 'Library designation label cannot be empty.';
export const CREATE_ERROR_PASSCODE_EMPTY = 'Access credentials passcode is required.';
export const CREATE_ERROR_MISMATCH = 'Confirm verification keyphrase does not match.';
export const CREATE_ERROR_FAILED = 'Failed to initialize local crypto volume block.';
export const UNLOCK_ERROR_WRONG_PASSCODE = 'Incorrect master password. Please try again.';
export const UNLOCK_ERROR_CHECK_FAILED = 'Decryption failure. Could not verify keys.';

export function duplicateVaultMessage(name: string): string {
  return `A security volume named "${nameInText(name)}" is already initialized.`;
}

export function unreadableItemsMessage(failure: unknown): string {
  return `Could not read the vault's items: ${failureReason(failure)}`;
}

// How many times a vault of each name was deleted through each shell: an unlock that started
// before a deletion of its vault must not open what is gone when its checks come back. Kept
// beside the shell state, not in it: no screen shows it, and a change must draw nothing.
const deletions = new WeakMap<ShellStore, Map<string, number>>();

function deletionCount(store: ShellStore, name: string): number {
  return deletions.get(store)?.get(name) ?? 0;
}

type ItemsRead = { items: ListedItem[] } | { failure: unknown };

function readItems(name: string): Promise<ItemsRead> {
  return listItems(name).then(
    (items) => ({ items }),
    (failure: unknown) => ({ failure }),
  );
}

// The items of the vault picked for unlocking, read from the moment it is picked: they are
// sealed and shown only once its passcode holds, so the read runs while the user types, and a
// retry after a wrong passcode reads nothing again. Kept beside the shell state, not in it: a
// promise that no screen draws; a cancel, an unlock or a deletion of the vault drops it.
const earlyReads = new WeakMap<ShellStore, { target: VaultRecord; reading: Promise<ItemsRead> }>();

/** Opens the unlock dialog for the vault and starts listing its items (never their contents). */
export function pickVaultToUnlock(store: ShellStore, vault: VaultRecord): void {
  earlyReads.set(store, { target: vault, reading: readItems(vault.name) });
  store.update({ unlockTarget: vault, unlockError: '' });
}

// The passcode being typed into the unlock dialog: its key is derived while the user types, one
// derivation at a time (the engine runs a page's derivations one after another, so a queue of
// half-typed passcodes would only hold back the last), the newest text next. Kept beside the
// shell state, not in it: no screen draws it.
interface PasscodeAhead {
  target: VaultRecord;
  deriving: boolean;
  next: string | null;
}
const passcodesAhead = new WeakMap<ShellStore, PasscodeAhead>();

/** The unlock dialog's passcode as typed so far: its key is derived before it is submitted. */
export function preparePasscode(store: ShellStore, passcode: string): void {
  const target = store.get().unlockTarget;
  if (!target || !passcode) return;
  let ahead = passcodesAhead.get(store);
  if (ahead?.target !== target) {
    ahead = { target, deriving: false, next: null };
    passcodesAhead.set(store, ahead);
  }
  ahead.next = passcode;
  if (!ahead.deriving) deriveNextAhead(store, ahead);
}

function deriveNextAhead(store: ShellStore, ahead: PasscodeAhead): void {
  const passcode = ahead.next;
  if (passcode === null || passcodesAhead.get(store) !== ahead) return;
  ahead.next = null;
  ahead.deriving = true;
  void deriveCanaryKeyAhead(passcode, ahead.target.canary).then(() => {
    ahead.deriving = false;
    deriveNextAhead(store, ahead);
  });
}

function stopDerivingAhead(store: ShellStore): void {
  passcodesAhead.delete(store);
}

/** The unlock that was typed for has ended: nothing more is derived, and no key of it is kept. */
function abandonPasscodeAhead(store: ShellStore): void {
  stopDerivingAhead(store);
  dropKeyAhead();
}

/** Closes the unlock dialog, with what it read and derived. */
export function cancelUnlock(store: ShellStore): void {
  abandonPasscodeAhead(store);
  earlyReads.delete(store);
  store.update({ unlockTarget: null, unlockError: '' });
}

function noteDeleted(store: ShellStore, name: string): void {
  if (earlyReads.get(store)?.target.name === name) earlyReads.delete(store);
  if (passcodesAhead.get(store)?.target.name === name) abandonPasscodeAhead(store);
  const counts = deletions.get(store) ?? new Map<string, number>();
  counts.set(name, (counts.get(name) ?? 0) + 1);
  deletions.set(store, counts);
}

export async function createVault(store: ShellStore, event?: Event): Promise<void> {
  event?.preventDefault();
  store.update({ createVaultError: '' });

  const { newVaultName, newVaultPasscode, newVaultConfirmation, vaultList } = store.get();
  const name = newVaultName.trim();
  const refuse = (message: string) => store.update({ createVaultError: message });
  if (!name) return refuse(CREATE_ERROR_NAME_EMPTY);
  if (vaultList.some((vault) => sameNameIgnoringCase(vault.name, name))) {
    return refuse(duplicateVaultMessage(name));
  }
  if (!newVaultPasscode) return refuse(CREATE_ERROR_PASSCODE_EMPTY);
  if (newVaultPasscode !== newVaultConfirmation) return refuse(CREATE_ERROR_MISMATCH);

  const passcode = newVaultPasscode;
  let record: VaultRecord;
  try {
    record = {
      name,
      canary: await makeCanary(passcode),
      biometricEnrollment: false,
      createdAt: new Date().toISOString(),
    };
    // The in-memory list is empty until the start-up listing lands (and stays empty when it
    // failed), so only the store can tell that the name is taken; replacing a stored record
    // would orphan every item of that vault under a canary it no longer matches.
    await insertNewVault(record);
  } catch (failure) {
    if (failure instanceof VaultNameTakenError) return refuse(duplicateVaultMessage(name));
    console.error('Failed to create vault', failure);
    return refuse(CREATE_ERROR_FAILED);
  }

  // Another vault was opened while this one was being made: it is locked first, so only one
  // vault's keys and workspace are ever in play.
  if (store.get().openVault) lockVault(store);
  logActivity(store, `Created volume [${name}]. 100,000 PBKDF2-SHA256 iterations & AES-256-GCM.`);
  // one update, so the new vault's empty workspace is the first thing drawn; the list is the
  // one current now, so a vault created or deleted meanwhile is not lost from it
  store.update((state) => ({
    vaultList: [...state.vaultList.filter((vault) => vault.name !== name), record],
    openVault: { vaultName: name, vaultKey: passcode },
    itemList: [],
    currentView: 'workspace',
    newVaultName: '',
    newVaultPasscode: '',
    newVaultConfirmation: '',
  }));
}

export async function unlockVault(store: ShellStore, passcode: string): Promise<void> {
  const target = store.get().unlockTarget;
  if (!target) return;
  store.update({ unlockError: '' });
  const deletionsBefore = deletionCount(store, target.name);
  // what was derived ahead serves the check below if it is this passcode's
  stopDerivingAhead(store);

  // The items are read while the passcode is checked (since the vault was picked, when it was
  // picked here): they are sealed, and shown only once it holds.
  const early = earlyReads.get(store);
  const reading = early?.target === target ? early.reading : readItems(target.name);
  earlyReads.set(store, { target, reading });
  let matches: boolean;
  try {
    matches = await verifyPasscode(passcode, target.canary);
  } catch (failure) {
    dropKeyAhead();
    store.update({ unlockError: failureMessage(failure, UNLOCK_ERROR_CHECK_FAILED) });
    return;
  }
  // a key derived ahead from other text than the one submitted opens nothing
  dropKeyAhead();
  if (!matches) {
    store.update({ unlockError: UNLOCK_ERROR_WRONG_PASSCODE });
    return;
  }

  // An unreadable item list must not open the vault as if it were empty: the user would take
  // the items it failed to read for lost, and import or recreate them over the ones stored.
  const read = await reading;
  if (earlyReads.get(store)?.reading === reading) earlyReads.delete(store);
  if ('failure' in read) {
    console.error('Failed to read vault items', read.failure);
    store.update({ unlockError: unreadableItemsMessage(read.failure) });
    return;
  }
  const { items } = read;

  // The vault was deleted, or another one opened, while this attempt ran: its result is stale.
  // Opening it would show a workspace of a vault that is gone, or hold two vaults' keys at once.
  if (deletionCount(store, target.name) !== deletionsBefore || store.get().openVault) {
    forgetCanaryKey(passcode, target.canary);
    store.update((state) => (state.unlockTarget === target ? { unlockTarget: null } : {}));
    return;
  }

  store.update({
    openVault: { vaultName: target.name, vaultKey: passcode },
    itemList: items,
    currentView: 'workspace',
    unlockTarget: null,
  });
  logActivity(store, `Vault [${nameInText(target.name)}] unsealed via master passcode modal.`);
}

export function lockVault(store: ShellStore): void {
  const openName = store.get().openVault?.vaultName;
  clearKeyCache();
  dropReadySealers();
  // the modals close and drop what they decrypted: nothing of a locked vault stays readable
  store.update({
    openVault: null,
    itemList: [],
    currentView: 'launchpad',
    syncStatus: null,
    syncDialogOpen: false,
    ...itemModalAfterLock(store),
  });
  // whatever was copied from the vault leaves the system clipboard with it
  tellHost('locked');
  if (openName !== undefined) {
    logActivity(
      store,
      `Vault [${openName}] locked. All local RAM states shredded and keys flushed.`,
    );
  }
}

export function requestDeleteVault(store: ShellStore, record: VaultRecord): void {
  const { name } = record;
  showPasswordPrompt(
    store,
    'Delete Vault Volume',
    `To confirm deleting vault "${nameInText(name)}" and permanently destroying all of its secure data, please enter the master password:`,
    (passcode) => deleteAfterCheck(store, record, passcode),
  );
}

async function deleteAfterCheck(store: ShellStore, record: VaultRecord, passcode: string) {
  if (!passcode) return;
  const { name } = record;
  try {
    if (!(await verifyPasscode(passcode, record.canary))) {
      logActivity(store, `Unauthorized deletion challenge blocked on [${nameInText(name)}].`);
      showAlert(store, 'Auth Error', 'Master password mismatch. Vault deletion aborted.');
      return;
    }
    // a store that refused the deletion fails it here: the vault stays listed, nothing is logged
    await deleteVault(name);
  } catch (failure) {
    console.error('Failed to delete vault', failure);
    showAlert(store, 'Error', 'An error occurred while verifying the vault password.');
    return;
  } finally {
    // the key derived for the check served only the check; the vault is closed (or gone)
    forgetCanaryKey(passcode, record.canary);
  }
  noteDeleted(store, name);
  store.update((state) => ({ vaultList: state.vaultList.filter((vault) => vault.name !== name) }));
  logActivity(
    store,
    `Volume purged and deleted: [${nameInText(name)}]. Data blocks permanently shredded.`,
  );
  showAlert(store, 'Vault Deleted', `Vault "${nameInText(name)}" has been permanently deleted.`);
}

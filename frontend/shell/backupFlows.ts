// Sealed backups from the program: exporting the open vault as an archive, and restoring a vault
// from one on the launchpad.
//
// An export reads the vault from the store, not from the page's memory, so the file holds what a
// restart would find. A restore proves the whole archive (code, canary, every payload) before it
// writes anything, then stores the vault and its items, the record last, so a vault is either listed
// whole or not at all.

import { listItems, listVaults, readItem, readItems } from '../storage/vaultDatabase';
import { insertRestoredVault } from '../storage/vaultRestore';
import { ItemIdsTakenError, VaultNameTakenError } from '../storage/storeErrors';
import { createSealerPool, type SealerPool } from '../crypto/sealerPool';
import { nameInText } from '../design/visibleName';
import type { ListedItem, VaultItem, VaultRecord } from '../storage/records';
import {
  ARCHIVE_HEADER_BYTES,
  archiveFileName,
  buildVaultArchive,
  writeVaultArchive,
  probeArchiveHeader,
  readVaultArchive,
  VaultArchiveError,
  type VaultArchiveContents,
} from '../storage/vaultArchive';
import {
  DOWNLOAD_UNKNOWN_TITLE,
  downloadFailedMessage,
  downloadUnknownMessage,
  type DownloadOutcome,
} from '../design/download';
import { logActivity } from './activityStream';
import {
  beginHostBackup,
  HostBackupRefused,
  type BeginBackup,
  type HostBackup,
} from './hostBackup';
import { failureReason } from './failures';
import { sameNameIgnoringCase } from '../storage/nameCase';
import { showAlert } from './dialogRequests';
import { makeItemId } from './itemIds';
import { mergeBackupInto, type MergeCount } from './backupMerge';
import { forgetCanaryKey, verifyPasscode } from '../crypto/sealedPayload';
import type { ShellStore } from './shellStore';
import { CREATE_ERROR_NAME_EMPTY, duplicateVaultMessage } from './vaultLifecycle';

export const EXPORT_ERROR_TITLE = 'Backup Error';
export const RESTORE_ERROR_TITLE = 'Restore Failed';
export const RESTORED_TITLE = 'Backup Restored';

/**
 * Hands the finished archive to the user as a file, which the host saves without overwriting,
 * and answers once it has been written (under its final name) or could not be.
 */
export type OfferDownload = (fileName: string, text: string) => Promise<DownloadOutcome>;

/** A picked file: a restore reads it in parts, as it needs them. */
export type PickedFile = Blob & { readonly name: string };

export function exportedLine(fileName: string, count: number): string {
  return `Sealed backup exported: ${nameInText(fileName)} (${count} items)`;
}

export function restoredLine(vaultName: string, count: number): string {
  return `Sealed backup restored: ${nameInText(vaultName)} (${count} items)`;
}

/** Why a picked file was not restored; `reason` is the archive reader's own message. */
export function notRestoredMessage(fileName: string, reason: string): string {
  return `Nothing was restored from "${nameInText(fileName)}": ${reason}.`;
}

export function restoredMessage(vaultName: string, count: number): string {
  return `Vault "${nameInText(vaultName)}" has been restored with ${count} items. Unlock it with the passcode it was exported with.`;
}

// ---- export --------------------------------------------------------------------------------

/** The user left the vault (a lock) while its backup was being made: nothing more is written. */
class VaultLeft extends Error {}

/**
 * "EXPORT SEALED BACKUP": the open vault's record and items as the store holds them, sealed into
 * an archive under the vault's passcode and offered as `<vault name>.tkvault`. The export is
 * logged only once the file has been written, under the name it got; a file that could not be
 * written gets an alert that names it and the reason, and one whose end the host never reported
 * an alert that names it and asks the user to look for it.
 *
 * With the desktop host the archive goes to it in pieces as it is made, an item read at a time,
 * so a vault of any size is never held whole (hostBackup.ts); in a browser it is made whole and
 * offered as one download.
 */
export async function exportSealedBackup(
  store: ShellStore,
  offer: OfferDownload,
  begin: BeginBackup = beginHostBackup,
): Promise<void> {
  const { openVault: vault, isExportingBackup } = store.get();
  if (!vault || isExportingBackup) return;
  store.update({ isExportingBackup: true });
  try {
    const record = (await listVaults()).find((stored) => stored.name === vault.vaultName);
    if (!record) throw new Error(`Vault "${vault.vaultName}" is not in the store.`);
    const items = await listItems(vault.vaultName);
    const read = (item: ListedItem) => readItem(vault.vaultName, item.id);
    const readSeveral = (several: readonly ListedItem[]) =>
      readItems(
        vault.vaultName,
        several.map((item) => item.id),
      );
    const fileName = archiveFileName(vault.vaultName);
    // a lock meanwhile means the user has left this vault: nothing of it is offered any more
    const left = () => store.get().openVault !== vault;
    let outcome: DownloadOutcome;
    let host: HostBackup | null = null;
    try {
      host = await begin(fileName, ARCHIVE_HEADER_BYTES);
    } catch (failure) {
      if (!(failure instanceof HostBackupRefused)) throw failure;
      showAlert(
        store,
        EXPORT_ERROR_TITLE,
        downloadFailedMessage({ kind: 'failed', fileName, reason: failure.reason }),
      );
      return;
    }
    if (host) {
      try {
        outcome = await writeVaultArchive(
          record,
          { listed: items, read, readSeveral },
          vault.vaultKey,
          new Date(),
          {
            piece: async (bytes) => {
              if (left()) throw new VaultLeft();
              await host.piece(bytes);
            },
            finish: async (header) => {
              if (left()) throw new VaultLeft();
              return host.finish(header);
            },
          },
        );
      } catch (failure) {
        await host.abandon();
        if (failure instanceof VaultLeft) return;
        if (!(failure instanceof HostBackupRefused)) throw failure;
        outcome = { kind: 'failed', fileName, reason: failure.reason };
      }
    } else {
      const text = await buildVaultArchive(
        record,
        { listed: items, read },
        vault.vaultKey,
        new Date(),
      );
      if (left()) return;
      outcome = await offer(fileName, text);
    }
    if (outcome.kind === 'failed') {
      showAlert(store, EXPORT_ERROR_TITLE, downloadFailedMessage(outcome));
      return;
    }
    if (outcome.kind === 'unknown') {
      showAlert(store, DOWNLOAD_UNKNOWN_TITLE, downloadUnknownMessage(outcome));
      return;
    }
    logActivity(store, exportedLine(outcome.fileName, items.length));
  } catch (failure) {
    console.error('Failed to export a sealed backup', failure);
    if (store.get().openVault !== vault) return;
    showAlert(
      store,
      EXPORT_ERROR_TITLE,
      `The sealed backup could not be made: ${failureReason(failure)}`,
    );
  } finally {
    store.update({ isExportingBackup: false });
  }
}

// ---- restore -------------------------------------------------------------------------------

interface PendingRestore {
  fileName: string;
  /** the picked file, until it has been verified */
  file: PickedFile | null;
  /** the verified vault, once the whole archive has held */
  contents: VaultArchiveContents | null;
  /** the archive's passcode once it held: a merge is offered only into a vault it opens too */
  passcode: string | null;
  /** called off by a cancel or another pick: the verification stops before its next item */
  readonly stop: AbortController;
}

// The restore each shell is running. Another pick or a cancel replaces or removes it, so a
// verification that finishes after either has nothing to continue. It stays beside the shell
// state, not in it: it holds the picked file and the verified vault, which no screen draws; what
// the dialog shows is the state's `backupRestore`.
const pendingRestores = new WeakMap<ShellStore, PendingRestore>();

function isCurrent(store: ShellStore, pending: PendingRestore): boolean {
  return pendingRestores.get(store) === pending;
}

function endRestore(store: ShellStore): void {
  pendingRestores.get(store)?.stop.abort();
  pendingRestores.delete(store);
  store.update({ backupRestore: null });
}

function refuse(store: ShellStore, message: string): void {
  endRestore(store);
  showAlert(store, RESTORE_ERROR_TITLE, message);
}

export function cancelRestore(store: ShellStore): void {
  endRestore(store);
}

/**
 * A file was picked: its header is read, and a file that is no archive, or one of a version this
 * program cannot read, is refused at once; any other asks for the vault's passcode. The rest is
 * read when the passcode is there to check it.
 */
export async function beginRestore(store: ShellStore, file: PickedFile): Promise<void> {
  const pending: PendingRestore = {
    fileName: file.name,
    file,
    contents: null,
    passcode: null,
    stop: new AbortController(),
  };
  pendingRestores.get(store)?.stop.abort();
  pendingRestores.set(store, pending);
  // What the header says about the kind of file or its version holds already; damage is told
  // with the passcode, as any other.
  try {
    await probeArchiveHeader(file);
  } catch (failure) {
    const damagedOnly = failure instanceof VaultArchiveError && failure.kind === 'damaged';
    if (!damagedOnly) {
      if (!isCurrent(store, pending)) return;
      const reason =
        failure instanceof VaultArchiveError
          ? failure.message
          : `the file could not be read (${failureReason(failure)})`;
      refuse(store, notRestoredMessage(file.name, reason));
      return;
    }
  }
  if (!isCurrent(store, pending)) return;
  store.update({ backupRestore: { step: 'passcode', fileName: file.name } });
}

/**
 * Verifies the whole archive under the passcode, with progress, before anything is stored; the
 * payloads are opened on the sealing workers, side by side.
 */
export async function submitRestorePasscode(
  store: ShellStore,
  passcode: string,
  pool: SealerPool = createSealerPool(),
): Promise<void> {
  const pending = pendingRestores.get(store);
  if (!pending?.file || !passcode || store.get().backupRestore?.step !== 'passcode') {
    pool.close();
    return;
  }
  const { fileName } = pending;
  store.update({ backupRestore: { step: 'verifying', fileName, verified: 0, total: null } });

  let contents: VaultArchiveContents;
  // a cancel ends the workers with whatever they were opening, and the passcode they were given
  const stop = () => pool.close();
  pending.stop.signal.addEventListener('abort', stop);
  try {
    contents = await readVaultArchive(
      pending.file,
      passcode,
      (verified, total) => {
        if (isCurrent(store, pending)) {
          store.update({ backupRestore: { step: 'verifying', fileName, verified, total } });
        }
      },
      pending.stop.signal,
      pool,
    );
  } catch (failure) {
    if (isCurrent(store, pending)) {
      refuse(store, notRestoredMessage(fileName, failureReason(failure)));
    }
    return;
  } finally {
    pending.stop.signal.removeEventListener('abort', stop);
    pool.close();
  }
  if (!isCurrent(store, pending)) return;
  pending.file = null;
  pending.contents = contents;
  pending.passcode = passcode;
  await placeVault(store, pending, contents.record.name);
}

/** The name typed for the restored vault, already filtered as the creation screen filters it. */
export async function submitRestoreName(store: ShellStore, text: string): Promise<void> {
  const pending = pendingRestores.get(store);
  const restore = store.get().backupRestore;
  if (!pending?.contents || restore?.step !== 'rename') return;
  const name = text.trim();
  if (!name) {
    store.update({ backupRestore: { ...restore, error: CREATE_ERROR_NAME_EMPTY } });
    return;
  }
  await placeVault(store, pending, name);
}

async function askForName(
  store: ShellStore,
  pending: PendingRestore,
  clash: string | null,
): Promise<void> {
  const archivedName = pending.contents!.record.name;
  // the archived name's vault here may take the backup in, when one passcode opens both
  let mergeInto: string | null = null;
  const here = (await listVaults().catch(() => [])).find((vault) =>
    sameNameIgnoringCase(vault.name, archivedName),
  );
  if (here && pending.passcode !== null) {
    const opens = await verifyPasscode(pending.passcode, here.canary).catch(() => false);
    // the check keeps no key of a vault that is not opened
    forgetCanaryKey(pending.passcode, here.canary);
    if (opens) mergeInto = here.name;
  }
  if (!isCurrent(store, pending)) return;
  store.update({
    backupRestore: {
      step: 'rename',
      fileName: pending.fileName,
      archivedName,
      error: clash === null ? '' : duplicateVaultMessage(clash),
      mergeInto,
    },
  });
}

export function mergedLine(vaultName: string, count: MergeCount): string {
  const items = (n: number) => `${n} ${n === 1 ? 'item' : 'items'}`;
  return `Merged a sealed backup into vault [${nameInText(vaultName)}]: ${items(count.added)} back, ${items(count.copies)} kept beside the vault's own versions.`;
}

/**
 * Merges the verified backup into the vault of its name, which its passcode opens: every item of
 * either is kept (see backupMerge.ts).
 */
export async function submitRestoreMerge(store: ShellStore): Promise<void> {
  const pending = pendingRestores.get(store);
  const restore = store.get().backupRestore;
  if (!pending?.contents || restore?.step !== 'rename' || !restore.mergeInto) return;
  const vaultName = restore.mergeInto;
  store.update({ backupRestore: { step: 'storing', fileName: pending.fileName, vaultName } });
  let count: MergeCount;
  try {
    count = await mergeBackupInto(vaultName, pending.contents.items, pending.fileName);
  } catch (failure) {
    console.error('Failed to merge a sealed backup', failure);
    if (isCurrent(store, pending)) {
      refuse(
        store,
        `The backup could not be merged into "${nameInText(vaultName)}"; what was stored of it stays, and merging it again completes it: ${failureReason(failure)}`,
      );
    }
    return;
  }
  if (isCurrent(store, pending)) endRestore(store);
  logActivity(store, mergedLine(vaultName, count));
  showAlert(store, RESTORED_TITLE, mergedLine(vaultName, count));
}

/** The vault under `name` (its record and every item carry it), with its payloads untouched. */
function renamed(contents: VaultArchiveContents, name: string): [VaultRecord, VaultItem[]] {
  return [
    { ...contents.record, name },
    contents.items.map((item) => ({ ...item, vaultName: name })),
  ];
}

async function placeVault(store: ShellStore, pending: PendingRestore, name: string) {
  const contents = pending.contents!;
  const archivedName = contents.record.name;
  if (store.get().vaultList.some((vault) => sameNameIgnoringCase(vault.name, name))) {
    // the archived name is the question itself; a typed name that is taken too is an error
    return await askForName(store, pending, name === archivedName ? null : name);
  }
  store.update({ backupRestore: { step: 'storing', fileName: pending.fileName, vaultName: name } });
  const [record, items] = renamed(contents, name);
  let stored: VaultItem[];
  try {
    stored = await storeWithFreeIds(record, items);
  } catch (failure) {
    if (!isCurrent(store, pending)) return;
    // a vault the list did not show yet (only the store knew it) is a clash all the same
    if (failure instanceof VaultNameTakenError) {
      return await askForName(store, pending, name === archivedName ? null : name);
    }
    console.error('Failed to store a restored vault', failure);
    refuse(
      store,
      `The vault could not be stored, and nothing of it was kept: ${failureReason(failure)}`,
    );
    return;
  }
  // stored whatever happened meanwhile (a cancel comes too late): a stored vault is listed
  const stillShown = isCurrent(store, pending);
  if (stillShown) pendingRestores.delete(store);
  store.update((state) => ({
    vaultList: [...state.vaultList.filter((vault) => vault.name !== name), record],
    ...(stillShown ? { backupRestore: null } : {}),
  }));
  logActivity(store, restoredLine(name, stored.length));
  showAlert(store, RESTORED_TITLE, restoredMessage(name, stored.length));
}

/**
 * Stores the vault, giving new ids to items whose ids other stored items hold (a backup restored
 * beside the vault it came from holds all of them). An item's id is not part of its sealed
 * payload, so a new one changes nothing of what it opens to.
 */
async function storeWithFreeIds(record: VaultRecord, items: VaultItem[]): Promise<VaultItem[]> {
  let current = items;
  for (let attempt = 0; ; attempt++) {
    try {
      await insertRestoredVault(record, current);
      return current;
    } catch (failure) {
      if (!(failure instanceof ItemIdsTakenError) || attempt >= 3) throw failure;
      const taken = new Set(failure.ids);
      const inUse = new Set([...taken, ...current.map((item) => item.id)]);
      current = current.map((item) => {
        if (!taken.has(item.id)) return item;
        let id = makeItemId();
        while (inUse.has(id)) id = makeItemId();
        inUse.add(id);
        return { ...item, id };
      });
    }
  }
}

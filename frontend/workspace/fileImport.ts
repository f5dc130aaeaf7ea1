// The import pipeline: files from the pickers or a drop, each read, sealed under the open
// vault's passcode, stored and listed in turn, with the batch's progress in the shell state.
// What category and type a file gets is the classification's (fileClassification.ts).

import { sealPayload, type SealedPayload } from '../crypto/sealedPayload';
import { startSealersAhead, takeSealerPool, type SealerPool } from '../crypto/sealerPool';
import { nameInText } from '../design/visibleName';
import { logActivity } from '../shell/activityStream';
import { creationTime, makeItemId } from '../shell/itemIds';
import { showAlert } from '../shell/dialogRequests';
import { runSealingPipeline } from '../shell/sealingPipeline';
import { ENCRYPTION_ERROR_TITLE, failureMessage, STORAGE_ERROR_TITLE } from '../shell/failures';
import {
  isStillOpen,
  type CategoryFilter,
  type ImportCategory,
  type ImportProgress,
  type OpenVault,
  type ShellStore,
} from '../shell/shellStore';
import { formatKilobytes, formatMegabytesUp } from '../shell/sizeText';
import { listedOf, type VaultItem } from '../storage/records';
import { addItems } from '../storage/vaultDatabase';
import { chooseImportCategory, inferImportMimeType } from './fileClassification';

// ---- the pickers ------------------------------------------------------------------------------

/** The category picker's files go to `category`; `openPicker` then lets the user choose them. */
export function openCategoryImportPicker(
  store: ShellStore,
  category: ImportCategory,
  openPicker: () => void,
): void {
  store.update({ pendingImportCategory: category });
  openPicker();
}

/**
 * The files of a picker's choice. The choice is cleared at once, so the same file can be chosen
 * again even while this batch still runs.
 */
function takeChoice(input: HTMLInputElement): File[] {
  const files = Array.from(input.files ?? []);
  input.value = '';
  return files;
}

export function importFromPicker(store: ShellStore, input: HTMLInputElement): Promise<void> {
  const files = takeChoice(input);
  return files.length ? importFiles(store, files) : Promise.resolve();
}

export function importFromCategoryPicker(
  store: ShellStore,
  input: HTMLInputElement,
): Promise<void> {
  const category = store.get().pendingImportCategory;
  const files = takeChoice(input);
  if (!category || files.length === 0) return Promise.resolve();
  return importFiles(store, files, category);
}

// ---- the drop zone ----------------------------------------------------------------------------

type DropEvent = Pick<DragEvent, 'preventDefault' | 'dataTransfer'>;

/** Any drag over the zone is accepted, files or not; the zone lights up while it is there. */
export function dragOverDropZone(
  store: ShellStore,
  event: Pick<DragEvent, 'preventDefault'>,
): void {
  event.preventDefault();
  if (store.get().isDragOver) return;
  store.update({ isDragOver: true });
  startImportWorkers();
}

export function dragLeaveDropZone(store: ShellStore): void {
  if (store.get().isDragOver) store.update({ isDragOver: false });
}

export function dropOnDropZone(store: ShellStore, event: DropEvent): Promise<void> {
  // the web view must neither open nor show the file
  event.preventDefault();
  store.update({ isDragOver: false });
  // taken now: a drop's file list is only readable while its event is being handled
  const files = Array.from(event.dataTransfer?.files ?? []);
  return files.length ? importFiles(store, files) : Promise.resolve();
}

// ---- importing --------------------------------------------------------------------------------

export const ENCRYPTION_ERROR_FALLBACK = 'Cryptographic allocation failed for file block.';

/** How many of the files of a failed write its alert names one by one. */
const FILES_NAMED = 5;

/** The alert for files that one write failed to store: none of them is in the vault. */
export function notStoredMessage(fileNames: string | readonly string[], failure: unknown): string {
  const message = failureMessage(failure, '');
  const reason = message ? ` ${message}` : '';
  const names = typeof fileNames === 'string' ? [fileNames] : fileNames;
  if (names.length === 1) return `"${nameInText(names[0])}" was not stored in the vault.${reason}`;
  const quoted = names.slice(0, FILES_NAMED).map((name) => `"${nameInText(name)}"`);
  const more = names.length - quoted.length;
  const listed =
    more > 0
      ? `${quoted.join(', ')} and ${more} more`
      : `${quoted.slice(0, -1).join(', ')} and ${quoted.at(-1)}`;
  return `None of ${names.length} files was stored in the vault: ${listed}.${reason}`;
}

/**
 * The largest file the import takes. A file is read, sealed and stored whole, and its sealed
 * record holds the ciphertext as Base64 text: storing one costs about ten times its size in
 * memory at its peak, across the page's and the engine's processes. In the real program 256 MiB
 * peaked near 2.8 GB and took about a minute to store; 512 MiB peaked over 5 GB; 1 GiB was read
 * and sealed, then failed at the store.
 */
export const IMPORT_SIZE_LIMIT_BYTES = 256 * 1024 * 1024;
export const FILE_TOO_LARGE_TITLE = 'File Too Large';

const MIB = 1024 * 1024;

export function tooLargeMessage({ name, size }: Pick<File, 'name' | 'size'>): string {
  return (
    `"${nameInText(name)}" (${formatMegabytesUp(size)}) was not imported: a file can be at most ` +
    `${IMPORT_SIZE_LIMIT_BYTES / MIB} MB. Each file is sealed and stored whole in memory, ` +
    `which takes about ten times its size while it is stored; a larger file could fail part-way ` +
    `or exhaust the memory.`
  );
}

export function progressText({ position, total, fileName }: ImportProgress): string {
  return `Sealing ${position} of ${total}: ${nameInText(fileName)}`;
}

/** What a batch fixed when it began: later changes of vault or filter do not reach its files. */
export interface ImportBatch {
  openVault: OpenVault;
  categoryFilter: CategoryFilter;
  explicitCategory?: ImportCategory;
}

function beginBatch(store: ShellStore, explicitCategory?: ImportCategory): ImportBatch | null {
  const { openVault, categoryFilter } = store.get();
  return openVault ? { openVault, categoryFilter, explicitCategory } : null;
}

let batchCounter = 0;

/**
 * Files up to this size are sealed side by side while earlier ones are stored: on the sealing
 * workers, as many as they take and 64 MiB of files at most; without workers, the next file while
 * one is stored when the two together are no larger than this. A larger file is read and sealed
 * alone, on the page, so a batch never holds more than one large file at once.
 */
export const OVERLAP_LIMIT_BYTES = 8 * 1024 * 1024;

// What the seals on the workers, and the file being stored, may hold of files at most
const SEALED_BYTES_IN_FLIGHT = 64 * 1024 * 1024;

/** The sealing workers of a batch (those started ahead when there are); none where the platform runs no workers. */
function batchPool(): SealerPool | null {
  return typeof Worker === 'undefined' ? null : takeSealerPool();
}

/**
 * Starts the sealing workers while the user is still choosing files (a picker opening, files
 * dragged over the zone), so a batch finds them started: their start costs several key
 * derivations' time. They hold nothing of the vault until a batch takes them.
 */
export function startImportWorkers(): void {
  if (typeof Worker !== 'undefined') startSealersAhead();
}

interface SealedFile {
  file: File;
  payload: SealedPayload;
}

/**
 * Imports the files in their order: small ones are read and sealed side by side while earlier
 * ones are stored (a finished seal makes room for the next at once, whichever file it was), and
 * each is listed and logged only once it has been stored, after every file before it has been
 * stored or has failed. The files whose seals have finished are stored together in one write
 * (shell/sealingPipeline.ts). A failing file does not stop the batch; a lock does, before its
 * next write, and ends the workers with what they held.
 */
export async function importFiles(
  store: ShellStore,
  files: readonly File[],
  explicitCategory?: ImportCategory,
  makePool: () => SealerPool | null = batchPool,
): Promise<void> {
  const batch = beginBatch(store, explicitCategory);
  if (!batch) return;
  const id = ++batchCounter;
  const small = (file: File) => file.size <= OVERLAP_LIMIT_BYTES;
  const pool = files.filter(small).length > 1 ? makePool() : null;
  const unsubscribe = store.subscribe((state) => {
    if (state.openVault !== batch.openVault) pool?.close();
  });
  const most = pool ? pool.size * 2 : 1;
  const bytesInFlight = pool ? SEALED_BYTES_IN_FLIGHT : OVERLAP_LIMIT_BYTES;
  try {
    await runSealingPipeline<File, SealedPayload>({
      items: files,
      stillOpen: () => isStillOpen(store, batch.openVault),
      reach: (file, index) => {
        const progress = {
          batch: id,
          position: index + 1,
          total: files.length,
          fileName: file.name,
        };
        store.update((state) => ({
          importProgress: [...state.importProgress.filter((p) => p.batch !== id), progress],
        }));
        return true;
      },
      // small files side by side, within the bytes in flight; a large one alone
      mayStart: (file, held) => {
        const bytes = held.items.reduce((sum, heldFile) => sum + heldFile.size, file.size);
        const fits = small(file) && held.items.every(small) && bytes <= bytesInFlight;
        return fits && held.sealing < most;
      },
      seal: async (file) => {
        const payload = await sealFile(store, file, batch, small(file) ? pool : null);
        return payload && { sealed: payload };
      },
      // sealFile has said why, in its alert
      failed: () => {},
      store: (sealed) =>
        storeFiles(
          store,
          sealed.map(({ item, sealed: payload }) => ({ file: item, payload })),
          batch,
        ),
      end: () => {
        unsubscribe();
        pool?.close();
      },
    });
  } finally {
    store.update((state) => ({
      importProgress: state.importProgress.filter((p) => p.batch !== id),
    }));
  }
}

/** Reads, seals, classifies and stores one file, then lists it in the vault that is still open. */
export async function importFile(
  store: ShellStore,
  file: File,
  batch: ImportBatch | null = beginBatch(store),
): Promise<void> {
  if (!batch || !isStillOpen(store, batch.openVault)) return;
  const payload = await sealFile(store, file, batch);
  if (payload) await storeFiles(store, [{ file, payload }], batch);
}

/**
 * Reads and seals one file under the batch's vault; null when it failed (with its alert) or when
 * the vault was shut meanwhile.
 */
async function sealFile(
  store: ShellStore,
  file: File,
  batch: ImportBatch,
  pool: SealerPool | null = null,
): Promise<SealedPayload | null> {
  if (!isStillOpen(store, batch.openVault)) return null;
  // refused by its size alone, before a byte of it is read
  if (file.size > IMPORT_SIZE_LIMIT_BYTES) {
    showAlert(store, FILE_TOO_LARGE_TITLE, tooLargeMessage(file));
    return null;
  }
  let encryptedPayload: SealedPayload;
  try {
    const bytes = await file.arrayBuffer();
    // a lock while the file was read: nothing of it is sealed under the shut vault's passcode
    if (!isStillOpen(store, batch.openVault)) return null;
    encryptedPayload = await (pool
      ? pool.seal(new Uint8Array(bytes), batch.openVault.vaultKey)
      : sealPayload(bytes, batch.openVault.vaultKey));
  } catch (failure) {
    // the workers ended by a lock: nothing to tell about a vault that is shut
    if (!isStillOpen(store, batch.openVault)) return null;
    console.error('File encryption failed', failure);
    showAlert(store, ENCRYPTION_ERROR_TITLE, failureMessage(failure, ENCRYPTION_ERROR_FALLBACK));
    return null;
  }
  // a seal that began before a lock stores nothing for a vault that is shut (its key was not
  // kept: the cache keeps no derivation that outlived a lock)
  return isStillOpen(store, batch.openVault) ? encryptedPayload : null;
}

/**
 * Stores the sealed files in one write, then lists them in the vault that is still open and logs
 * each, in their order. A write that failed stores none of them, and says so.
 */
async function storeFiles(
  store: ShellStore,
  sealedFiles: readonly SealedFile[],
  batch: ImportBatch,
): Promise<void> {
  // a lock since they were sealed: nothing is stored for a vault that is shut
  if (!isStillOpen(store, batch.openVault)) return;
  const { vaultName } = batch.openVault;
  const items = sealedFiles.map(({ file, payload }): VaultItem => {
    const category = chooseImportCategory(file, batch.categoryFilter, batch.explicitCategory);
    return {
      id: makeItemId(),
      vaultName,
      name: file.name,
      category,
      mimeType: inferImportMimeType(file, category),
      size: file.size,
      encryptedPayload: payload,
      createdAt: creationTime(),
    };
  });

  try {
    await addItems(vaultName, items);
  } catch (failure) {
    // neither the database nor its backup copy holds any of them: say so, and list nothing
    console.error('File storage failed', failure);
    showAlert(
      store,
      STORAGE_ERROR_TITLE,
      notStoredMessage(
        items.map((item) => item.name),
        failure,
      ),
    );
    return;
  }

  // appended to the list as it is now, so items another batch added meanwhile stay
  if (isStillOpen(store, batch.openVault)) {
    store.update((state) => ({ itemList: [...state.itemList, ...items.map(listedOf)] }));
  }
  for (const item of items) {
    logActivity(
      store,
      `Encrypted & stored [${nameInText(item.name)}] (${formatKilobytes(item.size)} KB) as AES-256 block under [${item.category}].`,
    );
  }
}

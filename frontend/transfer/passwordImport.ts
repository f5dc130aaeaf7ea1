// "IMPORT PASSWORDS": a file exported by another password manager or a browser is read, shown in
// a preview (nothing is stored before the user confirms), then sealed item by item into the open
// vault as the file import does it: every item with its own key derivation, stored with addItem,
// appended to the list that is current, a lock stopping the batch before its next item, one
// activity line for the whole batch.
//
// The file's plain text lives only in the running job. When the job ends, is cancelled or the
// vault is locked, the job is dropped with everything it read; the bytes read are overwritten
// as soon as they have been decoded.

import type { SealedPayload } from '../crypto/sealedPayload';
import { createSealerPool, type SealerPool } from '../crypto/sealerPool';
import { nameInText } from '../design/visibleName';
import { PAGE_PACING, type Pacing } from '../design/yieldToPage';
import { logActivity } from '../shell/activityStream';
import { readCredentialPlaintext } from '../shell/credentialPlaintext';
import { showAlert } from '../shell/dialogRequests';
import { runSealingPipeline } from '../shell/sealingPipeline';
import { failureReason } from '../shell/failures';
import { makeItemId } from '../shell/itemIds';
import type {
  ImportField,
  ImportPreview,
  PasswordImportView,
} from '../shell/passwordTransferState';
import { isStillOpen, type OpenVault, type ShellStore } from '../shell/shellStore';
import { listedOf, type ListedItem, type VaultItem } from '../storage/records';
import { addItems, readItem } from '../storage/vaultDatabase';
import {
  candidateContent,
  duplicateKey,
  planImport,
  type ImportCandidate,
  type ImportPlan,
} from './importPlan';
import {
  decodeSourceText,
  formulaQuoting,
  guessColumnMapping,
  isOwnCsvExport,
  MAX_SOURCE_BYTES,
  readCsvEntries,
  readPasswordSource,
  tooLargeReason,
  unquotesByDefault,
  type ColumnMapping,
  type FormulaQuoting,
  type ReadPacing,
} from './passwordSources';
import {
  MAPPED_CSV,
  type PasswordSource,
  type SkippedEntry,
  type SourceEntry,
} from './sourceEntries';

export const IMPORT_ERROR_TITLE = 'Import Error';
export const IMPORT_DONE_TITLE = 'Import Complete';
export const IMPORT_STOPPED_TITLE = 'Import Stopped';

/** How many of the first rows the preview shows. */
export const PREVIEW_ROWS = 5;
/** How many left-out rows, and rows with quoted cells, the preview names one by one. */
export const PREVIEW_NAMED = 30;
/** How many failed rows the closing alert names one by one. */
const FAILURES_NAMED = 5;

interface ImportJob {
  vault: OpenVault;
  fileName: string;
  source: PasswordSource;
  mapping: ColumnMapping | null;
  unquoteFormulas: boolean;
  quotedFormulaCells: number;
  /** the rows of a CSV that hold a quoted formula-looking cell */
  quotedRows: number[];
  plan: ImportPlan;
  /** the duplicate keys of the vault's items that share a name with an entry */
  vaultKeys: Set<string>;
  /** the vault items whose content has been compared already */
  checkedItems: Set<string>;
  pool: SealerPool;
  /** how its planning shares the page */
  pacing: Pacing;
  stopRequested: boolean;
  unsubscribe: () => void;
}

// The import each shell is running. Another import, a cancel or a lock replaces or removes it,
// and a step that resumes afterwards finds it gone and does nothing. It stays beside the shell
// state, not in it: it holds workers, a subscription and the plan's plaintext, none of which a
// screen draws; what the dialog shows is the state's `passwordImport`.
const jobs = new WeakMap<ShellStore, ImportJob>();

function isCurrent(store: ShellStore, job: ImportJob): boolean {
  return jobs.get(store) === job && isStillOpen(store, job.vault);
}

export function notImportedMessage(fileName: string, reason: string): string {
  return `Nothing was imported from "${nameInText(fileName)}": ${reason}`;
}

function countText(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** "340 credentials", "340 credentials and 2 notes", "2 notes". */
export function itemsText(credentials: number, notes: number): string {
  const parts = [];
  if (credentials > 0 || notes === 0) parts.push(countText(credentials, 'credential'));
  if (notes > 0) parts.push(countText(notes, 'note'));
  return parts.join(' and ');
}

/** The batch's one activity line, e.g. "Imported 340 credentials from KeePassXC CSV". */
export function importedLine(credentials: number, notes: number, format: string): string {
  return `Imported ${itemsText(credentials, notes)} from ${format}`;
}

export function sealingText(position: number, total: number, label: string): string {
  return `Sealing ${position} of ${total}: ${nameInText(label)}`;
}

/** Ends the job: its workers, its subscription, its dialog and everything it read. */
function endJob(store: ShellStore, job: ImportJob): void {
  job.unsubscribe();
  job.pool.close();
  job.plan = { candidates: [], skipped: [] };
  job.vaultKeys.clear();
  if (jobs.get(store) !== job) return;
  jobs.delete(store);
  store.update({ passwordImport: null });
}

function showView(store: ShellStore, job: ImportJob, view: PasswordImportView): void {
  if (isCurrent(store, job)) store.update({ passwordImport: view });
}

// ---- reading and the preview ---------------------------------------------------------------

/** A picked file: its name, size and bytes. */
export interface PickedSource {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** The reading that comes before a job: a cancel, a lock or another import drops it. */
interface Reading {
  vault: OpenVault;
  fileName: string;
}

const readings = new WeakMap<ShellStore, Reading>();

/** What a reading that was dropped meanwhile stops with; nobody is told. */
class ImportDropped extends Error {}

function dropReading(store: ShellStore): void {
  if (!readings.has(store)) return;
  readings.delete(store);
  store.update({ passwordImport: null });
}

/**
 * Reads the picked file in slices, with the page's turn between them, and shows the preview; a
 * file it cannot read, or one past the import's bounds, is refused with an alert.
 */
export async function beginPasswordImport(
  store: ShellStore,
  file: PickedSource,
  pool: SealerPool = createSealerPool(),
  pacing: ReadPacing = PAGE_PACING,
): Promise<void> {
  const vault = store.get().openVault;
  if (!vault) {
    pool.close();
    return;
  }
  const previous = jobs.get(store);
  if (previous) endJob(store, previous);
  dropReading(store);
  if (file.size > MAX_SOURCE_BYTES) {
    pool.close();
    showAlert(store, IMPORT_ERROR_TITLE, notImportedMessage(file.name, tooLargeReason(file.size)));
    return;
  }

  const reading: Reading = { vault, fileName: file.name };
  readings.set(store, reading);
  const stillReading = () => readings.get(store) === reading && isStillOpen(store, vault);
  const unsubscribe = store.subscribe((state) => {
    if (state.openVault !== vault && readings.get(store) === reading) dropReading(store);
  });
  let shown = -1;
  const progress = (fraction: number) => {
    const percent = Math.floor(fraction * 100);
    if (percent === shown || !stillReading()) return;
    shown = percent;
    store.update({ passwordImport: { step: 'reading', fileName: file.name, percent } });
  };
  progress(0);
  const paced: ReadPacing = {
    slice: pacing.slice,
    progress,
    pause: async () => {
      if (stillReading()) await pacing.pause();
      if (!stillReading()) throw new ImportDropped();
    },
  };

  let source: PasswordSource;
  let quoting: FormulaQuoting = { quotedCells: 0, quotedRows: [], consistent: false };
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      if (!stillReading()) throw new ImportDropped();
      source = await readPasswordSource(await decodeSourceText(bytes, paced), paced);
    } finally {
      bytes.fill(0);
    }
    if (source.shape === 'csv') quoting = await formulaQuoting(source, paced);
  } catch (failure) {
    pool.close();
    if (failure instanceof ImportDropped || !stillReading()) return;
    dropReading(store);
    showAlert(store, IMPORT_ERROR_TITLE, notImportedMessage(file.name, failureReason(failure)));
    return;
  } finally {
    unsubscribe();
  }
  if (!stillReading()) {
    pool.close();
    return;
  }
  readings.delete(store);

  const csv = source.shape === 'csv' ? source : null;
  const job: ImportJob = {
    vault,
    fileName: file.name,
    source,
    mapping: csv?.format === MAPPED_CSV ? guessColumnMapping(csv.header) : null,
    quotedFormulaCells: quoting.quotedCells,
    quotedRows: quoting.quotedRows,
    unquoteFormulas: unquotesByDefault(quoting, csv !== null && isOwnCsvExport(csv)),
    plan: { candidates: [], skipped: [] },
    vaultKeys: new Set(),
    checkedItems: new Set(),
    pool,
    pacing,
    stopRequested: false,
    unsubscribe: () => {},
  };
  // the planning of a job that was dropped meanwhile stops at its next turn
  job.pacing = {
    slice: pacing.slice,
    pause: async () => {
      if (isCurrent(store, job)) await pacing.pause();
      if (!isCurrent(store, job)) throw new ImportDropped();
    },
  };
  jobs.set(store, job);
  // a lock (or another vault opened) ends the import at once, with what it read
  job.unsubscribe = store.subscribe((state) => {
    if (state.openVault !== job.vault) endJob(store, job);
  });
  await refreshPreview(store, job);
}

async function entriesOf(
  job: ImportJob,
): Promise<{ entries: SourceEntry[]; skipped: SkippedEntry[] }> {
  const { source } = job;
  if (source.shape === 'entries') return { entries: source.entries, skipped: source.skipped };
  const mapping = job.mapping ?? guessColumnMapping(source.header);
  return readCsvEntries(source, { mapping, unquoteFormulas: job.unquoteFormulas }, job.pacing);
}

/** Plans the import anew (after reading or a change of mapping), with the vault's duplicates. */
async function refreshPreview(store: ShellStore, job: ImportJob): Promise<void> {
  try {
    const { entries, skipped } = await entriesOf(job);
    let plan = await planImport(entries, skipped, job.vaultKeys, job.pacing);
    const known = job.vaultKeys.size;
    await compareWithVault(store, job, plan.candidates);
    if (!isCurrent(store, job)) return;
    // the vault holds some of them: planned again, those are left out
    if (job.vaultKeys.size > known) {
      plan = await planImport(entries, skipped, job.vaultKeys, job.pacing);
    }
    job.plan = plan;
    showView(store, job, { step: 'preview', fileName: job.fileName, preview: previewOf(job) });
  } catch (failure) {
    if (!(failure instanceof ImportDropped)) throw failure;
  }
}

/**
 * Learns which of the candidates the vault holds already. Only items of the same kind and name
 * can be the same, so only those are opened, each once per job.
 */
async function compareWithVault(
  store: ShellStore,
  job: ImportJob,
  candidates: readonly ImportCandidate[],
): Promise<void> {
  const labels = new Set(
    candidates.map((candidate) => `${candidate.kind}\u0000${candidate.label}`),
  );
  const kindOf = (item: ListedItem) =>
    item.category === 'Credential' ? 'credential' : item.category === 'Text' ? 'note' : null;
  const toOpen = store.get().itemList.filter((item) => {
    const kind = kindOf(item);
    return kind && !job.checkedItems.has(item.id) && labels.has(`${kind}\u0000${item.name}`);
  });
  if (toOpen.length === 0) return;

  let checked = 0;
  const progress = () =>
    showView(store, job, {
      step: 'checking',
      fileName: job.fileName,
      checked,
      total: toOpen.length,
    });
  progress();
  await Promise.all(
    toOpen.map(async (item) => {
      try {
        const { encryptedPayload } = await readItem(job.vault.vaultName, item.id);
        const text = await job.pool.open(encryptedPayload, job.vault.vaultKey);
        if (item.category === 'Credential') {
          const { username, password } = readCredentialPlaintext(text);
          job.vaultKeys.add(duplicateKey('credential', item.name, username, password));
        } else {
          job.vaultKeys.add(duplicateKey('note', item.name, text));
        }
      } catch {
        // an item that does not open cannot be compared; the entry is imported beside it
      }
      job.checkedItems.add(item.id);
      checked += 1;
      progress();
    }),
  );
}

function previewOf(job: ImportJob): ImportPreview {
  const { candidates, skipped } = job.plan;
  const csv = job.source.shape === 'csv' ? job.source : null;
  let credentials = 0;
  for (const candidate of candidates) if (candidate.kind === 'credential') credentials += 1;
  return {
    format: job.source.format,
    credentials,
    notes: candidates.length - credentials,
    skipped: skipped.slice(0, PREVIEW_NAMED).map(({ place, reason }) => ({ place, reason })),
    skippedCount: skipped.length,
    rows: candidates
      .slice(0, PREVIEW_ROWS)
      .map(({ place, kind, label, username }) => ({ place, kind, label, username })),
    columns: job.mapping && csv ? csv.header : null,
    mapping: job.mapping ? { ...job.mapping } : null,
    quotedFormulaCells: job.quotedFormulaCells,
    quotedRows: job.quotedRows.slice(0, PREVIEW_NAMED),
    quotedRowCount: job.quotedRows.length,
    unquoteFormulas: job.unquoteFormulas,
  };
}

/** The user maps a column of a CSV of no known layout to a field (or the field to none). */
export async function mapImportColumn(
  store: ShellStore,
  field: ImportField,
  column: number | null,
): Promise<void> {
  const job = jobs.get(store);
  if (!job?.mapping || store.get().passwordImport?.step !== 'preview') return;
  // a column feeds one field: the field that had it before lets it go
  for (const other of Object.keys(job.mapping) as ImportField[]) {
    if (column !== null && job.mapping[other] === column) job.mapping[other] = null;
  }
  job.mapping[field] = column;
  await refreshPreview(store, job);
}

/** Whether the single quote before formula-looking cells is taken away. */
export async function setUnquoteFormulas(store: ShellStore, unquote: boolean): Promise<void> {
  const job = jobs.get(store);
  if (!job || store.get().passwordImport?.step !== 'preview') return;
  job.unquoteFormulas = unquote;
  await refreshPreview(store, job);
}

/** Cancel in the preview drops the job; during the sealing it stops before the next item. */
export function cancelPasswordImport(store: ShellStore): void {
  dropReading(store);
  const job = jobs.get(store);
  if (!job) return;
  const view = store.get().passwordImport;
  if (view?.step === 'sealing') {
    job.stopRequested = true;
    store.update({ passwordImport: { ...view, stopping: true } });
    return;
  }
  endJob(store, job);
}

// ---- sealing -------------------------------------------------------------------------------

/** Seals and stores every candidate of the preview, in order; then says what was done. */
export async function confirmPasswordImport(store: ShellStore): Promise<void> {
  const job = jobs.get(store);
  if (!job || store.get().passwordImport?.step !== 'preview') return;
  const { vault, pool } = job;
  const candidates = job.plan.candidates;
  const total = candidates.length;
  if (total === 0) return;
  const format = job.source.format;
  const stored = { credential: 0, note: 0 };
  const failures: SkippedEntry[] = [];
  // the workers seal a few items ahead while the page stores the ones before
  const ahead = pool.size * 2;

  const reached = await runSealingPipeline<ImportCandidate, VaultItem>({
    items: candidates,
    stillOpen: () => isCurrent(store, job),
    reach: (candidate, index) => {
      if (job.stopRequested) return false;
      showView(store, job, {
        step: 'sealing',
        fileName: job.fileName,
        format,
        position: index + 1,
        total,
        label: candidate.label,
        stopping: false,
      });
      return true;
    },
    mayStart: (_candidate, held) => held.pending <= ahead,
    seal: async (candidate) => {
      const sealed = await pool.seal(candidateContent(candidate).content, vault.vaultKey);
      return { sealed: itemFor(vault, candidate, sealed) };
    },
    failed: (candidate, failure) => {
      failures.push({ place: candidate.place, reason: failureReason(failure) });
    },
    store: async (batch) => {
      try {
        await addItems(
          vault.vaultName,
          batch.map(({ sealed }) => sealed),
        );
      } catch (failure) {
        for (const { item } of batch) {
          failures.push({ place: item.place, reason: failureReason(failure) });
        }
        return;
      }
      for (const { item } of batch) stored[item.kind] += 1;
      // appended to the list as it is now, so items added meanwhile by anything else stay
      if (isStillOpen(store, vault)) {
        store.update((state) => ({
          itemList: [...state.itemList, ...batch.map(({ sealed }) => listedOf(sealed))],
        }));
      }
    },
    end: () => pool.close(),
  });

  const locked = !isStillOpen(store, vault);
  const stopped = job.stopRequested && reached < total;
  endJob(store, job);
  if (stored.credential + stored.note > 0) {
    logActivity(store, importedLine(stored.credential, stored.note, format));
  }
  if (locked) return;
  reportImport(store, job.fileName, stored, failures, stopped ? reached : null, total);
}

function itemFor(vault: OpenVault, candidate: ImportCandidate, sealed: SealedPayload): VaultItem {
  const { category, mimeType, content } = candidateContent(candidate);
  return {
    id: makeItemId(),
    vaultName: vault.vaultName,
    name: candidate.label,
    category,
    mimeType,
    size: content.length,
    encryptedPayload: sealed,
    createdAt: new Date().toISOString(),
  };
}

function failuresText(failures: readonly SkippedEntry[]): string {
  const named = failures
    .slice(0, FAILURES_NAMED)
    .map(({ place, reason }) => `${place} (${reason})`)
    .join('; ');
  const more = failures.length - FAILURES_NAMED;
  return more > 0 ? `${named}; and ${more} more` : named;
}

export function plainFileReminder(fileName: string): string {
  return `The plain file "${nameInText(fileName)}" is still on your disk and holds these passwords unsealed: delete it now, and empty the trash if it goes there.`;
}

/** The closing alert: what was sealed, what failed and why, and the plain file's reminder. */
function reportImport(
  store: ShellStore,
  fileName: string,
  stored: { credential: number; note: number },
  failures: readonly SkippedEntry[],
  stoppedAt: number | null,
  total: number,
): void {
  const count = stored.credential + stored.note;
  const parts: string[] = [];
  parts.push(
    count > 0
      ? `${itemsText(stored.credential, stored.note)} from "${nameInText(fileName)}" ${count === 1 ? 'was' : 'were'} sealed into the vault.`
      : `Nothing from "${nameInText(fileName)}" was sealed into the vault.`,
  );
  if (stoppedAt !== null) {
    parts.push(`The import was stopped at ${stoppedAt} of ${total}; the rest was not imported.`);
  }
  if (failures.length > 0) {
    parts.push(`Not imported, with nothing of them stored: ${failuresText(failures)}.`);
  }
  parts.push(plainFileReminder(fileName));
  const title =
    stoppedAt !== null
      ? IMPORT_STOPPED_TITLE
      : count === 0 && failures.length > 0
        ? IMPORT_ERROR_TITLE
        : IMPORT_DONE_TITLE;
  showAlert(store, title, parts.join(' '));
}

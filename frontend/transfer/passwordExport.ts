// "EXPORT PASSWORDS (UNSEALED)": every credential and note of the open vault, opened and written
// in the clear as KeePass 2 XML or as CSV in KeePassXC's columns, for another password manager
// to import. The vault's passcode is asked again first. Files stay with the sealed backup. The
// export counts as done only once the file has been written.

import { createSealerPool, type SealerPool } from '../crypto/sealerPool';
import {
  DOWNLOAD_FAILED_TITLE,
  DOWNLOAD_UNKNOWN_TITLE,
  downloadFailedMessage,
  downloadUnknownMessage,
  type SaveTextFile,
} from '../design/download';
import { logActivity } from '../shell/activityStream';
import { readCredentialPlaintext } from '../shell/credentialPlaintext';
import { showAlert } from '../shell/dialogRequests';
import { failureReason } from '../shell/failures';
import type { ExportFormat, PasswordExportView } from '../shell/passwordTransferState';
import { isStillOpen, type OpenVault, type ShellStore } from '../shell/shellStore';
import type { ListedItem } from '../storage/records';
import { readItem } from '../storage/vaultDatabase';
import { neutraliseFormulaCell, writeCsv } from './csvText';
import { itemsText } from './passwordImport';
import { writeKeePassXml, type ExportEntry } from './keepassXml';

export const EXPORT_FAILED_TITLE = DOWNLOAD_FAILED_TITLE;
export const EXPORT_DONE_TITLE = 'Unsealed Export Saved';
export const WRONG_PASSCODE = 'That is not the master passcode of this vault.';
export const NOTHING_TO_EXPORT = 'This vault holds no credentials or notes to export.';

/** Writes the finished file; resolves once the file is written or has failed. */

/** KeePassXC's CSV columns, in its order. */
export const KEEPASSXC_CSV_HEADER = [
  'Group',
  'Title',
  'Username',
  'Password',
  'URL',
  'Notes',
  'TOTP',
  'Icon',
  'Last Modified',
  'Created',
];

export function exportFileName(vaultName: string, format: ExportFormat): string {
  return `${vaultName}-unsealed.${format}`;
}

export function exportedLine(credentials: number, notes: number, fileName: string): string {
  return `Exported ${itemsText(credentials, notes)} unsealed to ${fileName}`;
}

interface ExportJob {
  vault: OpenVault;
  unsubscribe: () => void;
  pool: SealerPool | null;
}

// The export each shell is running; a step that resumes after a cancel or a lock finds it gone.
// It stays beside the shell state, not in it: it holds workers and a subscription, which no
// screen draws; what the dialog shows is the state's `passwordExport`.
const jobs = new WeakMap<ShellStore, ExportJob>();

function isCurrent(store: ShellStore, job: ExportJob): boolean {
  return jobs.get(store) === job && isStillOpen(store, job.vault);
}

function endJob(store: ShellStore, job: ExportJob): void {
  job.unsubscribe();
  job.pool?.close();
  if (jobs.get(store) !== job) return;
  jobs.delete(store);
  store.update({ passwordExport: null });
}

function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

/** Opens the export's dialog: the warning, the format and the passcode. */
export function beginPasswordExport(store: ShellStore): void {
  const vault = store.get().openVault;
  if (!vault) return;
  const previous = jobs.get(store);
  if (previous) endJob(store, previous);
  const job: ExportJob = { vault, unsubscribe: () => {}, pool: null };
  jobs.set(store, job);
  job.unsubscribe = store.subscribe((state) => {
    if (state.openVault !== job.vault) endJob(store, job);
  });
  store.update({ passwordExport: { step: 'confirm', format: 'xml', error: '' } });
}

export function chooseExportFormat(store: ShellStore, format: ExportFormat): void {
  const view = store.get().passwordExport;
  if (view?.step === 'confirm') store.update({ passwordExport: { ...view, format } });
}

export function cancelPasswordExport(store: ShellStore): void {
  const job = jobs.get(store);
  if (job) endJob(store, job);
}

/** The credentials and notes of the list, in its order; files and images stay out. */
export function exportableItems(items: readonly ListedItem[]): ListedItem[] {
  return items.filter((item) => item.category === 'Credential' || item.category === 'Text');
}

/** The item's plain values: a credential's members, or a note's text as its notes. */
export function exportEntryOf(item: ListedItem, text: string): ExportEntry {
  if (item.category === 'Text') {
    return { title: item.name, username: '', password: '', notes: text, created: item.createdAt };
  }
  const { username, password, notes, otp } = readCredentialPlaintext(text);
  return {
    title: item.name,
    username,
    password,
    notes,
    ...(otp ? { otp } : {}),
    created: item.createdAt,
  };
}

/**
 * The CSV: KeePassXC's header and columns, one row per entry, the vault's name as the group, and
 * every cell that a spreadsheet would run as a formula behind a single quote.
 */
export function writeExportCsv(groupName: string, entries: readonly ExportEntry[]): string {
  const rows = entries.map((entry) => [
    groupName,
    entry.title,
    entry.username,
    entry.password,
    '',
    entry.notes,
    entry.otp ?? '',
    '0',
    entry.created,
    entry.created,
  ]);
  return writeCsv([KEEPASSXC_CSV_HEADER, ...rows].map((row) => row.map(neutraliseFormulaCell)));
}

function randomUuid(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return btoa(String.fromCharCode(...bytes));
}

/**
 * The passcode typed again is checked, then every credential and note is opened (with progress),
 * the file made and handed to `save`. Success is reported only once the file is written.
 */
export async function submitPasswordExport(
  store: ShellStore,
  passcode: string,
  save: SaveTextFile,
  pool: SealerPool = createSealerPool(),
): Promise<void> {
  const job = jobs.get(store);
  const view = store.get().passwordExport;
  if (!job || !isCurrent(store, job) || view?.step !== 'confirm') {
    pool.close();
    return;
  }
  const { vault } = job;
  const { format } = view;
  // the vault was unlocked with exactly this passcode: equal text is the same proof as the canary
  if (passcode !== vault.vaultKey) {
    pool.close();
    store.update({ passwordExport: { ...view, error: WRONG_PASSCODE } });
    return;
  }
  const items = exportableItems(store.get().itemList);
  if (items.length === 0) {
    pool.close();
    store.update({ passwordExport: { ...view, error: NOTHING_TO_EXPORT } });
    return;
  }
  job.pool = pool;

  const show = (next: PasswordExportView) => {
    if (isCurrent(store, job)) store.update({ passwordExport: next });
  };
  const fail = (message: string) => {
    endJob(store, job);
    showAlert(store, EXPORT_FAILED_TITLE, message);
  };

  let opened = 0;
  show({ step: 'unsealing', format, position: 0, total: items.length, label: '' });
  const texts: string[] = [];
  try {
    await Promise.all(
      items.map(async (item, index) => {
        try {
          // read when its turn comes, so only the items being unsealed are in memory whole
          const { encryptedPayload } = await readItem(vault.vaultName, item.id);
          texts[index] = await pool.open(encryptedPayload, vault.vaultKey);
        } catch (failure) {
          throw new Error(`"${item.name}" could not be unsealed: ${failureReason(failure)}`, {
            cause: failure,
          });
        }
        opened += 1;
        show({
          step: 'unsealing',
          format,
          position: opened,
          total: items.length,
          label: item.name,
        });
      }),
    );
  } catch (failure) {
    if (isCurrent(store, job)) fail(`Nothing was exported. ${failureReason(failure)}.`);
    return;
  }
  if (!isCurrent(store, job)) return;
  pool.close();

  let fileText: string;
  try {
    const entries = items.map((item, index) => exportEntryOf(item, texts[index]));
    fileText =
      format === 'xml'
        ? writeKeePassXml(vault.vaultName, entries, randomUuid)
        : writeExportCsv(vault.vaultName, entries);
  } catch (failure) {
    fail(`Nothing was exported. ${failureReason(failure)}`);
    return;
  } finally {
    texts.length = 0;
  }

  const fileName = exportFileName(vault.vaultName, format);
  show({ step: 'writing', format, fileName });
  const type = format === 'xml' ? 'application/xml' : 'text/csv';
  const outcome = await save(fileName, fileText, type);
  // the dialog goes with the job; what was written is reported even if the vault was shut since
  const stillOpen = isCurrent(store, job);
  endJob(store, job);
  const credentials = items.filter((item) => item.category === 'Credential').length;
  const notes = items.length - credentials;
  if (outcome.kind === 'failed') {
    if (stillOpen) {
      showAlert(
        store,
        EXPORT_FAILED_TITLE,
        `${sentence(downloadFailedMessage(outcome))} Nothing of the vault was exported.`,
      );
    }
    return;
  }
  if (outcome.kind === 'unknown') {
    // neither done nor failed: nothing is logged, and the user is told what such a file holds
    if (stillOpen) {
      showAlert(
        store,
        DOWNLOAD_UNKNOWN_TITLE,
        `${downloadUnknownMessage(outcome)} If it is there, it holds ${itemsText(credentials, notes)} of vault "${vault.vaultName}" unsealed: delete it once you no longer need it.`,
      );
    }
    return;
  }
  logActivity(store, exportedLine(credentials, notes, outcome.fileName));
  if (stillOpen) {
    showAlert(
      store,
      EXPORT_DONE_TITLE,
      `"${outcome.fileName}" is in your Download folder. It holds ${itemsText(credentials, notes)} of vault "${vault.vaultName}" unsealed: anyone who can read the file can read every password in it. Import it where you need it, then delete it.`,
    );
  }
}

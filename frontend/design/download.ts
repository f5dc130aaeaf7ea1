// Saving a file for the user: a hidden link with a download attribute, which the host saves in
// the Download folder without overwriting anything. The desktop host tells the page when the
// file has been written (under its final name, which may carry a number) or why it was not, so
// an export is reported done only when it is. A browser tells nothing: there the click is all
// the page can know. A report that never comes (a host that lost it) must not hold an export's
// controls for good, so after a long wait the outcome is given as unknown.

import { GENERIC_MIME_TYPE } from './fileTypes';
import { nameInText } from './visibleName';

/**
 * How a download ended: the whole file is written under `fileName`, or it was not, and why, or
 * the host never said (`fileName` is then the suggested name; the file may be there, numbered).
 */
export type DownloadOutcome =
  | { kind: 'finished'; fileName: string }
  | { kind: 'failed'; fileName: string; reason: string }
  | { kind: 'unknown'; fileName: string };

/** A download that did not end as written: what an alert tells the user about. */
export type UnwrittenDownload = Exclude<DownloadOutcome, { kind: 'finished' }>;

/**
 * How long the page waits for the host's report. The host writes from memory into a local
 * folder: even the largest export takes seconds, so a report this late is one that never comes.
 */
export const DOWNLOAD_REPORT_WAIT_MS = 2 * 60_000;

const HOST_ANSWERS = 'tavrin-host-downloads';
const HOST_REPORT = 'tavrin-host-download';

/** The host cancels this event: it reports when each download has been written. */
function hostReportsDownloads(target: Document): boolean {
  return !target.dispatchEvent(new Event(HOST_ANSWERS, { cancelable: true }));
}

/** The host's report, read from an event's detail; null when it is not one for `url`. */
export function readDownloadReport(detail: unknown, url: string): DownloadOutcome | null {
  if (typeof detail !== 'string') return null;
  let report: unknown;
  try {
    report = JSON.parse(detail);
  } catch {
    return null;
  }
  if (report === null || typeof report !== 'object') return null;
  const { url: reported, state, fileName, reason } = report as Record<string, unknown>;
  if (reported !== url || typeof fileName !== 'string') return null;
  if (state === 'finished') return { kind: 'finished', fileName };
  if (state !== 'failed') return null;
  return { kind: 'failed', fileName, reason: typeof reason === 'string' && reason ? reason : '' };
}

/**
 * Downloads what `url` holds as `fileName` and answers how it ended. The caller keeps `url`
 * (and revokes it) itself.
 */
export function saveDownloadFromUrl(
  url: string,
  fileName: string,
  target: Document = document,
): Promise<DownloadOutcome> {
  const reported = hostReportsDownloads(target)
    ? new Promise<DownloadOutcome>((resolve) => {
        const end = (outcome: DownloadOutcome) => {
          clearTimeout(timer);
          target.removeEventListener(HOST_REPORT, listen);
          resolve(outcome);
        };
        const listen = (event: Event) => {
          const outcome = readDownloadReport((event as CustomEvent).detail, url);
          if (outcome) end(outcome);
        };
        const timer = setTimeout(() => end({ kind: 'unknown', fileName }), DOWNLOAD_REPORT_WAIT_MS);
        target.addEventListener(HOST_REPORT, listen);
      })
    : null;
  const link = target.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  target.body.append(link);
  link.click();
  link.remove();
  return reported ?? Promise.resolve({ kind: 'finished', fileName });
}

/** Saves text as a file: how every export of the page offers what it wrote. */
export type SaveTextFile = (
  fileName: string,
  text: string,
  type?: string,
) => Promise<DownloadOutcome>;

/**
 * Downloads `text` as `fileName` (of `type`, generic unless told) through an object URL of its
 * own, revoked once it has ended.
 */
export async function saveTextFile(
  fileName: string,
  text: string,
  type: string = GENERIC_MIME_TYPE,
  target: Document = document,
): Promise<DownloadOutcome> {
  const url = URL.createObjectURL(new Blob([text], { type }));
  try {
    return await saveDownloadFromUrl(url, fileName, target);
  } finally {
    // in a browser the engine reads the blob after the click returns; a minute is ample
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}

export const DOWNLOAD_FAILED_TITLE = 'Export Failed';
export const DOWNLOAD_UNKNOWN_TITLE = 'Export Not Confirmed';

/** The sentence an alert gives for a download that was not written. */
export function downloadFailedMessage(
  outcome: Extract<DownloadOutcome, { kind: 'failed' }>,
): string {
  const reason = outcome.reason ? `: ${outcome.reason}` : '.';
  return `"${nameInText(outcome.fileName)}" could not be saved in the Download folder${reason}`;
}

/** What an alert says of a download whose end nobody reported: the user has to look. */
export function downloadUnknownMessage(
  outcome: Extract<DownloadOutcome, { kind: 'unknown' }>,
): string {
  const name = nameInText(outcome.fileName);
  return `Saving "${name}" could not be confirmed: look in your Download folder for "${name}" (perhaps with a number added) before you try again.`;
}

/** The title and sentence of the alert for a download that did not end as written. */
export function unwrittenDownloadAlert(outcome: UnwrittenDownload): {
  title: string;
  message: string;
} {
  return outcome.kind === 'failed'
    ? { title: DOWNLOAD_FAILED_TITLE, message: downloadFailedMessage(outcome) }
    : { title: DOWNLOAD_UNKNOWN_TITLE, message: downloadUnknownMessage(outcome) };
}

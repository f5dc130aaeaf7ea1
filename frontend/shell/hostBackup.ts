// A sealed backup handed to the desktop host in pieces, as it is made (src/lib/host/backup_pieces.h).
//
// One download would need the whole archive in the page's memory, and the engine copies it again
// on its way to the disk: for a vault of large files, gigabytes. Instead the page asks the host
// for a backup (`POST /backup/new?header=<bytes>` on its own origin, the suggested file name as
// the body), sends the body's pieces in order (`PUT /backup/<token>/<n>`), then the header
// (`PUT /backup/<token>/end`), and the host answers that last request only once the file is whole
// on the disk under its final name, which it answers with. A refusal ends the backup on both
// sides: the host has removed what it wrote. In a browser nobody answers these addresses, and
// the page offers the archive as one download, as it always has.

import type { ArchiveSink } from '../storage/vaultArchive';
import type { DownloadOutcome } from '../design/download';

const BACKUP_PATH = '/backup/';

/** The host refused a piece or the header: the backup is over and its file gone. */
export class HostBackupRefused extends Error {
  constructor(
    readonly status: number,
    readonly reason: string,
  ) {
    super(reason || `the host answered ${status}`);
    this.name = 'HostBackupRefused';
  }
}

/** A backup under way with the host: the sink the archive is written into, and a way to drop it. */
export interface HostBackup extends ArchiveSink<DownloadOutcome> {
  /** Drops the backup (its file is removed); nothing when it has ended already. */
  abandon(): Promise<void>;
}

/** Begins a backup of `fileName`; null when there is no host to take one. */
export type BeginBackup = (fileName: string, headerBytes: number) => Promise<HostBackup | null>;

async function reasonOf(answer: Response): Promise<string> {
  return (await answer.text().catch(() => '')).trim();
}

/**
 * Asks the host for a backup. Null when nobody answers the address as the host does (a browser,
 * or a server that does not know it); a host that answers but cannot begin one (no room to make
 * the file) is a refusal.
 */
export async function beginHostBackup(
  fileName: string,
  headerBytes: number,
  fetcher: typeof fetch = fetch,
): Promise<HostBackup | null> {
  let answer: Response;
  try {
    answer = await fetcher(`${BACKUP_PATH}new?header=${headerBytes}`, {
      method: 'POST',
      body: fileName,
      cache: 'no-store',
    });
  } catch {
    return null;
  }
  const text = await reasonOf(answer);
  if (answer.status === 500 || answer.status === 507)
    throw new HostBackupRefused(answer.status, text);
  if (answer.status !== 201 || !/^[0-9a-f]{32}$/.test(text)) return null;
  const base = `${BACKUP_PATH}${text}`;
  let next = 0;
  let ended = false;

  const send = async (part: string, body: Uint8Array<ArrayBuffer> | string) => {
    const sent = await fetcher(`${base}/${part}`, { method: 'PUT', body, cache: 'no-store' });
    if (!sent.ok) {
      ended = true;
      throw new HostBackupRefused(sent.status, await reasonOf(sent));
    }
    return sent;
  };

  return {
    async piece(bytes) {
      await send(String(next++), bytes);
    },
    async finish(headerLine) {
      try {
        const sent = await send('end', headerLine);
        ended = true;
        return { kind: 'finished', fileName: (await sent.text()) || fileName };
      } catch (failure) {
        if (failure instanceof HostBackupRefused) {
          return { kind: 'failed', fileName, reason: failure.reason };
        }
        // the host may have written the file before the answer was lost: the user has to look
        ended = true;
        return { kind: 'unknown', fileName };
      }
    },
    async abandon() {
      if (ended) return;
      ended = true;
      await fetcher(base, { method: 'DELETE', cache: 'no-store' }).catch(() => undefined);
    },
  };
}

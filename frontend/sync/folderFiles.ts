// The files a machine writes to a vault's sync folder, and how every machine reads them back.
// Each machine writes files of its own only: logs, each listing the changes it made in one go,
// and objects, each holding one change's item record. Both are sealed under the vault's
// passcode; a log names its objects by the SHA-256 of their bytes, so a forged or damaged object
// is found as surely as a forged log. What is readable without the passcode is what picking a
// vault in a folder needs: the vault's name, the machine's id and the log's number. The layout
// is described in docs/sync-folder.md.

import type { PayloadParts, SealedPayload } from '../crypto/sealedPayload';
import type { SeenStamps } from './changeMerge';
import type { Stamp } from './hybridClock';

export const LOG_FORMAT = 'tavrin-kelmire-sync-log';
export const LOG_VERSION = 1;
export const LOG_EXTENSION = '.tklog';
export const OBJECT_EXTENSION = '.tkobj';

/** The seal and open this module needs; the page passes its sealer, tests the same. */
export interface SyncSealer {
  sealPayload(data: string, passcode: string): Promise<SealedPayload>;
  openPayload(payload: PayloadParts, passcode: string): Promise<string>;
}

/** One change as a log lists it; its contents, if any, are in the object named by `object`. */
export interface LoggedChange {
  readonly item: string;
  readonly stamp: Stamp;
  readonly seen: SeenStamps;
  /** SHA-256 of the object file, in lower-case hexadecimal; null for a deletion. */
  readonly object: string | null;
}

/** What a log says, once opened. */
export interface SyncLog {
  readonly vault: string;
  readonly machine: string;
  readonly sequence: number;
  /** The name the machine went by when it wrote the log. */
  readonly machineName: string;
  readonly changes: readonly LoggedChange[];
}

/** What a log shows without the passcode: enough to list the vaults a folder holds. */
export interface LogHeader {
  readonly vault: string;
  readonly machine: string;
  readonly sequence: number;
}

/** Why a file of the folder was not taken in; the folder's other files still are. */
export type SkipReason = 'damaged' | 'foreign' | 'newer' | 'forged';

export class SkippedFile extends Error {
  constructor(
    readonly reason: SkipReason,
    message: string,
  ) {
    super(message);
    this.name = 'SkippedFile';
  }
}

const SKIP_TEXTS: Record<SkipReason, string> = {
  damaged: 'it is damaged or was cut short, perhaps while the sync tool was still copying it',
  foreign: 'it is not a file of a sync folder of this program',
  newer: 'it was written by a newer version of the program',
  forged: "it was changed, or written without this vault's passcode",
};

function skip(reason: SkipReason): never {
  throw new SkippedFile(reason, SKIP_TEXTS[reason]);
}

const MACHINE_ID = /^[0-9a-f]{32}$/;
const DIGEST = /^[0-9a-f]{64}$/;

/** A new machine id: 16 random bytes as hexadecimal; it names the machine's files, nothing more. */
export function makeMachineId(
  random: Crypto['getRandomValues'] = (a) => crypto.getRandomValues(a),
): string {
  const bytes = random(new Uint8Array(16));
  return [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export function logFileName(machine: string, sequence: number): string {
  return `${machine}/${String(sequence).padStart(10, '0')}${LOG_EXTENSION}`;
}

export function objectFileName(machine: string, digest: string): string {
  return `${machine}/${digest}${OBJECT_EXTENSION}`;
}

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

const utf8 = new TextEncoder();

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

function isStampPart(value: unknown): value is Pick<Stamp, 'wall' | 'count'> {
  return isObject(value) && isCount(value.wall) && isCount(value.count);
}

function readSeen(value: unknown): SeenStamps | null {
  if (!isObject(value)) return null;
  const seen: Record<string, Pick<Stamp, 'wall' | 'count'>> = {};
  for (const [machine, stamp] of Object.entries(value)) {
    if (!MACHINE_ID.test(machine) || !isStampPart(stamp)) return null;
    seen[machine] = { wall: stamp.wall, count: stamp.count };
  }
  return seen;
}

function readChange(value: unknown, machine: string): LoggedChange | null {
  if (!isObject(value) || typeof value.item !== 'string' || value.item === '') return null;
  if (!isStampPart(value.stamp)) return null;
  const seen = readSeen(value.seen);
  const own = seen?.[machine];
  // a change has always seen itself
  if (!seen || !own || own.wall !== value.stamp.wall || own.count !== value.stamp.count)
    return null;
  const object = value.object;
  if (object !== null && !(typeof object === 'string' && DIGEST.test(object))) return null;
  return {
    item: value.item,
    stamp: { wall: value.stamp.wall, count: value.stamp.count, machine },
    seen,
    object,
  };
}

/** The log's text: one line of JSON, its changes sealed. */
export async function sealLog(log: SyncLog, passcode: string, sealer: SyncSealer): Promise<string> {
  const inner = JSON.stringify({
    vault: log.vault,
    machine: log.machine,
    sequence: log.sequence,
    machineName: log.machineName,
    changes: log.changes.map(({ item, stamp, seen, object }) => ({
      item,
      stamp: { wall: stamp.wall, count: stamp.count },
      seen,
      object,
    })),
  });
  const sealed = await sealer.sealPayload(inner, passcode);
  return `${JSON.stringify({
    format: LOG_FORMAT,
    version: LOG_VERSION,
    vault: log.vault,
    machine: log.machine,
    sequence: log.sequence,
    sealed,
  })}\n`;
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return skip('damaged');
  }
}

function readHeader(outer: unknown): LogHeader & { sealed: PayloadParts } {
  if (!isObject(outer) || outer.format !== LOG_FORMAT) return skip('foreign');
  if (!isCount(outer.version) || outer.version === 0) return skip('damaged');
  if (outer.version > LOG_VERSION) return skip('newer');
  const { vault, machine, sequence, sealed } = outer;
  if (typeof vault !== 'string' || typeof machine !== 'string' || !MACHINE_ID.test(machine))
    return skip('damaged');
  if (!isCount(sequence) || !isObject(sealed)) return skip('damaged');
  const { ciphertext, salt, iv } = sealed;
  if (typeof ciphertext !== 'string' || typeof salt !== 'string' || typeof iv !== 'string')
    return skip('damaged');
  return { vault, machine, sequence, sealed: { ciphertext, salt, iv } };
}

/** What a log shows before the passcode is known. Throws `SkippedFile`. */
export function peekLog(text: string): LogHeader {
  const { vault, machine, sequence } = readHeader(parseJson(text));
  return { vault, machine, sequence };
}

/**
 * Opens a log. Throws `SkippedFile`: a log that does not open under the passcode, or whose
 * sealed part names another vault, machine or number than its readable part, is forged.
 */
export async function openLog(
  text: string,
  passcode: string,
  sealer: SyncSealer,
): Promise<SyncLog> {
  const header = readHeader(parseJson(text));
  let inner: unknown;
  try {
    inner = JSON.parse(await sealer.openPayload(header.sealed, passcode));
  } catch {
    return skip('forged');
  }
  if (
    !isObject(inner) ||
    inner.vault !== header.vault ||
    inner.machine !== header.machine ||
    inner.sequence !== header.sequence
  )
    return skip('forged');
  if (typeof inner.machineName !== 'string' || !Array.isArray(inner.changes)) return skip('forged');
  const changes: LoggedChange[] = [];
  for (const entry of inner.changes) {
    const change = readChange(entry, header.machine);
    if (!change) return skip('forged');
    changes.push(change);
  }
  return {
    vault: header.vault,
    machine: header.machine,
    sequence: header.sequence,
    machineName: inner.machineName,
    changes,
  };
}

/** An object's bytes (the sealed record, as JSON) and the digest a log names it by. */
export async function sealObject(
  record: unknown,
  passcode: string,
  sealer: SyncSealer,
): Promise<{ bytes: Uint8Array<ArrayBuffer>; digest: string }> {
  const sealed = await sealer.sealPayload(JSON.stringify(record), passcode);
  const bytes = utf8.encode(JSON.stringify(sealed)) as Uint8Array<ArrayBuffer>;
  return { bytes, digest: await sha256Hex(bytes) };
}

/** Opens an object that a log names by `digest`. Throws `SkippedFile`. */
export async function openObject(
  bytes: Uint8Array<ArrayBuffer>,
  digest: string,
  passcode: string,
  sealer: SyncSealer,
): Promise<unknown> {
  // a sync tool still copying the object is the likely cause, and the next read finds it whole
  if ((await sha256Hex(bytes)) !== digest) return skip('damaged');
  const sealed = parseJson(new TextDecoder().decode(bytes));
  if (!isObject(sealed)) return skip('forged');
  const { ciphertext, salt, iv } = sealed;
  if (typeof ciphertext !== 'string' || typeof salt !== 'string' || typeof iv !== 'string')
    return skip('forged');
  try {
    return JSON.parse(await sealer.openPayload({ ciphertext, salt, iv }, passcode));
  } catch {
    return skip('forged');
  }
}

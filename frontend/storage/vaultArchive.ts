// The sealed backup archive: one vault and its items as stored, in a text file that can be
// copied anywhere and checked without the program (docs/archive-format.md).
//
// The first line is a small JSON header; everything after its line feed is the body, and an
// HMAC-SHA-256 over the body's bytes, keyed from the vault's passcode, guards it. The code
// covers the bytes as written, so nothing is re-serialised to check it, and a reader parses
// nothing of the body before the code holds. Payloads are copied as the store holds them: an
// archive never decrypts to write, and reading one only opens each payload to prove it.

import { fromBase64, fromHex, releaseBuffer, toHex } from '../crypto/byteCodecs';
import { parseJsonInPieces } from './jsonPieces';
import { deriveArchiveKey, deriveArchiveKeyBytes } from '../crypto/archiveKey';
import { codeInPlace, codeInWorker, startCoderWorker, type PieceCoder } from '../crypto/pieceCoder';
import {
  CANARY_TEXT,
  createPayloadSealer,
  ENCRYPT_PASSCODE_MESSAGE,
  IV_BYTES,
  PBKDF2_ITERATIONS,
  pageWebCrypto,
  SALT_BYTES,
  type PayloadParts,
  type PayloadSealer,
  type SealedPayload,
  type WebCrypto,
} from '../crypto/sealedPayload';
import { ARCHIVE_FILE_EXTENSION } from './archiveName';
import {
  itemInStoreOrder,
  PieceWriter,
  recordInStoreOrder,
  type ArchiveSink,
} from './archivePieces';
import type { ItemCategory, ListedItem, VaultItem, VaultRecord } from './records';

export { ARCHIVE_FILE_EXTENSION };
export type { ArchiveSink };

export const ARCHIVE_FORMAT_NAME = 'tavrin-kelmire-vault-archive';
export const ARCHIVE_FORMAT_VERSION = 1;
export const ARCHIVE_MAC_ALGORITHM = 'HMAC-SHA-256';
export const ARCHIVE_KEY_DERIVATION = 'PBKDF2-HMAC-SHA-256';
export const ARCHIVE_SALT_BYTES = 16;

/**
 * Every archive begins with these bytes: the header is written compactly with `format` first,
 * so a reader can tell an archive from any other file before it asks for a passcode.
 */
export const ARCHIVE_SIGNATURE = `{"format":"${ARCHIVE_FORMAT_NAME}",`;

/**
 * Far more than any header this version writes (about 250 bytes); a reader looks no further.
 * Counted in bytes of the file, after a byte-order mark.
 */
export const MAX_HEADER_LENGTH = 4096;

export const ARCHIVE_DAMAGED_MESSAGE = 'wrong passcode or damaged archive';
export const NOT_AN_ARCHIVE_MESSAGE = 'not a vault archive';

export function unsupportedVersionMessage(version: unknown): string {
  return `unsupported archive version: ${JSON.stringify(version) ?? String(version)}`;
}

export type ArchiveFailureKind = 'damaged' | 'not-an-archive' | 'unsupported-version';

/** Why an archive was refused. A wrong passcode and any damage are one kind on purpose. */
export class VaultArchiveError extends Error {
  constructor(
    readonly kind: ArchiveFailureKind,
    message: string,
  ) {
    super(message);
    this.name = 'VaultArchiveError';
  }
}

/** The vault's record and items, verified: every payload opened under the passcode. */
export interface VaultArchiveContents {
  record: VaultRecord;
  items: VaultItem[];
}

/** Told after each item has been proven: `verified` of `total` items. */
export type ArchiveProgress = (verified: number, total: number) => void;

/**
 * An archive as read: the file itself (read in parts, so that a large one is held once), its
 * bytes, or its text as a UTF-8 decoder gave it (which has already dropped a byte-order mark and
 * replaced any byte that is not UTF-8). Only the file or its bytes let a reader hold it to every
 * rule of the format.
 */
export type ArchiveFile = string | Uint8Array<ArrayBuffer> | Blob;

/**
 * The items an archive is built from: whole, or listed with a way to read each one whole when
 * its turn comes, so that a vault of large files is read from the store a few items at a time.
 * `readSeveral`, where the store has it, reads a few at once (one answer each, in their order).
 */
export type ArchiveItems =
  | readonly VaultItem[]
  | {
      listed: readonly ListedItem[];
      read: (item: ListedItem) => Promise<VaultItem>;
      readSeveral?: (items: readonly ListedItem[]) => Promise<VaultItem>[];
    };

export interface VaultArchiver {
  buildVaultArchive(
    record: VaultRecord,
    items: ArchiveItems,
    passcode: string,
    now: Date,
  ): Promise<string>;
  writeVaultArchive<T>(
    record: VaultRecord,
    items: ArchiveItems,
    passcode: string,
    now: Date,
    sink: ArchiveSink<T>,
    pieceBytes?: number,
  ): Promise<T>;
  readVaultArchive(
    file: ArchiveFile,
    passcode: string,
    onProgress?: ArchiveProgress,
    signal?: AbortSignal,
    checker?: PayloadChecker,
  ): Promise<VaultArchiveContents>;
}

/**
 * A vault's archive is handed on in pieces of this size: enough that the cost of each hand-over
 * is small beside its bytes, small enough that the page never holds much of the body.
 */
export const ARCHIVE_PIECE_BYTES = 4 * 1024 * 1024;

/**
 * The header line's length in bytes, its line feed included. Every header of this version is one
 * text in which only the salt and the code vary, each of a fixed number of hex digits, so a sink
 * can keep room for the header before the body and write it there at the end.
 */
export const ARCHIVE_HEADER_BYTES =
  headerLine('0'.repeat(ARCHIVE_SALT_BYTES * 2), '0'.repeat(64)).length + 1;

/** Proves that payloads open under a passcode; `size` of them side by side at most. */
export interface PayloadChecker {
  readonly size: number;
  check(payload: PayloadParts, passcode: string): Promise<void>;
}

// What the checks in flight may hold of sealed text at most (one goes however large it is)
const CHECKED_BYTES_IN_FLIGHT = 64 * 1024 * 1024;

/** The page's own sealer as a checker: one payload at a time, its plaintext wiped at once. */
function pageChecker(sealer: PayloadSealer): PayloadChecker {
  return {
    size: 1,
    // only proven here, never kept: wiped, and its memory given back before the next
    check: async ({ ciphertext, salt, iv }, passcode) =>
      sealer.checkSealed(fromBase64(ciphertext), salt, iv, passcode),
  };
}

/**
 * Opens every item's payload, several side by side when the checker can, and tells the progress
 * in the items' order. A reading called off stops before its next item; one that fails is damage.
 */
async function proveItems(
  items: readonly VaultItem[],
  passcode: string,
  checker: PayloadChecker,
  onProgress: ArchiveProgress | undefined,
  signal: AbortSignal | undefined,
): Promise<void> {
  const most = checker.size > 1 ? checker.size * 2 : 1;
  const inFlight: { proven: Promise<boolean>; bytes: number }[] = [];
  let bytes = 0;
  let launched = 0;
  for (let index = 0; index < items.length; index++) {
    while (
      launched < items.length &&
      (inFlight.length === 0 || (inFlight.length < most && bytes < CHECKED_BYTES_IN_FLIGHT))
    ) {
      signal?.throwIfAborted();
      const payload = items[launched].encryptedPayload;
      const size = payload.ciphertext.length;
      inFlight.push({
        proven: checker.check(payload, passcode).then(
          () => true,
          () => false,
        ),
        bytes: size,
      });
      bytes += size;
      launched += 1;
    }
    const next = inFlight.shift()!;
    const proven = await next.proven;
    bytes -= next.bytes;
    if (!proven) throw damaged();
    onProgress?.(index + 1, items.length);
  }
}

const ITEM_CATEGORIES: readonly string[] = ['Credential', 'Text', 'File', 'Image', 'Video'];
const LOWER_HEX = /^[0-9a-f]*$/;
const PAYLOAD_SALT = new RegExp(`^[0-9a-fA-F]{${SALT_BYTES * 2}}$`);
const PAYLOAD_IV = new RegExp(`^[0-9a-fA-F]{${IV_BYTES * 2}}$`);
const utf8 = new TextEncoder();
const SIGNATURE_BYTES = utf8.encode(ARCHIVE_SIGNATURE);
const CANARY_BYTES = utf8.encode(CANARY_TEXT);

/** The file name an archive of this vault is offered under; the host makes it safe to save. */
export function archiveFileName(vaultName: string): string {
  return `${vaultName}${ARCHIVE_FILE_EXTENSION}`;
}

function damaged(): VaultArchiveError {
  return new VaultArchiveError('damaged', ARCHIVE_DAMAGED_MESSAGE);
}

/** Code-unit order, the order the store lists a vault's items in. */
function compareIds(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---- reading the body's shape, after its code has held ------------------------------------

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function textField(source: JsonObject, key: string): string {
  const value = source[key];
  if (typeof value !== 'string') throw damaged();
  return value;
}

function payloadField(source: JsonObject, key: string): SealedPayload {
  const payload = source[key];
  if (!isObject(payload)) throw damaged();
  const { iterations, tagLength } = payload;
  if (!Number.isSafeInteger(iterations) || !Number.isSafeInteger(tagLength)) throw damaged();
  const sealed: SealedPayload = {
    ciphertext: textField(payload, 'ciphertext'),
    salt: textField(payload, 'salt'),
    iv: textField(payload, 'iv'),
    algorithm: textField(payload, 'algorithm') as SealedPayload['algorithm'],
    iterations: iterations as number,
    tagLength: tagLength as number,
  };
  // the sizes every seal has: an IV of another length opens in one engine and not in another
  if (!PAYLOAD_SALT.test(sealed.salt) || !PAYLOAD_IV.test(sealed.iv)) throw damaged();
  return sealed;
}

function parseRecord(value: unknown): VaultRecord {
  if (!isObject(value) || typeof value.biometricEnrollment !== 'boolean') throw damaged();
  const record: VaultRecord = {
    name: textField(value, 'name'),
    canary: payloadField(value, 'canary'),
    biometricEnrollment: value.biometricEnrollment,
    createdAt: textField(value, 'createdAt'),
  };
  if (record.name.length === 0) throw damaged();
  return record;
}

function parseItem(value: unknown): VaultItem {
  if (!isObject(value) || !isCount(value.size)) throw damaged();
  const category = textField(value, 'category');
  if (!ITEM_CATEGORIES.includes(category)) throw damaged();
  return {
    id: textField(value, 'id'),
    vaultName: textField(value, 'vaultName'),
    name: textField(value, 'name'),
    category: category as ItemCategory,
    mimeType: textField(value, 'mimeType'),
    size: value.size,
    encryptedPayload: payloadField(value, 'encryptedPayload'),
    createdAt: textField(value, 'createdAt'),
  };
}

/** The body's record and items, read from its bytes item by item (no text of the whole is made). */
function parseBody(body: Uint8Array): { record: VaultRecord; items: VaultItem[] } {
  let parsed: unknown;
  try {
    parsed = parseJsonInPieces(body);
  } catch {
    throw damaged();
  }
  if (!isObject(parsed) || typeof parsed.exportedAt !== 'string' || !Array.isArray(parsed.items))
    throw damaged();
  return { record: parseRecord(parsed.vault), items: parsed.items.map(parseItem) };
}

// ---- the header ----------------------------------------------------------------------------

interface ArchiveHeader {
  salt: Uint8Array<ArrayBuffer>;
  mac: Uint8Array<ArrayBuffer>;
}

function hexField(source: JsonObject, key: string, bytes: number): Uint8Array<ArrayBuffer> {
  const text = textField(source, key);
  if (text.length !== bytes * 2 || !LOWER_HEX.test(text)) throw damaged();
  return fromHex(text);
}

/** The header line this version writes: the salt and the code are all that vary. */
function headerLine(salt: string, hmac: string): string {
  return JSON.stringify({
    format: ARCHIVE_FORMAT_NAME,
    version: ARCHIVE_FORMAT_VERSION,
    integrity: {
      algorithm: ARCHIVE_MAC_ALGORITHM,
      keyDerivation: ARCHIVE_KEY_DERIVATION,
      iterations: PBKDF2_ITERATIONS,
      salt,
      hmac,
    },
  });
}

/** UTF-8 that must be UTF-8: anything else is damage. A byte-order mark stays a character. */
function decodeStrictly(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw damaged();
  }
}

function notAnArchive(): VaultArchiveError {
  return new VaultArchiveError('not-an-archive', NOT_AN_ARCHIVE_MESSAGE);
}

/** Where the header line of the file's bytes ends and the body starts. */
function splitBytes(file: Uint8Array): { line: string; bodyStart: number } {
  // one byte-order mark is passed over, as a UTF-8 decoder drops it
  const start = file[0] === 0xef && file[1] === 0xbb && file[2] === 0xbf ? 3 : 0;
  const signed = SIGNATURE_BYTES.every((byte, at) => file[start + at] === byte);
  if (!signed) throw notAnArchive();
  // looked for only within the first few kilobytes: a huge first line is damage, not work
  const lineEnd = file.subarray(start, start + MAX_HEADER_LENGTH + 1).indexOf(0x0a);
  if (lineEnd < 0) throw damaged();
  return {
    line: decodeStrictly(file.subarray(start, start + lineEnd)),
    bodyStart: start + lineEnd + 1,
  };
}

// the most of a file that holds a header line: a byte-order mark, the line and its line feed
const HEADER_PART_BYTES = 3 + MAX_HEADER_LENGTH + 1;

/** The header line and the body of the file, split at the first line feed after the signature. */
async function splitFile(file: ArchiveFile): Promise<{
  line: string;
  body: string | Uint8Array<ArrayBuffer> | (() => Promise<Uint8Array<ArrayBuffer>>);
}> {
  if (typeof file === 'string') {
    if (!file.startsWith(ARCHIVE_SIGNATURE)) throw notAnArchive();
    const lineEnd = file.slice(0, MAX_HEADER_LENGTH + 1).indexOf('\n');
    if (lineEnd < 0) throw damaged();
    return { line: file.slice(0, lineEnd), body: file.slice(lineEnd + 1) };
  }
  if (file instanceof Uint8Array) {
    const { line, bodyStart } = splitBytes(file);
    return { line, body: file.subarray(bodyStart) };
  }
  if (!(file instanceof Blob)) throw notAnArchive();
  // only the header's part is read now; the body, when the passcode is there to check it
  const head = new Uint8Array(await file.slice(0, HEADER_PART_BYTES).arrayBuffer());
  const { line, bodyStart } = splitBytes(head);
  return {
    line,
    body: async () => new Uint8Array(await file.slice(bodyStart).arrayBuffer()),
  };
}

/** Reads the header line; the body is left as it was given, or to be read from the file. */
async function splitArchive(file: ArchiveFile): Promise<{
  header: ArchiveHeader;
  body: string | Uint8Array<ArrayBuffer> | (() => Promise<Uint8Array<ArrayBuffer>>);
}> {
  const { line, body } = await splitFile(file);
  let header: unknown;
  try {
    header = JSON.parse(line);
  } catch {
    throw damaged();
  }
  if (!isObject(header)) throw damaged();
  if (header.version !== ARCHIVE_FORMAT_VERSION) {
    // versions are counted 1, 2, 3, ...: anything else (2.5, 0, 1e400) is no version at all
    if (Number.isSafeInteger(header.version) && (header.version as number) > 0) {
      throw new VaultArchiveError('unsupported-version', unsupportedVersionMessage(header.version));
    }
    throw damaged();
  }
  const integrity = header.integrity;
  if (!isObject(integrity)) throw damaged();
  const salt = hexField(integrity, 'salt', ARCHIVE_SALT_BYTES);
  const mac = hexField(integrity, 'hmac', 32);
  // the one form this version writes: no other member, no other spelling, no white space
  if (line !== headerLine(toHex(salt), toHex(mac))) throw damaged();
  return { header: { salt, mac }, body };
}

// ---- the archiver --------------------------------------------------------------------------

// The items read at once at most, and what they may hold (by their listed sizes) once there are
// two: one read of several costs the store about what one read of one does
const READ_TOGETHER_ITEMS = 32;
const READ_TOGETHER_BYTES = 2 * 1024 * 1024;
// What the reads asked for ahead of the writing may hold at most, in items and by listed sizes
const READ_AHEAD_ITEMS = 2 * READ_TOGETHER_ITEMS;
const READ_AHEAD_BYTES = 2 * READ_TOGETHER_BYTES;

function listedBytes(item: ListedItem): number {
  return Number.isSafeInteger(item.size) ? Math.max(item.size, 0) : 0;
}

/**
 * The items read whole in order, the next few asked of the store while one is being written:
 * each read waits on the store's process, which then works beside the page. A failed read is
 * told when its item's turn comes, as if it had been read then.
 */
function readAhead(
  listed: readonly ListedItem[],
  readSeveral: (items: readonly ListedItem[]) => Promise<VaultItem>[],
): { next(): Promise<VaultItem> } {
  const asked: { item: Promise<VaultItem>; size: number }[] = [];
  let askedBytes = 0;
  let nextToAsk = 0;
  const askMore = () => {
    // a whole batch more, or the first one
    while (
      nextToAsk < listed.length &&
      (asked.length === 0 ||
        (asked.length + READ_TOGETHER_ITEMS <= READ_AHEAD_ITEMS &&
          askedBytes + READ_TOGETHER_BYTES <= READ_AHEAD_BYTES))
    ) {
      const batch: ListedItem[] = [];
      let batchBytes = 0;
      while (
        nextToAsk < listed.length &&
        batch.length < READ_TOGETHER_ITEMS &&
        (batch.length === 0 || batchBytes < READ_TOGETHER_BYTES)
      ) {
        const item = listed[nextToAsk++];
        batch.push(item);
        batchBytes += listedBytes(item);
      }
      readSeveral(batch).forEach((item, index) => {
        // seen when its turn comes; a writing that stops before then leaves it unhandled otherwise
        item.catch(() => undefined);
        const size = listedBytes(batch[index]);
        asked.push({ item, size });
        askedBytes += size;
      });
    }
  };
  return {
    next() {
      askMore();
      const first = asked.shift()!;
      askedBytes -= first.size;
      askMore();
      return first.item;
    },
  };
}

/** An archiver over the given Web Crypto; the page uses one over its own, below. */
export function createVaultArchiver(
  webCrypto: WebCrypto,
  coderFor: (key: Uint8Array<ArrayBuffer>) => PieceCoder = codeInPlace,
): VaultArchiver {
  const macKey = (passcode: string, salt: Uint8Array<ArrayBuffer>) =>
    deriveArchiveKey(webCrypto, passcode, salt);

  // Each build or read gets a sealer of its own, so the keys it derives (and the passcode in
  // their cache keys) go when it returns instead of staying in the page's cache until a lock.
  function privateSealer(): PayloadSealer {
    return createPayloadSealer(webCrypto);
  }

  /**
   * The checks every build makes before it reads an item: a passcode that opens the vault, and
   * listed items of this vault alone, no id twice. Answers the items in the archive's order and
   * how to read each one whole, checked against what was listed.
   */
  async function prepareBuild(
    record: VaultRecord,
    items: ArchiveItems,
    passcode: string,
  ): Promise<{
    sorted: ListedItem[];
    readWhole: (item: ListedItem) => Promise<VaultItem>;
    readSeveral: (items: readonly ListedItem[]) => Promise<VaultItem>[];
  }> {
    const listed: readonly ListedItem[] = 'listed' in items ? items.listed : items;
    const read =
      'listed' in items ? items.read : (item: ListedItem) => Promise.resolve(item as VaultItem);
    const readTogether =
      ('listed' in items ? items.readSeveral : undefined) ??
      ((several: readonly ListedItem[]) => several.map(read));
    if (typeof passcode !== 'string' || passcode.length === 0) {
      throw new Error(ENCRYPT_PASSCODE_MESSAGE);
    }
    const sealer = privateSealer();
    // an archive under another passcode than the vault's could never be read back
    if (!(await sealer.verifyPasscode(passcode, record.canary))) {
      throw new Error(`The passcode does not open vault "${record.name}".`);
    }
    const sorted = [...listed].sort((a, b) => compareIds(a.id, b.id));
    sorted.forEach((item, index) => {
      if (item.vaultName !== record.name) {
        throw new Error(
          `Item "${item.id}" belongs to vault "${item.vaultName}", not "${record.name}".`,
        );
      }
      if (index > 0 && sorted[index - 1].id === item.id) {
        throw new Error(`Two items share the id "${item.id}".`);
      }
    });
    const checked = async (item: ListedItem, reading: Promise<VaultItem>) => {
      const whole = await reading;
      if (whole.id !== item.id || whole.vaultName !== record.name) {
        throw new Error(`Item "${item.id}" changed while the archive was being made.`);
      }
      return whole;
    };
    const readWhole = (item: ListedItem) => checked(item, read(item));
    const readSeveral = (several: readonly ListedItem[]) =>
      readTogether(several).map((reading, index) => checked(several[index], reading));
    return { sorted, readWhole, readSeveral };
  }

  async function buildVaultArchive(
    record: VaultRecord,
    items: ArchiveItems,
    passcode: string,
    now: Date,
  ): Promise<string> {
    const { sorted, readWhole } = await prepareBuild(record, items, passcode);
    // the text JSON.stringify gives of { exportedAt, vault, items }, made an item at a time
    const itemTexts: string[] = [];
    for (const item of sorted) {
      itemTexts.push(JSON.stringify(itemInStoreOrder(await readWhole(item))));
    }
    const body =
      `{"exportedAt":${JSON.stringify(now.toISOString())},` +
      `"vault":${JSON.stringify(recordInStoreOrder(record))},` +
      `"items":[${itemTexts.join(',')}]}\n`;
    const macSalt = webCrypto.getRandomValues(new Uint8Array(ARCHIVE_SALT_BYTES));
    const key = await macKey(passcode, macSalt);
    const mac = await webCrypto.subtle.sign('HMAC', key, utf8.encode(body));
    return `${headerLine(toHex(macSalt), toHex(mac))}\n${body}`;
  }

  async function writeVaultArchive<T>(
    record: VaultRecord,
    items: ArchiveItems,
    passcode: string,
    now: Date,
    sink: ArchiveSink<T>,
    pieceBytes: number = ARCHIVE_PIECE_BYTES,
  ): Promise<T> {
    const { sorted, readSeveral } = await prepareBuild(record, items, passcode);
    // the salt is drawn where the one-shot build draws it, before the key: for one source of
    // random bytes both make the same file
    const macSalt = webCrypto.getRandomValues(new Uint8Array(ARCHIVE_SALT_BYTES));
    const keyBytes = await deriveArchiveKeyBytes(webCrypto, passcode, macSalt);
    const coder = coderFor(keyBytes);
    keyBytes.fill(0);
    let code: Uint8Array;
    try {
      const pieces = new PieceWriter(pieceBytes, coder, sink);
      await pieces.add(
        `{"exportedAt":${JSON.stringify(now.toISOString())},` +
          `"vault":${JSON.stringify(recordInStoreOrder(record))},"items":[`,
      );
      const reading = readAhead(sorted, readSeveral);
      for (let index = 0; index < sorted.length; index++) {
        await pieces.addItem(index === 0 ? '' : ',', await reading.next());
      }
      await pieces.add(']}\n');
      await pieces.end();
      code = await coder.digest();
    } finally {
      coder.close();
    }
    return sink.finish(`${headerLine(toHex(macSalt), toHex(code))}\n`);
  }

  /** Whether the canary opens to exactly the canary's bytes. */
  async function opensToCanary(
    sealer: PayloadSealer,
    passcode: string,
    canary: SealedPayload,
  ): Promise<boolean> {
    try {
      const opened = await sealer.openPayload(canary, passcode, 'buffer');
      return (
        opened.length === CANARY_BYTES.length && opened.every((b, at) => b === CANARY_BYTES[at])
      );
    } catch {
      return false;
    }
  }

  async function readVaultArchive(
    file: ArchiveFile,
    passcode: string,
    onProgress?: ArchiveProgress,
    signal?: AbortSignal,
    checker?: PayloadChecker,
  ): Promise<VaultArchiveContents> {
    const { header, body } = await splitArchive(file);
    if (typeof passcode !== 'string' || passcode.length === 0) throw damaged();
    // a reading that was called off stops before its next derivation, with the signal's reason
    signal?.throwIfAborted();

    const key = await macKey(passcode, header.salt);
    // The body is held once where it can be: its bytes while the code is checked and while
    // they are parsed item by item, then what they parse to. A large archive would otherwise be
    // in memory three or four times over.
    const ownBytes = typeof body !== 'object';
    let bodyBytes: Uint8Array<ArrayBuffer> | null =
      typeof body === 'string'
        ? utf8.encode(body)
        : typeof body === 'function'
          ? await body()
          : body;
    if (!(await webCrypto.subtle.verify('HMAC', key, header.mac, bodyBytes))) {
      throw damaged();
    }
    const { record, items } = parseBody(bodyBytes);
    // bytes this reader made or read from the file are its alone: their memory goes back at once
    if (ownBytes) releaseBuffer(bodyBytes.buffer);
    bodyBytes = null;

    const sealer = privateSealer();
    signal?.throwIfAborted();
    if (!(await opensToCanary(sealer, passcode, record.canary))) throw damaged();

    // every item belongs to the vault, in strictly ascending ids: no two alike, none out of place
    items.forEach((item, index) => {
      if (item.vaultName !== record.name) throw damaged();
      if (index > 0 && compareIds(items[index - 1].id, item.id) >= 0) throw damaged();
    });
    await proveItems(items, passcode, checker ?? pageChecker(sealer), onProgress, signal);
    return { record, items };
  }

  return { buildVaultArchive, writeVaultArchive, readVaultArchive };
}

// the page codes a backup's pieces on a worker of its own, beside the thread that makes them
const pageArchiver = createVaultArchiver(pageWebCrypto, (key) => {
  const worker = startCoderWorker();
  return worker ? codeInWorker(key, worker) : codeInPlace(key);
});

/**
 * Reads an archive's header alone, with no passcode and nothing derived: a file that is no
 * archive, one of a version this program cannot read, or one whose header is damaged throws its
 * VaultArchiveError. Of a picked file only the header's first few kilobytes are read.
 */
export async function probeArchiveHeader(file: ArchiveFile): Promise<void> {
  await splitArchive(file);
}

/**
 * A vault's archive made in pieces into `sink` (see ArchiveSink): the same file as
 * buildVaultArchive's, never held whole, its code made as the pieces go.
 */
export function writeVaultArchive<T>(
  record: VaultRecord,
  items: ArchiveItems,
  passcode: string,
  now: Date,
  sink: ArchiveSink<T>,
): Promise<T> {
  return pageArchiver.writeVaultArchive(record, items, passcode, now, sink);
}

/** The archive text of a vault: its record and items as the store holds them, sealed. */
export function buildVaultArchive(
  record: VaultRecord,
  items: ArchiveItems,
  passcode: string,
  now: Date,
): Promise<string> {
  return pageArchiver.buildVaultArchive(record, items, passcode, now);
}

/**
 * The vault in an archive, after every check has held; otherwise a VaultArchiveError. Nothing
 * is returned from an archive that fails anywhere, so a caller can store what it gets.
 */
export function readVaultArchive(
  file: ArchiveFile,
  passcode: string,
  onProgress?: ArchiveProgress,
  signal?: AbortSignal,
  checker?: PayloadChecker,
): Promise<VaultArchiveContents> {
  return pageArchiver.readVaultArchive(file, passcode, onProgress, signal, checker);
}

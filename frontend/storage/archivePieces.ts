// A sealed backup's body written into pieces of a fixed size as it is made (vaultArchive.ts).
//
// Nearly all of a body's bytes are its items' ciphertexts, one long Base64 text each. Making the
// JSON text of a whole item and then its UTF-8 bytes copied each of them twice more, and for a
// vault of large files left megabytes a file for the engine's collector. Here an item's small
// members are written as JSON.stringify writes them, and its ciphertext is copied into the piece
// character by character, which needs no escaping: the bytes are exactly those of
// JSON.stringify's text of the whole item, without that text ever being made.

import type { PieceCoder } from '../crypto/pieceCoder';
import type { SealedPayload } from '../crypto/sealedPayload';
import type { VaultItem, VaultRecord } from './records';

/**
 * Where an archive made in pieces goes: the body's bytes in order, a piece at a time, then the
 * header line (its line feed included), which can only be made once the whole body has been
 * coded. The file is the header line followed by the pieces; `finish` answers what the sink
 * made of it. A piece is the sink's only until its promise settles: the writer fills it again.
 */
export interface ArchiveSink<T> {
  piece(bytes: Uint8Array<ArrayBuffer>): Promise<void>;
  finish(headerLine: string): Promise<T>;
}

// ---- the records in the store's field order ------------------------------------------------
// Written field by field rather than as they come, so an archive's layout never depends on
// how an object happened to be built; the values themselves are untouched.

export function payloadInStoreOrder(payload: SealedPayload): SealedPayload {
  return {
    ciphertext: payload.ciphertext,
    salt: payload.salt,
    iv: payload.iv,
    algorithm: payload.algorithm,
    iterations: payload.iterations,
    tagLength: payload.tagLength,
  };
}

export function recordInStoreOrder(record: VaultRecord): VaultRecord {
  return {
    name: record.name,
    canary: payloadInStoreOrder(record.canary),
    biometricEnrollment: record.biometricEnrollment,
    createdAt: record.createdAt,
  };
}

export function itemInStoreOrder(item: VaultItem): VaultItem {
  return {
    id: item.id,
    vaultName: item.vaultName,
    name: item.name,
    category: item.category,
    mimeType: item.mimeType,
    size: item.size,
    encryptedPayload: payloadInStoreOrder(item.encryptedPayload),
    createdAt: item.createdAt,
  };
}

/** JSON.stringify's text of an object's members, between its braces (empty when it has none). */
function membersText(members: object): string {
  return JSON.stringify(members).slice(1, -1);
}

/**
 * JSON.stringify's text of the item in the store's order, as the text before its ciphertext's
 * value and the text after it; null when there is no ciphertext text to write between them.
 */
export function itemTextAround(
  item: VaultItem,
): { before: string; ciphertext: string; after: string } | null {
  const { encryptedPayload, createdAt, ...listed } = itemInStoreOrder(item);
  const { ciphertext, ...sealing } = encryptedPayload;
  if (typeof ciphertext !== 'string') return null;
  // JSON.stringify leaves out members it cannot write (undefined ones): so must the commas
  const head = membersText(listed);
  const rest = membersText(sealing);
  const tail = membersText({ createdAt });
  return {
    before: `{${head}${head ? ',' : ''}"encryptedPayload":{"ciphertext":`,
    ciphertext,
    after: `${rest ? ',' : ''}${rest}}${tail ? ',' : ''}${tail}}`,
  };
}

const utf8 = new TextEncoder();

/**
 * Copies the characters of `text` from `from` towards `end` into `bytes` at `to`, while they are
 * printable ASCII other than the quote and the backslash; answers where it stopped. A plain
 * function, not inside an async one: the engines compile its loop fully only so.
 */
function copyPlainAscii(text: string, from: number, end: number, bytes: Uint8Array, to: number) {
  let at = from;
  for (; at < end; at++) {
    const unit = text.charCodeAt(at);
    if (unit < 0x20 || unit > 0x7e || unit === 0x22 || unit === 0x5c) break;
    bytes[to++] = unit;
  }
  return at;
}

/**
 * The body cut into pieces of a fixed size as it is made, each coded into the HMAC and handed to
 * the sink. One piece is in the sink's hands while the next is filled, so reading the vault and
 * writing the file go side by side; the writer waits for the one before it hands on another.
 */
export class PieceWriter<T> {
  private piece: Uint8Array<ArrayBuffer>;
  // the piece handed on before, filled again once the sink is done with it: two in all
  private spare: Uint8Array<ArrayBuffer> | null = null;
  private filled = 0;
  private inFlight: Promise<void> | null = null;
  // one character's UTF-8 bytes, when they are cut between two pieces
  private readonly character = new Uint8Array(4);

  constructor(
    private readonly pieceBytes: number,
    private readonly coder: PieceCoder,
    private readonly sink: ArchiveSink<T>,
  ) {
    this.piece = new Uint8Array(pieceBytes);
  }

  /** `text` as UTF-8 (a lone surrogate as U+FFFD, as TextEncoder writes it). */
  async add(text: string): Promise<void> {
    let from = 0;
    while (from < text.length) {
      const { read, written } = utf8.encodeInto(
        from === 0 ? text : text.slice(from),
        this.piece.subarray(this.filled),
      );
      this.filled += written;
      from += read;
      if (from < text.length && this.filled < this.pieceBytes) {
        // the next character's bytes do not fit in what is left of the piece: cut them
        const units = text.codePointAt(from)! > 0xffff ? 2 : 1;
        const bytes = utf8.encodeInto(text.slice(from, from + units), this.character).written;
        from += units;
        await this.addBytes(this.character.subarray(0, bytes));
      } else if (this.filled === this.pieceBytes) await this.handOn(this.piece);
    }
  }

  /** The item as JSON.stringify writes it in the store's order, after `separator`. */
  async addItem(separator: string, item: VaultItem): Promise<void> {
    const around = itemTextAround(item);
    if (!around) {
      await this.add(`${separator}${JSON.stringify(itemInStoreOrder(item))}`);
      return;
    }
    await this.add(`${separator}${around.before}"`);
    await this.addStringRest(around.ciphertext);
    await this.add(around.after);
  }

  async end(): Promise<void> {
    if (this.filled > 0) await this.handOn(this.piece.slice(0, this.filled));
    await this.inFlight;
    this.inFlight = null;
  }

  /**
   * JSON.stringify's text of the string `text` without its opening quote. Printable ASCII other
   * than the quote and the backslash is written as it stands, and is its own UTF-8: those are
   * copied into the piece as they are. From the first other character on (to be escaped, or not
   * ASCII), the rest goes through JSON.stringify; what came before it is written the same
   * either way, and it cannot cut a pair of surrogates, which are not ASCII.
   */
  private async addStringRest(text: string): Promise<void> {
    let at = 0;
    while (at < text.length) {
      const end = Math.min(text.length, at + (this.pieceBytes - this.filled));
      const stop = copyPlainAscii(text, at, end, this.piece, this.filled);
      this.filled += stop - at;
      at = stop;
      if (this.filled === this.pieceBytes) await this.handOn(this.piece);
      if (at < end) {
        await this.add(JSON.stringify(text.slice(at)).slice(1));
        return;
      }
    }
    await this.add('"');
  }

  private async addBytes(bytes: Uint8Array): Promise<void> {
    let at = 0;
    while (at < bytes.length) {
      const taken = Math.min(this.pieceBytes - this.filled, bytes.length - at);
      this.piece.set(bytes.subarray(at, at + taken), this.filled);
      this.filled += taken;
      at += taken;
      if (this.filled === this.pieceBytes) await this.handOn(this.piece);
    }
  }

  private async handOn(piece: Uint8Array<ArrayBuffer>): Promise<void> {
    await this.coder.update(piece);
    await this.inFlight;
    this.inFlight = this.sink.piece(piece);
    // a refusal is seen at the next hand-over or at the end; until then it is not unhandled
    this.inFlight.catch(() => undefined);
    const free = this.spare ?? new Uint8Array(this.pieceBytes);
    this.spare = piece.length === this.pieceBytes ? piece : null;
    this.piece = free;
    this.filled = 0;
  }
}

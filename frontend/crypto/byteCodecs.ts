// Text forms of bytes used by sealed payloads: lower-case hex for salts and IVs,
// standard Base64 for ciphertexts. Plain functions with no state.

/** Bytes as the page receives them: a byte array (any view) or a whole buffer. */
export type ByteSource = ArrayBuffer | ArrayBufferView;

export const HEX_FORMAT_MESSAGE = 'Invalid hexadecimal string format.';

/** Size of the pieces in which bytes become a one-character-per-byte text before btoa. */
export const BASE64_CHUNK_BYTES = 32_768;

const HEX_DIGITS = Array.from({ length: 256 }, (_, byte) => byte.toString(16).padStart(2, '0'));
const HEX_TEXT = /^[0-9a-fA-F]*$/;

function isByteBuffer(value: unknown): value is ArrayBuffer {
  // a tag check rather than instanceof: buffers from another realm (a worker, a test DOM) count too
  const tag = Object.prototype.toString.call(value);
  return tag === '[object ArrayBuffer]' || tag === '[object SharedArrayBuffer]';
}

/** A Uint8Array over exactly the bytes a view or buffer holds, without copying. */
export function asByteView(bytes: ByteSource): Uint8Array {
  if (ArrayBuffer.isView(bytes))
    return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (isByteBuffer(bytes)) return new Uint8Array(bytes);
  throw new TypeError('Expected a byte array or a byte buffer.');
}

export function toHex(bytes: ByteSource): string {
  const view = asByteView(bytes);
  let text = '';
  for (const byte of view) text += HEX_DIGITS[byte];
  return text;
}

export function fromHex(text: string): Uint8Array<ArrayBuffer> {
  if (typeof text !== 'string' || text.length % 2 !== 0 || !HEX_TEXT.test(text)) {
    throw new Error(HEX_FORMAT_MESSAGE);
  }
  const bytes = new Uint8Array(text.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(text.slice(i * 2, i * 2 + 2), 16);
  return bytes;
}

// The engine's own Base64 (Chromium and WebKitGTK have it) is several times faster than the
// btoa route and needs no intermediate one-character-per-byte text.
interface NativeBase64View {
  toBase64?: (this: Uint8Array) => string;
}
interface NativeBase64Constructor {
  fromBase64?: (text: string) => Uint8Array<ArrayBuffer>;
}

function nativeToBase64(): ((this: Uint8Array) => string) | undefined {
  const fn = (Uint8Array.prototype as NativeBase64View).toBase64;
  return typeof fn === 'function' ? fn : undefined;
}

function nativeFromBase64(): ((text: string) => Uint8Array<ArrayBuffer>) | undefined {
  const fn = (Uint8Array as unknown as NativeBase64Constructor).fromBase64;
  return typeof fn === 'function' ? fn : undefined;
}

/** Whether this engine encodes and decodes Base64 natively (toBase64 and fromBase64 take that path). */
export function hasNativeBase64(): boolean {
  return nativeToBase64() !== undefined && nativeFromBase64() !== undefined;
}

/** Standard Base64 through btoa, built in bounded pieces so no call takes a huge argument list. */
export function toBase64Chunked(bytes: ByteSource): string {
  const view = asByteView(bytes);
  const pieces: string[] = [];
  for (let start = 0; start < view.length; start += BASE64_CHUNK_BYTES) {
    const chunk = view.subarray(start, start + BASE64_CHUNK_BYTES);
    pieces.push(String.fromCharCode.apply(null, chunk as unknown as number[]));
  }
  return btoa(pieces.join(''));
}

export function toBase64(bytes: ByteSource): string {
  const view = asByteView(bytes);
  const native = nativeToBase64();
  return native ? native.call(view) : toBase64Chunked(view);
}

/**
 * The forgiving decode of atob: ASCII whitespace skipped, missing final padding accepted,
 * leftover bits of the last character ignored, anything else rejected.
 */
export function fromBase64Forgiving(text: string): Uint8Array<ArrayBuffer> {
  requireText(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  requireText(text);
  const native = nativeFromBase64();
  // the native default is the standard alphabet with 'loose' last-chunk handling, which
  // accepts and rejects exactly what atob does (whitespace, padding, stray bits)
  return native ? native(text) : fromBase64Forgiving(text);
}

function requireText(text: unknown): asserts text is string {
  // atob would turn null into the valid Base64 text "null"; the native decoder refuses non-text
  if (typeof text !== 'string') throw new TypeError('Base64 input must be text.');
}

/** Overwrites every byte with 0; anything that is not bytes is left alone. */
export function wipeBuffer(buffer: unknown): void {
  if (ArrayBuffer.isView(buffer) || isByteBuffer(buffer)) {
    // a detached buffer has no bytes left to wipe, and a view over it cannot be made
    if (buffer.byteLength === 0) return;
    asByteView(buffer).fill(0);
  }
}

/**
 * Gives a buffer's memory back now instead of at the engine's next collection, where the engine
 * can (`ArrayBuffer.prototype.transfer`); every view of it reads as empty afterwards. For large
 * buffers that only their owner holds: a file's bytes, a payload opened to be checked.
 */
export function releaseBuffer(buffer: ArrayBuffer): void {
  const movable = buffer as ArrayBuffer & {
    transfer?: (length: number) => ArrayBuffer;
    detached?: boolean;
  };
  if (typeof movable.transfer === 'function' && movable.detached !== true) movable.transfer(0);
}

// Reading an account's `otpauth://` address from a picture of the QR code a service shows when
// two-step sign-in is turned on: a screenshot or a photo, picked, dropped or pasted in the editor.
// The file is checked by its size and its header before the engine decodes it to pixels, which a
// worker searches (qrSearch.ts says which decoder and why). This module is fetched only when the
// user gives a picture (the editor imports it lazily).
//
// The picture is only read: nothing of it is kept once its address is handed back.

import {
  QR_NOT_PICTURE,
  QR_TOO_MANY_PIXELS,
  QR_TOO_LARGE,
  QR_TOO_SLOW,
  QR_UNREADABLE,
  QrPictureError,
  type Pixels,
} from './qrMessages';
import type { SearchAnswer } from './qrSearchWorker';

export { QrPictureError } from './qrMessages';

/** Larger files are refused unread: a QR screenshot is a few kilobytes, a phone photo a few MB. */
export const MAX_PICTURE_BYTES = 20 * 1024 * 1024;
/** Larger pictures are refused before the engine decodes them (each pixel takes 4 bytes). */
export const MAX_PICTURE_PIXELS = 40_000_000;
/**
 * Pictures above this are scaled down before the search: a QR code readable on a photo keeps
 * modules of several pixels at this size, and the search's memory and time grow with the pixels.
 */
export const SEARCH_PIXELS = 12_000_000;
/**
 * A search still running after this long is stopped: jsQR's time grows fast with a picture's
 * texture (a noisy 3-megapixel picture takes half a minute), and the user may as well crop it.
 */
export const SEARCH_TIME_LIMIT_MS = 30_000;

export interface PictureHead {
  kind: 'png' | 'jpeg';
  width: number;
  height: number;
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function pngHead(bytes: Uint8Array): PictureHead {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const isHeader = String.fromCharCode(...bytes.subarray(12, 16)) === 'IHDR';
  if (bytes.length < 24 || !isHeader) throw new QrPictureError(QR_UNREADABLE);
  return { kind: 'png', width: view.getUint32(16), height: view.getUint32(20) };
}

/** Start-of-frame markers: C0 to CF less DHT (C4), JPG (C8) and DAC (CC). */
function isFrameMarker(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpegHead(bytes: Uint8Array): PictureHead {
  // the frame header may come after metadata segments of up to 64 KB each (EXIF, ICC profiles)
  let at = 2;
  while (at + 3 < bytes.length) {
    if (bytes[at] !== 0xff) break;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      at += 2; // markers without a segment
      continue;
    }
    // the image data (SOS) or its end before any frame header: no size to read
    if (marker === 0xda || marker === 0xd9) break;
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (isFrameMarker(marker)) {
      if (at + 9 > bytes.length) break;
      const height = (bytes[at + 5] << 8) | bytes[at + 6];
      const width = (bytes[at + 7] << 8) | bytes[at + 8];
      return { kind: 'jpeg', width, height };
    }
    at += 2 + length;
  }
  throw new QrPictureError(QR_UNREADABLE);
}

/**
 * The kind and size a picture's header announces, read before the engine decodes it so that a
 * small file claiming a huge picture is refused. The kind comes from the bytes, never the name.
 */
export function readPictureHead(bytes: Uint8Array): PictureHead {
  if (PNG_SIGNATURE.every((byte, index) => bytes[index] === byte)) return pngHead(bytes);
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return jpegHead(bytes);
  throw new QrPictureError(QR_NOT_PICTURE);
}

/** Refuses a picture of no pixels, or of more than the engine is asked to decode. */
export function checkPictureSize(head: PictureHead): void {
  if (head.width === 0 || head.height === 0) throw new QrPictureError(QR_UNREADABLE);
  if (head.width * head.height > MAX_PICTURE_PIXELS) {
    throw new QrPictureError(QR_TOO_MANY_PIXELS);
  }
}

/** What a picked, dropped or pasted file gives: a `File` or `Blob`. */
export interface PictureFile {
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** Turns a checked picture's bytes into pixels; the page's is `decodeInPage`. */
export type PictureDecoder = (bytes: Uint8Array<ArrayBuffer>, head: PictureHead) => Promise<Pixels>;

/**
 * The address of the QR code in a PNG or JPEG file. The file's size and the picture's announced
 * size are checked before anything is decoded.
 */
export async function readQrPicture(
  file: PictureFile,
  decode: PictureDecoder = decodeInPage,
  search: (pixels: Pixels) => Promise<string> = searchOffThread,
): Promise<string> {
  if (file.size > MAX_PICTURE_BYTES) throw new QrPictureError(QR_TOO_LARGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const head = readPictureHead(bytes);
  checkPictureSize(head);
  return search(await decode(bytes, head));
}

/**
 * Decodes through the engine's own image decoders (the ones every picture of the page goes
 * through), scaled down to `SEARCH_PIXELS` at most. The canvas is emptied before returning.
 */
export async function decodeInPage(bytes: Uint8Array<ArrayBuffer>): Promise<Pixels> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]));
  } catch {
    throw new QrPictureError(QR_UNREADABLE);
  }
  const canvas = document.createElement('canvas');
  try {
    // a picture turned by its EXIF orientation may swap its sides, so the bound is checked again
    if (bitmap.width * bitmap.height > MAX_PICTURE_PIXELS) {
      throw new QrPictureError(QR_TOO_MANY_PIXELS);
    }
    const scale = Math.min(1, Math.sqrt(SEARCH_PIXELS / (bitmap.width * bitmap.height)));
    canvas.width = Math.max(1, Math.round(bitmap.width * scale));
    canvas.height = Math.max(1, Math.round(bitmap.height * scale));
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new QrPictureError(QR_UNREADABLE);
    // a transparent picture reads as drawn on white, as a viewer shows it
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    const image = context.getImageData(0, 0, canvas.width, canvas.height);
    return { data: image.data, width: image.width, height: image.height };
  } finally {
    bitmap.close();
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** The page's worker that searches pixels (both engines the page runs in have workers). */
function startSearchWorker(): Worker {
  return new Worker(new URL('./qrSearchWorker.ts', import.meta.url), {
    type: 'module',
    name: 'qr-search',
  });
}

/**
 * The address of the one code in `pixels`, searched in a worker of its own so that the window
 * keeps answering, and stopped after `limitMs`. The pixels are handed over, not copied.
 */
export async function searchOffThread(
  pixels: Pixels,
  limitMs = SEARCH_TIME_LIMIT_MS,
  startWorker: () => Worker = startSearchWorker,
): Promise<string> {
  const worker = startWorker();
  try {
    return await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new QrPictureError(QR_TOO_SLOW)), limitMs);
      worker.onmessage = (event: MessageEvent<SearchAnswer>) => {
        clearTimeout(timer);
        const answer = event.data;
        if ('address' in answer) resolve(answer.address);
        else if ('refusal' in answer) reject(new QrPictureError(answer.refusal));
        else reject(new Error(answer.failure));
      };
      worker.onerror = (event) => {
        clearTimeout(timer);
        reject(new Error(event.message || 'the search stopped'));
      };
      worker.postMessage(pixels, [pixels.data.buffer]);
    });
  } finally {
    worker.terminate();
  }
}

// Reading an account's `otpauth://` address from a picture of the QR code a service shows when
// two-step sign-in is turned on: a screenshot or a photo, picked, dropped or pasted in the editor.
//
// The decoder is jsQR (Apache-2.0, pure JavaScript, no dependencies; this module's chunk is about
// 130 KB, 28 KB after Brotli). zxing-cpp's WebAssembly build (`zxing-wasm`) is the best kept of
// the QR readers, but the page's content-security policy has no 'wasm-unsafe-eval': the engines
// refuse to compile WebAssembly under `script-src 'self'`, and a vault's page should not widen
// that for one field; its reader is also near 1 MB of WebAssembly, by default fetched from a
// CDN. `@zxing/library` runs under the policy too, but is larger, kept only for fixes, and its
// QR reader, like jsQR, reads one code a search. jsQR has had no release since 2021, but QR
// decoding is a settled format and the library is small enough to vendor should it need a fix.
// This module is fetched only when the user asks to read a picture (the editor imports it
// lazily), so the first frame never pays for the decoder.
//
// The picture is only read: nothing of it is kept once its address is handed back.

import jsQR, { type QRCode } from 'jsqr';
import { OtpSettingsError, readOtpSettings } from './otpSettings';

/** Larger files are refused unread: a QR screenshot is a few kilobytes, a phone photo a few MB. */
export const MAX_PICTURE_BYTES = 20 * 1024 * 1024;
/** Larger pictures are refused before the engine decodes them (each pixel takes 4 bytes). */
export const MAX_PICTURE_PIXELS = 40_000_000;
/**
 * Pictures above this are scaled down before the search: a QR code readable on a photo keeps
 * modules of several pixels at this size, and the search's memory and time grow with the pixels.
 */
export const SEARCH_PIXELS = 12_000_000;

export const QR_NOT_PICTURE = 'Only a PNG or JPEG picture can be read for a QR code.';
export const QR_TOO_LARGE = 'The picture is over 20 MiB; pick a smaller picture of the QR code.';
export const QR_TOO_MANY_PIXELS =
  'The picture is over 40 megapixels; pick a smaller picture of the QR code.';
export const QR_UNREADABLE = 'The picture could not be decoded: it is damaged or incomplete.';
export const QR_NO_CODE = 'No QR code was found in the picture.';
export const QR_TWO_CODES =
  'The picture holds more than one QR code; crop it to the code of this account.';
export const QR_NOT_OTPAUTH =
  'The QR code holds no otpauth:// address, so it makes no one-time codes.';

/** Why a picture gives no address, in words the editor shows as they are. */
export class QrPictureError extends Error {}

/** A picture's pixels as canvas gives them: 4 bytes a pixel (RGBA), row after row. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}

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

/** Refuses a picture too large to decode, by its file size and its announced pixels. */
export function checkPictureSize(head: PictureHead): void {
  if (head.width === 0 || head.height === 0) throw new QrPictureError(QR_UNREADABLE);
  if (head.width * head.height > MAX_PICTURE_PIXELS) {
    throw new QrPictureError(QR_TOO_MANY_PIXELS);
  }
}

type Point = { x: number; y: number };

/**
 * Paints white over a found code (and a margin around it), so that a second search finds only
 * another code.
 */
function blankCode(pixels: Pixels, location: QRCode['location']): void {
  const corners = [
    location.topLeftCorner,
    location.topRightCorner,
    location.bottomRightCorner,
    location.bottomLeftCorner,
  ];
  const centre = {
    x: corners.reduce((sum, corner) => sum + corner.x, 0) / 4,
    y: corners.reduce((sum, corner) => sum + corner.y, 0) / 4,
  };
  // a fifth more on each side covers the quiet zone and any rounding of the found corners
  const grown = corners.map((corner) => ({
    x: centre.x + (corner.x - centre.x) * 1.2,
    y: centre.y + (corner.y - centre.y) * 1.2,
  }));
  const side = (a: Point, b: Point, p: Point) =>
    (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
  const inside = (p: Point) => {
    const signs = grown.map((corner, index) => Math.sign(side(corner, grown[(index + 1) % 4], p)));
    return signs.every((sign) => sign >= 0) || signs.every((sign) => sign <= 0);
  };
  const clamp = (value: number, max: number) => Math.min(max, Math.max(0, Math.round(value)));
  const left = clamp(Math.min(...grown.map((p) => p.x)), pixels.width - 1);
  const right = clamp(Math.max(...grown.map((p) => p.x)), pixels.width - 1);
  const top = clamp(Math.min(...grown.map((p) => p.y)), pixels.height - 1);
  const bottom = clamp(Math.max(...grown.map((p) => p.y)), pixels.height - 1);
  for (let y = top; y <= bottom; y += 1) {
    for (let x = left; x <= right; x += 1) {
      if (!inside({ x, y })) continue;
      pixels.data.fill(255, (y * pixels.width + x) * 4, (y * pixels.width + x) * 4 + 4);
    }
  }
}

/** The address a QR code holds, checked to make codes, or the reason it cannot be taken. */
export function otpAddressOf(text: string): string {
  const address = text.trim();
  if (!/^otpauth:\/\//i.test(address)) throw new QrPictureError(QR_NOT_OTPAUTH);
  try {
    readOtpSettings(address);
  } catch (failure) {
    if (failure instanceof OtpSettingsError) {
      throw new QrPictureError(`The QR code's address makes no codes: ${failure.message}`);
    }
    throw failure;
  }
  return address;
}

interface Region {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The code jsQR finds in a part of the picture, its corners in the whole picture's terms. */
function searchRegion(pixels: Pixels, region: Region): QRCode | null {
  const data = new Uint8ClampedArray(region.width * region.height * 4);
  for (let row = 0; row < region.height; row += 1) {
    const start = ((region.top + row) * pixels.width + region.left) * 4;
    data.set(pixels.data.subarray(start, start + region.width * 4), row * region.width * 4);
  }
  const found = jsQR(data, region.width, region.height);
  if (!found) return null;
  const shift = (point: Point) => ({ x: point.x + region.left, y: point.y + region.top });
  const location = Object.fromEntries(
    Object.entries(found.location).map(([name, point]) => [name, point && shift(point)]),
  ) as QRCode['location'];
  return { ...found, location };
}

/**
 * The codes of a picture that holds one, or at least two of those of a picture that holds more.
 * jsQR reads one code a search, and gives none when two codes' finder patterns share the picture
 * (it cannot tell which three belong together); so a picture where it finds none is searched
 * again by halves, and once a code is found it is painted over and the picture searched again.
 */
function searchCodes(pixels: Pixels): QRCode[] {
  const { width, height } = pixels;
  const whole = { left: 0, top: 0, width, height };
  let found = [searchRegion(pixels, whole)].filter((code) => code !== null);
  if (found.length === 0) {
    const halves = [
      { ...whole, width: Math.ceil(width / 2) },
      { ...whole, left: Math.floor(width / 2), width: Math.ceil(width / 2) },
      { ...whole, height: Math.ceil(height / 2) },
      { ...whole, top: Math.floor(height / 2), height: Math.ceil(height / 2) },
    ];
    const byText = new Map<string, QRCode>();
    for (const half of halves) {
      const code = searchRegion(pixels, half);
      if (code && !byText.has(code.data)) byText.set(code.data, code);
      if (byText.size > 1) break;
    }
    found = [...byText.values()];
  }
  if (found.length !== 1) return found;
  const rest = { ...pixels, data: new Uint8ClampedArray(pixels.data) };
  blankCode(rest, found[0].location);
  const another = searchRegion(rest, whole);
  return another ? [found[0], another] : found;
}

/**
 * The `otpauth://` address of the one QR code in a picture. A picture with none, with more than
 * one (which of them is this account's cannot be told), or whose code holds anything else is
 * refused with the reason. The caller's pixels are left as they are.
 */
export function findOtpAddress(pixels: Pixels): string {
  const codes = searchCodes(pixels);
  if (codes.length === 0) throw new QrPictureError(QR_NO_CODE);
  if (codes.length > 1) throw new QrPictureError(QR_TWO_CODES);
  return otpAddressOf(codes[0].data);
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
): Promise<string> {
  if (file.size > MAX_PICTURE_BYTES) throw new QrPictureError(QR_TOO_LARGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const head = readPictureHead(bytes);
  checkPictureSize(head);
  return findOtpAddress(await decode(bytes, head));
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

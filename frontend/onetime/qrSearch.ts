// Finding the one QR code in a picture's pixels and the `otpauth://` address it holds.
//
// The decoder is jsQR (Apache-2.0, pure JavaScript, no dependencies; the worker that runs this
// module is about 130 KB, 28 KB after Brotli). zxing-cpp's WebAssembly build (`zxing-wasm`) is
// the best kept of the QR readers, but the page's content-security policy has no
// 'wasm-unsafe-eval': the engines refuse to compile WebAssembly under `script-src 'self'`, and a
// vault's page should not widen that for one field; its reader is also near 1 MB of WebAssembly,
// by default fetched from a CDN. `@zxing/library` runs under the policy too, but is larger, kept
// only for fixes, and its QR reader, like jsQR, reads one code a search. jsQR has had no release
// since 2021, but QR decoding is a settled format and the library is small enough to vendor
// should it need a fix. It runs in a worker (qrSearchWorker.ts), fetched only when the user
// gives a picture, so neither the first frame nor the page's thread pays for it.

import jsQR, { type QRCode } from 'jsqr';
import {
  QR_NO_CODE,
  QR_NOT_OTPAUTH,
  QR_TWO_CODES,
  QrPictureError,
  type Pixels,
} from './qrMessages';
import { OtpSettingsError, readOtpSettings } from './otpSettings';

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

// @vitest-environment node
// The pictures in qrPictures/ are real QR codes, made once with Debian's qrencode and ImageMagick
// and turned into 8-bit grey PNGs so that the small reader below can unpack them:
//   qrencode -s 4 -o totp.png 'otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example'
//   qrencode -s 4 -o other.png 'otpauth://totp/Other:bob@example.org?secret=KRSXG5CTMVRXEZLU&issuer=Other'
//   qrencode -s 4 -o plainUrl.png 'https://example.org/login'
//   qrencode -s 4 -o hotp.png 'otpauth://hotp/Example:alice?secret=JBSWY3DPEHPK3PXP&counter=1'
//   convert totp.png other.png +append twoCodes.png
//   qrencode -s 2 -o small.png 'otpauth://totp/Other:bob@example.org?secret=KRSXG5CTMVRXEZLU&issuer=Other'
//   convert totp.png \( small.png -background white -gravity south -extent 100x164 \) +append twoSizes.png
//   convert -size 160x120 gradient:white-gray40 none.png
//   convert totp.png -quality 92 totp.jpg
//   (each PNG then: convert X -define png:color-type=0 -define png:bit-depth=8 -strip X)
// The page decodes them with the engine's own decoders; the Chromium suite picks one in the editor.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import {
  type Pixels,
  QR_NO_CODE,
  QR_NOT_OTPAUTH,
  QR_NOT_PICTURE,
  QR_TOO_LARGE,
  QR_TOO_MANY_PIXELS,
  QR_TOO_SLOW,
  QR_TWO_CODES,
  QR_UNREADABLE,
  QrPictureError,
} from './qrMessages';
import { MAX_PICTURE_BYTES, readPictureHead, readQrPicture, searchOffThread } from './qrPicture';
import { findOtpAddress } from './qrSearch';

const TOTP_ADDRESS =
  'otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example';

function pictureBytes(name: string): Uint8Array<ArrayBuffer> {
  const file = readFileSync(new URL(`./qrPictures/${name}`, import.meta.url));
  return new Uint8Array(file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength));
}

/** Unpacks an 8-bit grey, non-interlaced PNG (what the fixtures are) into RGBA pixels. */
function greyPngPixels(bytes: Uint8Array): Pixels {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const { width, height } = readPictureHead(bytes);
  expect([bytes[24], bytes[25], bytes[28]], 'bit depth, colour type, interlace').toEqual([8, 0, 0]);
  const packed: Uint8Array[] = [];
  for (let at = 8; at < bytes.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === 'IDAT') packed.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const rows = inflateSync(Buffer.concat(packed));
  const grey = new Uint8Array(width * height);
  for (let y = 0; y < height; y += 1) {
    const filter = rows[y * (width + 1)];
    for (let x = 0; x < width; x += 1) {
      const raw = rows[y * (width + 1) + 1 + x];
      const a = x > 0 ? grey[y * width + x - 1] : 0;
      const b = y > 0 ? grey[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? grey[(y - 1) * width + x - 1] : 0;
      const p = a + b - c;
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter];
      grey[y * width + x] = (raw + predicted) & 0xff;
    }
  }
  const data = new Uint8ClampedArray(width * height * 4);
  grey.forEach((value, index) => data.set([value, value, value, 255], index * 4));
  return { data, width, height };
}

function pngHeader(width: number, height: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(33);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
  bytes.set(
    [...'IHDR'].map((char) => char.charCodeAt(0)),
    12,
  );
  new DataView(bytes.buffer).setUint32(16, width);
  new DataView(bytes.buffer).setUint32(20, height);
  return bytes;
}

function fileOf(bytes: Uint8Array<ArrayBuffer>, size = bytes.length) {
  return { size, arrayBuffer: async () => bytes.buffer };
}

const decodeGreyPng = async (bytes: Uint8Array) => greyPngPixels(bytes);
const searchHere = async (pixels: Pixels) => findOtpAddress(pixels);

describe('the QR code a picture holds', () => {
  it('gives the otpauth address of a picture with one such code, leaving its pixels as they were', () => {
    const pixels = greyPngPixels(pictureBytes('totp.png'));
    const before = new Uint8ClampedArray(pixels.data);
    expect(findOtpAddress(pixels)).toBe(TOTP_ADDRESS);
    expect(pixels.data).toEqual(before);
  });

  it.each([
    ['no code at all', 'none.png', QR_NO_CODE],
    ['two codes side by side, which jsQR alone reads as none', 'twoCodes.png', QR_TWO_CODES],
    ['two codes of which jsQR alone reads only the larger', 'twoSizes.png', QR_TWO_CODES],
    ['a plain web address', 'plainUrl.png', QR_NOT_OTPAUTH],
  ])('refuses a picture with %s', (_, name, message) => {
    expect(() => findOtpAddress(greyPngPixels(pictureBytes(name)))).toThrow(
      new QrPictureError(message),
    );
  });

  it('refuses an otpauth address that makes no time-based codes, with the reason', () => {
    expect(() => findOtpAddress(greyPngPixels(pictureBytes('hotp.png')))).toThrow(
      /^The QR code's address makes no codes: .+/,
    );
  });

  it('finds the code drawn light on dark, as a dark-themed screenshot shows it', () => {
    const pixels = greyPngPixels(pictureBytes('totp.png'));
    for (let index = 0; index < pixels.data.length; index += 4) {
      pixels.data.fill(255 - pixels.data[index], index, index + 3);
    }
    expect(findOtpAddress(pixels)).toBe(TOTP_ADDRESS);
  });
});

describe("a picture's header", () => {
  it.each([
    ['a PNG', 'totp.png', { kind: 'png', width: 164, height: 164 }],
    ['a JPEG', 'totp.jpg', { kind: 'jpeg', width: 164, height: 164 }],
  ])('gives the kind and size of %s', (_, name, head) => {
    expect(readPictureHead(pictureBytes(name))).toEqual(head);
  });

  it('finds a JPEG frame header behind a large metadata segment', () => {
    const jpeg = pictureBytes('totp.jpg');
    const comment = new Uint8Array(4 + 60_000);
    comment.set([0xff, 0xfe, 60_002 >> 8, 60_002 & 0xff]);
    const withComment = new Uint8Array([...jpeg.subarray(0, 2), ...comment, ...jpeg.subarray(2)]);
    expect(readPictureHead(withComment)).toEqual({ kind: 'jpeg', width: 164, height: 164 });
  });

  it.each([
    ['a GIF', new TextEncoder().encode('GIF89a\x10\x00\x10\x00'), QR_NOT_PICTURE],
    ['a text that names itself .png', new TextEncoder().encode('otpauth://totp/x'), QR_NOT_PICTURE],
    ['a PNG cut inside its header', pngHeader(10, 10).subarray(0, 20), QR_UNREADABLE],
    ['a JPEG cut before its frame header', pictureBytes('totp.jpg').subarray(0, 12), QR_UNREADABLE],
  ])('refuses %s', (_, bytes, message) => {
    expect(() => readPictureHead(bytes)).toThrow(new QrPictureError(message));
  });
});

describe('reading a picture file', () => {
  it('decodes a picture and gives its address', async () => {
    await expect(
      readQrPicture(fileOf(pictureBytes('totp.png')), decodeGreyPng, searchHere),
    ).resolves.toBe(TOTP_ADDRESS);
  });

  it.each([
    ['a file over 20 MiB', fileOf(pictureBytes('totp.png'), MAX_PICTURE_BYTES + 1), QR_TOO_LARGE],
    [
      'a small file announcing 10,000 × 5,000 pixels',
      fileOf(pngHeader(10_000, 5_000)),
      QR_TOO_MANY_PIXELS,
    ],
    ['a picture of no pixels', fileOf(pngHeader(0, 100)), QR_UNREADABLE],
    ['a file that is no picture', fileOf(new TextEncoder().encode('hello')), QR_NOT_PICTURE],
  ])('refuses %s without decoding it', async (_, file, message) => {
    let decoded = false;
    const decode = async (bytes: Uint8Array) => {
      decoded = true;
      return greyPngPixels(bytes);
    };
    await expect(readQrPicture(file, decode, searchHere)).rejects.toThrow(
      new QrPictureError(message),
    );
    expect(decoded).toBe(false);
  });
});

/** A stand-in for the search worker: answers each message with `answer`, or never. */
function fakeWorker(answer: unknown | null) {
  const worker = {
    terminated: false,
    onmessage: null as ((event: { data: unknown }) => void) | null,
    onerror: null,
    postMessage() {
      if (answer !== null) setTimeout(() => worker.onmessage?.({ data: answer }));
    },
    terminate() {
      worker.terminated = true;
    },
  };
  return worker;
}

describe('the search off the page’s thread', () => {
  const pixels = () => ({ data: new Uint8ClampedArray(4), width: 1, height: 1 });

  it.each([
    ['gives the address the worker found', { address: 'otpauth://totp/x?secret=A' }, null],
    ['passes a refusal on in its words', { refusal: QR_NO_CODE }, new QrPictureError(QR_NO_CODE)],
    ['fails as the worker failed', { failure: 'RangeError: x' }, new Error('RangeError: x')],
    ['stops a search that runs past its limit', null, new QrPictureError(QR_TOO_SLOW)],
  ])('%s, and ends the worker', async (_, answer, error) => {
    const worker = fakeWorker(answer);
    const searching = searchOffThread(pixels(), 50, () => worker as unknown as Worker);
    if (error) await expect(searching).rejects.toThrow(error);
    else await expect(searching).resolves.toBe('otpauth://totp/x?secret=A');
    expect(worker.terminated).toBe(true);
  });
});

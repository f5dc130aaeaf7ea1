import { randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  BASE64_CHUNK_BYTES,
  HEX_FORMAT_MESSAGE,
  fromBase64,
  fromBase64Forgiving,
  fromHex,
  toBase64,
  toBase64Chunked,
  toHex,
  wipeBuffer,
} from './byteCodecs';
import { ACCEPTED_BASE64, REJECTED_BASE64 } from '../testing/base64Cases';

const standardBase64 = (bytes: Uint8Array) =>
  Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');

describe('hex', () => {
  it('writes two lower-case digits per byte, high digit first', () => {
    expect(toHex(new Uint8Array([0, 10, 255]))).toBe('000aff');
    expect(toHex(new Uint8Array([0x12, 0xab, 0xcd, 0xef]).buffer)).toBe('12abcdef');
    expect(toHex(new Uint8Array())).toBe('');
  });

  it('reads only the bytes a view covers, not its whole buffer', () => {
    const buffer = new Uint8Array([1, 2, 3, 4, 5]).buffer;
    expect(toHex(new Uint8Array(buffer, 1, 3))).toBe('020304');
  });

  it('reads upper- and lower-case digits back to the same bytes', () => {
    expect([...fromHex('000aff')]).toEqual([0, 10, 255]);
    expect([...fromHex('00AfFf')]).toEqual([0, 0xaf, 0xff]);
    expect(fromHex('')).toHaveLength(0);
  });

  it('round-trips every byte value', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(fromHex(toHex(all))).toEqual(all);
  });

  it.each([
    ['odd length', '000af'],
    ['a single digit', 'a'],
    ['a letter past f', '0g'],
    ['a sign that parseInt would accept', '+1'],
    ['white space', '0a 1'],
    ['a 0x prefix', '0x0a'],
    ['a non-ASCII digit', '\u0661\u0662'],
  ])('rejects %s with the format message', (_, text) => {
    expect(() => fromHex(text)).toThrow(HEX_FORMAT_MESSAGE);
  });
});

describe('Base64 encoding', () => {
  const sizes = [
    0,
    1,
    2,
    3,
    4,
    BASE64_CHUNK_BYTES - 2,
    BASE64_CHUNK_BYTES - 1,
    BASE64_CHUNK_BYTES,
    BASE64_CHUNK_BYTES + 1,
    BASE64_CHUNK_BYTES + 2,
    2 * BASE64_CHUNK_BYTES,
    2 * BASE64_CHUNK_BYTES + 1,
    3 * BASE64_CHUNK_BYTES - 1,
  ];

  it.each(sizes)('the chunked path gives the standard encoding of %i random bytes', (size) => {
    const bytes = new Uint8Array(randomBytes(size));
    expect(toBase64Chunked(bytes)).toBe(standardBase64(bytes));
    expect(toBase64(bytes)).toBe(standardBase64(bytes));
  });

  it('encodes the bytes of a view exactly, and a whole buffer alike', () => {
    const backing = new Uint8Array(randomBytes(BASE64_CHUNK_BYTES + 10));
    const view = backing.subarray(5, BASE64_CHUNK_BYTES + 7);
    expect(toBase64(view)).toBe(standardBase64(view));
    expect(toBase64Chunked(view)).toBe(standardBase64(view));
    expect(toBase64(backing.buffer)).toBe(standardBase64(backing));
  });

  it('uses padding and no line breaks on a few MiB', () => {
    const bytes = new Uint8Array(randomBytes(3 * 1024 * 1024 + 1));
    const text = toBase64(bytes);
    expect(text).toBe(standardBase64(bytes));
    expect(text).not.toMatch(/\s/);
    expect(text.endsWith('==')).toBe(true);
  });
});

describe('Base64 decoding is forgiving in the same way on both paths', () => {
  it.each(ACCEPTED_BASE64)('accepts %s', (_, text, bytes) => {
    expect([...fromBase64Forgiving(text)]).toEqual(bytes);
    expect([...fromBase64(text)]).toEqual(bytes);
  });

  it.each(REJECTED_BASE64)('rejects %s', (_, text) => {
    expect(() => fromBase64Forgiving(text)).toThrow();
    expect(() => fromBase64(text)).toThrow();
  });

  it('refuses anything that is not text rather than decoding its string form', () => {
    expect(() => fromBase64(null as unknown as string)).toThrow(TypeError);
    expect(() => fromBase64Forgiving(undefined as unknown as string)).toThrow(TypeError);
  });

  it('decodes the encoding of random bytes back to the same bytes', () => {
    for (const size of [1, 2, 3, BASE64_CHUNK_BYTES - 1, BASE64_CHUNK_BYTES + 1]) {
      const bytes = new Uint8Array(randomBytes(size));
      expect(fromBase64(toBase64(bytes))).toEqual(bytes);
    }
  });
});

describe('wipeBuffer', () => {
  it('zeroes a byte array, a byte buffer, and only the bytes of a view', () => {
    const array = new Uint8Array([1, 2, 3]);
    wipeBuffer(array);
    expect([...array]).toEqual([0, 0, 0]);

    const buffer = new Uint8Array([4, 5]).buffer;
    wipeBuffer(buffer);
    expect([...new Uint8Array(buffer)]).toEqual([0, 0]);

    const backing = new Uint8Array([1, 2, 3, 4]);
    wipeBuffer(backing.subarray(1, 3));
    expect([...backing]).toEqual([1, 0, 0, 4]);
  });

  it.each([
    ['text', 'secret'],
    ['a number', 7],
    ['an array', [1, 2]],
    ['nothing', undefined],
    ['null', null],
  ])('leaves %s alone', (_, value) => {
    const before = JSON.stringify(value);
    expect(() => wipeBuffer(value)).not.toThrow();
    expect(JSON.stringify(value)).toBe(before);
  });

  it('does not fail on a buffer that was transferred away', () => {
    const buffer = new ArrayBuffer(8);
    structuredClone(buffer, { transfer: [buffer] });
    expect(() => wipeBuffer(buffer)).not.toThrow();
  });
});

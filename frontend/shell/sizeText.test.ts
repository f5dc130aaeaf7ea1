import { describe, expect, it } from 'vitest';
import { formatKilobytes, formatMegabytesUp, formatSize } from './sizeText';

describe('formatKilobytes', () => {
  it.each([
    [0, '0.0'],
    [256, '0.3'],
    [1280, '1.3'],
    [1536, '1.5'],
    [1048576, '1024.0'],
    [52 * 1024 + 51, '52.0'],
    [52 * 1024 + 52, '52.1'],
  ])('%i bytes → %s', (bytes, text) => {
    expect(formatKilobytes(bytes)).toBe(text);
  });
});

describe('formatSize', () => {
  it.each([
    { size: 0, text: 'Unknown size' },
    { size: undefined, text: 'Unknown size' },
    { size: Number.NaN, text: 'Unknown size' },
    { size: 1, text: '1 B' },
    { size: 512, text: '512 B' },
    { size: 1023, text: '1023 B' },
    { size: 1024, text: '1.0 KB' },
    { size: 1280, text: '1.3 KB' },
    { size: 1536, text: '1.5 KB' },
    { size: 1075, text: '1.0 KB' },
    { size: 1076, text: '1.1 KB' },
    { size: 1_048_575, text: '1024.0 KB' },
    { size: 1_048_576, text: '1.0 MB' },
    { size: 1_101_005, text: '1.1 MB' },
    { size: 1_625_292, text: '1.5 MB' },
    { size: 5 * 1024 ** 3, text: '5120.0 MB' },
  ])('$size → $text', ({ size, text }) => {
    expect(formatSize(size)).toBe(text);
  });
});

describe('formatMegabytesUp', () => {
  it.each([
    [256 * 1024 * 1024, '256.0 MB'],
    [256 * 1024 * 1024 + 1, '256.1 MB'],
    [1, '0.1 MB'],
  ])('%i bytes → %s', (bytes, text) => {
    expect(formatMegabytesUp(bytes)).toBe(text);
  });
});

import { describe, expect, it } from 'vitest';
import { formatKilobytes } from './sizeText';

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

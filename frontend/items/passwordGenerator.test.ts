import { describe, expect, it } from 'vitest';
import {
  DIGITS,
  generatePassword,
  LETTERS,
  passwordAlphabet,
  SYMBOLS,
  type RandomBytes,
} from './passwordGenerator';
import { rateStrength } from './passwordStrength';

/** A random source that hands out the given bytes in turn, then repeats the last one. */
function scriptedBytes(script: number[]): RandomBytes {
  let next = 0;
  return (bytes) => {
    for (let i = 0; i < bytes.length; i += 1) {
      bytes[i] = script[Math.min(next, script.length - 1)];
      next += 1;
    }
    return bytes;
  };
}

describe('passwordAlphabet', () => {
  it.each([
    { numbers: false, symbols: false, alphabet: LETTERS, size: 52 },
    { numbers: true, symbols: false, alphabet: LETTERS + DIGITS, size: 62 },
    { numbers: false, symbols: true, alphabet: LETTERS + SYMBOLS, size: 78 },
    { numbers: true, symbols: true, alphabet: LETTERS + DIGITS + SYMBOLS, size: 88 },
  ])(
    'numbers $numbers, symbols $symbols: $size characters',
    ({ numbers, symbols, alphabet, size }) => {
      expect(passwordAlphabet(numbers, symbols)).toBe(alphabet);
      expect(new Set(alphabet).size).toBe(size);
    },
  );

  it('holds the 26 symbols in their order, without spaces', () => {
    expect(SYMBOLS).toBe('!@#$%^&*()_+-=[]{}|;:,.<>?');
    expect(SYMBOLS).toHaveLength(26);
  });
});

describe('generatePassword', () => {
  it.each([
    { length: 8, numbers: false, symbols: false },
    { length: 16, numbers: true, symbols: false },
    { length: 24, numbers: false, symbols: true },
    { length: 32, numbers: true, symbols: true },
  ])('gives $length characters, only from the toggled alphabet', ({ length, numbers, symbols }) => {
    const alphabet = new Set(passwordAlphabet(numbers, symbols));
    for (let run = 0; run < 200; run += 1) {
      const password = generatePassword(length, numbers, symbols);
      expect(password).toHaveLength(length);
      for (const character of password) expect(alphabet.has(character)).toBe(true);
    }
  });

  it('letters only at length 8 rate at most 2', () => {
    for (let run = 0; run < 100; run += 1) {
      expect(rateStrength(generatePassword(8, false, false)).score).toBeLessThanOrEqual(2);
    }
  });

  it.each([
    { asked: 4, length: 8 },
    { asked: 40, length: 32 },
    { asked: Number.NaN, length: 8 },
  ])('keeps a length of $asked within 8 to 32', ({ asked, length }) => {
    expect(generatePassword(asked, true, true)).toHaveLength(length);
  });

  it('draws again rather than fold the bytes above the last whole multiple onto the alphabet', () => {
    // 88 characters: 256 % 88 = 80, so bytes 176 to 255 are refused; 175 is the last accepted
    const bytes = [176, 200, 255, 0, 175, 87, 88, ...new Array(5).fill(1)];
    const password = generatePassword(8, true, true, scriptedBytes(bytes));
    const alphabet = passwordAlphabet(true, true);
    expect(password).toBe(
      alphabet[0] + alphabet[175 % 88] + alphabet[87] + alphabet[0] + alphabet[1].repeat(4),
    );
  });

  it('draws every character about equally often', () => {
    const alphabet = passwordAlphabet(true, true);
    const counts = new Map<string, number>();
    const draws = 2000;
    for (let run = 0; run < draws; run += 1) {
      for (const character of generatePassword(32, true, true)) {
        counts.set(character, (counts.get(character) ?? 0) + 1);
      }
    }
    const expected = (draws * 32) / alphabet.length;
    // chi-square with 87 degrees of freedom; 160 lies far beyond its 99.99th percentile (~141),
    // while folding bytes with a bare modulo gives about 600 over this many characters
    let chiSquare = 0;
    for (const character of alphabet) {
      chiSquare += ((counts.get(character) ?? 0) - expected) ** 2 / expected;
    }
    expect(counts.size).toBe(alphabet.length);
    expect(chiSquare).toBeLessThan(160);
  });
});

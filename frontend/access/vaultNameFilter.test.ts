import { describe, expect, it } from 'vitest';
import { filteredCaret, filterVaultName } from './vaultNameFilter';

describe('vault name filter', () => {
  it.each([
    ['Secret_Vault-2', 'Secret_Vault-2'],
    ['my vault', 'myvault'],
    ['  padded\t\n', 'padded'],
    ['dots.and/slashes\\', 'dotsandslashes'],
    ['Café_Ünïcödé', 'Caf_ncd'],
    ['名前', ''],
    ['emoji🔒lock', 'emojilock'],
    ['"quote"<tag>&amp;', 'quotetagamp'],
    ['', ''],
  ])('%j becomes %j', (typed, kept) => {
    expect(filterVaultName(typed)).toBe(kept);
  });

  it.each([
    { typed: 'ab cd', caret: 3, expected: 2 },
    { typed: 'ab.', caret: 3, expected: 2 },
    { typed: 'a b c', caret: 5, expected: 3 },
    { typed: 'abc', caret: 1, expected: 1 },
  ])('keeps the caret behind the same letters ($typed at $caret)', ({ typed, caret, expected }) => {
    expect(filteredCaret(typed, caret)).toBe(expected);
  });
});

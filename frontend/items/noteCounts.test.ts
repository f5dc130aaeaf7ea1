import { describe, expect, it } from 'vitest';
import { countCharacters, countWords } from './noteCounts';

describe('note counts', () => {
  it.each([
    { case: 'an empty body', text: '', words: 0, characters: 0 },
    { case: 'spaces and line breaks only', text: '  \n\t \r\n', words: 0, characters: 7 },
    {
      case: 'two words split by spaces, tabs and line breaks',
      text: 'one  \t\n\n two',
      words: 2,
      characters: 12,
    },
    { case: 'whitespace at both ends', text: '  hello world \n', words: 2, characters: 15 },
    { case: 'punctuation belongs to its word', text: 'Hi, there - you!', words: 4, characters: 16 },
    { case: 'one emoji beyond the BMP', text: '🔑', words: 1, characters: 2 },
    { case: 'an accented letter', text: 'café', words: 1, characters: 4 },
    {
      case: 'the other separators: no-break, ideographic, line separator, BOM',
      text: 'a\u00a0b\u3000c\u2028d\ufeffe',
      words: 5,
      characters: 9,
    },
    { case: 'a zero-width space is no separator', text: 'a\u200bb', words: 1, characters: 3 },
  ])('$case', ({ text, words, characters }) => {
    expect(countWords(text)).toBe(words);
    expect(countCharacters(text)).toBe(characters);
  });
});

// JavaScript's \s and String.prototype.trim both mean exactly the white space and line
// terminators that trimming removes: tab, line feed, vertical tab, form feed, carriage return,
// every space separator, the byte-order mark and U+2028/U+2029.
const WHITESPACE_RUN = /\s+/;

/** Maximal runs of non-whitespace characters; punctuation belongs to the word it touches. */
export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(WHITESPACE_RUN).length : 0;
}

/** The whole text, untrimmed, in UTF-16 code units: a character beyond the BMP counts 2. */
export function countCharacters(text: string): number {
  return text.length;
}

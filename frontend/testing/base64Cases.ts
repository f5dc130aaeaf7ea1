// Texts on which the engine's own Base64 decoder and the atob route must agree, shared by the
// tests that run in Node and in a real browser engine.

export const ACCEPTED_BASE64: Array<[label: string, text: string, bytes: number[]]> = [
  ['empty text', '', []],
  ['only white space', ' \t\n\f\r', []],
  ['full padding', 'YWI=', [0x61, 0x62]],
  ['double padding', 'YQ==', [0x61]],
  ['missing padding of one', 'YWI', [0x61, 0x62]],
  ['missing padding of two', 'YQ', [0x61]],
  ['white space inside', 'Y W\nI\r=', [0x61, 0x62]],
  ['white space between padding', 'YQ= =', [0x61]],
  ['white space after padding', 'YQ==\n', [0x61]],
  ['leftover bits set in the last character', 'YR==', [0x61]],
  ['the alphabet ends', '+/+/', [0xfb, 0xff, 0xbf]],
];

export const REJECTED_BASE64: Array<[label: string, text: string]> = [
  ['one character too many', 'YWJjZ'],
  ['a lone padding character after two', 'YQ='],
  ['padding in the middle', 'YQ==YQ=='],
  ['three padding characters', 'YQ==='],
  ['padding after a full group', 'YWJj='],
  ['padding alone', '===='],
  ['the URL-safe alphabet', 'ab-_'],
  ['a non-ASCII character', 'YWJ\u00e9'],
  ['a vertical tab, which is not ASCII white space', 'YQ\u000b=='],
  ['a character outside Latin-1', 'YQ\u2028=='],
];

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { JsonPiecesError, parseJsonInPieces } from './jsonPieces';

const utf8 = new TextEncoder();

/** What JSON.parse makes of the bytes' text, or the fact that it throws. */
function wholeParse(bytes: Uint8Array): { value: unknown } | 'throws' {
  try {
    const text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
    return { value: JSON.parse(text) };
  } catch {
    return 'throws';
  }
}

function piecesParse(bytes: Uint8Array): { value: unknown } | 'throws' {
  try {
    return { value: parseJsonInPieces(bytes) };
  } catch (error) {
    expect(error).toBeInstanceOf(JsonPiecesError);
    return 'throws';
  }
}

const BODY =
  '{"exportedAt":"2026-12-01T00:00:00.000Z","vault":{"name":"Vä \\"quoted\\" \\\\","n":[1,{"a":[]}]},' +
  '"items":[{"id":"a\\\\","s":"}]\\"[{","k":[true,false,null,-1.5e3]},{"id":"b"}]}\n';

describe('JSON read in pieces', () => {
  it.each([
    ['a body as the archive writes it', BODY],
    [
      'white space everywhere JSON allows it',
      ' \t{ "items" : [ 1 , "x" , { } , [ ] ] ,\r\n"v" : null } \n',
    ],
    ['an empty object', '{}'],
    ['an empty array', '{"items":[]}'],
    [
      'objects and arrays deeper than it takes apart',
      '{"a":[{"b":{"c":[{"d":[[1,{"e":"\\n"}]]}]}}]}',
    ],
    ['a duplicate key: the last wins, in first place', '{"items":[1],"x":2,"items":[3]}'],
    ['a duplicate key deep down', '{"items":[{"p":{"a":1,"a":"two"}}]}'],
    ['a member named __proto__ stays a member', '{"__proto__":{"a":1},"items":[]}'],
    ['integer-like keys in the engine order', '{"b":1,"2":2,"1":3}'],
    ['not an object at the top', '[1,2,{"items":[]}]'],
    ['a string at the top', '"items"'],
    ['a number at the top', ' 12 '],
    ['escapes that end in backslashes', '{"items":["\\\\","\\\\\\"","a\\u0022b"]}'],
    ['text beyond ASCII', '{"items":["ü€😀"],"ä":"ö"}'],
    [
      'every escape JSON knows',
      '{"items":["\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\ud83d\\ude00 \\u0000"]}',
    ],
    ['a lone surrogate escaped', '{"items":["\\ud800"]}'],
    ['a raw DEL and a raw line separator, which JSON allows', '{"items":["\u007f\u2028"]}'],
    ['an escape JSON does not know', '{"items":["\\x41"]}'],
    ['a short unicode escape', '{"items":["\\u12"]}'],
    ['a raw tab in a string', '{"items":["a\tb"]}'],
    ['a raw line feed in a key', '{"a\nb":1}'],
    // refused
    ['a trailing comma in the split array', '{"items":[1,]}'],
    ['an empty element', '{"items":[,1]}'],
    ['a trailing comma among members', '{"items":[],}'],
    ['a missing colon', '{"items" []}'],
    ['a key that is no string', '{items:[]}'],
    ['an unclosed split array', '{"items":[1,2'],
    ['an unclosed string', '{"items":["abc]}'],
    ['mismatched brackets in an element', '{"items":[{"a":[1}]]}'],
    ['a second value after the object', '{"items":[]} {}'],
    ['two values at the top', '1 2'],
    ['a byte-order mark', '\ufeff{"items":[]}'],
    ['a raw control character in a string', '{"items":["a\u0001b"]}'],
    ['a non-breaking space between members', '{"items":[]\u00a0}'],
    ['nothing at all', ''],
    ['white space alone', ' \n'],
    ['a literal run into a bracket', '{"items":[true{}]}'],
    ['a number run into a string', '{"items":[1"a"]}'],
  ])('%s reads as JSON.parse reads it', (_about, text) => {
    const bytes = utf8.encode(text);
    expect(piecesParse(bytes)).toEqual(wholeParse(bytes));
  });

  it('refuses bytes that are not UTF-8, inside a piece and between pieces', () => {
    const inPiece = Uint8Array.from([...utf8.encode('{"items":["a'), 0xff, ...utf8.encode('"]}')]);
    const between = Uint8Array.from([...utf8.encode('{"items":[]'), 0xc3, 0xa9, 0x7d]);
    expect(() => parseJsonInPieces(inPiece)).toThrow(JsonPiecesError);
    expect(() => parseJsonInPieces(between)).toThrow(JsonPiecesError);
  });

  it('reads deep nesting without recursion of its own', () => {
    const depth = 100_000;
    const text = `{"items":[${'['.repeat(depth)}${']'.repeat(depth)}]}`;
    let nested = (parseJsonInPieces(utf8.encode(text)) as { items: unknown[] }).items;
    let levels = 0;
    while (nested.length === 1) {
      nested = nested[0] as unknown[];
      levels += 1;
    }
    expect(levels).toBe(depth);
  });

  it('agrees with JSON.parse on every one-byte change of a body', () => {
    // each position gets a structural byte or a byte that breaks UTF-8: every way the
    // delimiters can be fooled is tried once
    const bytes = utf8.encode(BODY);
    const replacements = [0x22, 0x5c, 0x2c, 0x3a, 0x7b, 0x7d, 0x5b, 0x5d, 0x20, 0x31, 0xff];
    let differing = 0;
    for (let at = 0; at < bytes.length; at++) {
      for (const byte of replacements) {
        const changed = bytes.slice();
        changed[at] = byte;
        const removed = Uint8Array.from([...bytes.subarray(0, at), ...bytes.subarray(at + 1)]);
        for (const variant of [changed, removed]) {
          const pieces = piecesParse(variant);
          const whole = wholeParse(variant);
          if (JSON.stringify(pieces) !== JSON.stringify(whole)) differing += 1;
        }
      }
    }
    expect(differing).toBe(0);
  });
});

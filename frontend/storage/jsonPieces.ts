// JSON read from UTF-8 bytes in pieces: a large document never becomes one text.
//
// A sealed backup's body is one JSON object whose items hold nearly all of its bytes, most of them
// in one long string each. Decoding it whole and parsing that text holds the document three times
// over at once (bytes, text, values), and parsing each item's text apart still leaves a copy of
// it behind for the collector. Here objects and arrays are taken apart by their delimiters, and a
// string without escapes is decoded where it stands, so what is made beside the bytes is the values
// alone. The answer is always what `JSON.parse` gives for the whole text, or a throw
// where it throws: every piece goes through `JSON.parse`, and everything between pieces is checked
// against JSON's grammar here.

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;

/** Where the bytes are no JSON; the message names the byte offset. */
export class JsonPiecesError extends SyntaxError {
  constructor(readonly offset: number) {
    super(`Not JSON at byte ${offset}.`);
    this.name = 'JsonPiecesError';
  }
}

// How deep objects and arrays are taken apart: an archive's body, its items, each item and its
// payload. Below that a value is parsed whole, so hostile nesting never deepens this reader's stack.
const SPLIT_DEPTH = 4;

// what JSON never holds raw in a string
// eslint-disable-next-line no-control-regex
const CONTROL_CHARACTER = /[\u0000-\u001f]/;

// a byte-order mark stays a character (and so is no JSON), as in the whole text's decoding
const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function isSpace(byte: number): boolean {
  return byte === 0x20 || byte === 0x0a || byte === 0x0d || byte === 0x09;
}

class Reader {
  at = 0;

  constructor(private readonly bytes: Uint8Array) {}

  get length(): number {
    return this.bytes.length;
  }

  fail(): never {
    throw new JsonPiecesError(this.at);
  }

  /** The next byte after white space, without taking it; -1 at the end. */
  peek(): number {
    const { bytes } = this;
    while (this.at < bytes.length && isSpace(bytes[this.at])) this.at += 1;
    return this.at < bytes.length ? bytes[this.at] : -1;
  }

  take(byte: number): void {
    if (this.peek() !== byte) this.fail();
    this.at += 1;
  }

  /** Where the string whose opening quote is at `start` ends, past its closing quote. */
  private stringEnd(start: number): number {
    const { bytes } = this;
    let from = start + 1;
    for (;;) {
      const quote = bytes.indexOf(QUOTE, from);
      if (quote < 0) {
        this.at = bytes.length;
        this.fail();
      }
      let escapes = 0;
      while (bytes[quote - 1 - escapes] === BACKSLASH) escapes += 1;
      if (escapes % 2 === 0) return quote + 1;
      from = quote + 1;
    }
  }

  /** Takes the value that starts here; objects and arrays above `SPLIT_DEPTH` in pieces. */
  value(depth: number): unknown {
    const first = this.peek();
    if (first === QUOTE) return this.string();
    if (depth < SPLIT_DEPTH && first === OPEN_OBJECT) return this.object(depth + 1);
    if (depth < SPLIT_DEPTH && first === OPEN_ARRAY) return this.array(depth + 1);
    return this.piece(first);
  }

  /**
   * A string. One without escapes is exactly its characters, so it is decoded where it stands
   * (a large one is made once, not decoded with its quotes and then copied by the parse).
   */
  private string(): string {
    const { bytes } = this;
    const start = this.at;
    const end = this.stringEnd(start);
    const inner = bytes.subarray(start + 1, end - 1);
    let text: string | null = null;
    try {
      if (inner.indexOf(BACKSLASH) < 0) {
        const characters = strictUtf8.decode(inner);
        if (!CONTROL_CHARACTER.test(characters)) text = characters;
      } else {
        text = JSON.parse(strictUtf8.decode(bytes.subarray(start, end))) as string;
      }
    } catch {
      // not UTF-8, or an escape JSON does not know
    }
    if (text === null) this.fail();
    this.at = end;
    return text;
  }

  /**
   * Any other value, parsed whole. Only its extent is found here: brackets are counted outside
   * strings and literals end at a delimiter, and `JSON.parse` judges the piece, so a piece found
   * wrongly in bytes that are no JSON is refused there.
   */
  private piece(first: number): unknown {
    const { bytes } = this;
    const start = this.at;
    let end: number;
    if (first === OPEN_OBJECT || first === OPEN_ARRAY) {
      let depth = 0;
      let at = start;
      for (;;) {
        if (at >= bytes.length) {
          this.at = at;
          this.fail();
        }
        const byte = bytes[at];
        if (byte === QUOTE) {
          at = this.stringEnd(at);
          continue;
        }
        if (byte === OPEN_OBJECT || byte === OPEN_ARRAY) depth += 1;
        else if ((byte === CLOSE_OBJECT || byte === CLOSE_ARRAY) && --depth === 0) break;
        at += 1;
      }
      end = at + 1;
    } else {
      end = start;
      while (end < bytes.length) {
        const byte = bytes[end];
        if (byte === COMMA || byte === CLOSE_OBJECT || byte === CLOSE_ARRAY || isSpace(byte)) break;
        end += 1;
      }
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(strictUtf8.decode(bytes.subarray(start, end)));
    } catch {
      this.fail();
    }
    this.at = end;
    return parsed;
  }

  /** An object taken member by member: in first-seen order, the last of a name winning. */
  private object(depth: number): Record<string, unknown> {
    const members: [string, unknown][] = [];
    this.take(OPEN_OBJECT);
    if (this.peek() === CLOSE_OBJECT) {
      this.at += 1;
      return {};
    }
    for (;;) {
      if (this.peek() !== QUOTE) this.fail();
      const key = this.string();
      this.take(COLON);
      members.push([key, this.value(depth)]);
      if (this.closes(CLOSE_OBJECT)) return Object.fromEntries(members);
    }
  }

  /** An array taken element by element. */
  private array(depth: number): unknown[] {
    const elements: unknown[] = [];
    this.take(OPEN_ARRAY);
    if (this.peek() === CLOSE_ARRAY) {
      this.at += 1;
      return elements;
    }
    for (;;) {
      elements.push(this.value(depth));
      if (this.closes(CLOSE_ARRAY)) return elements;
    }
  }

  /** Takes the comma before the next member, or the closing bracket (true). */
  private closes(bracket: number): boolean {
    const next = this.peek();
    if (next !== bracket && next !== COMMA) this.fail();
    this.at += 1;
    return next === bracket;
  }
}

/**
 * What `JSON.parse` gives for the UTF-8 text in `bytes`, read in pieces: objects member by member
 * and arrays element by element down to `SPLIT_DEPTH`, strings decoded where they stand. Bytes
 * that are not strict UTF-8 or not JSON throw a JsonPiecesError.
 */
export function parseJsonInPieces(bytes: Uint8Array): unknown {
  const reader = new Reader(bytes);
  const value = reader.value(0);
  if (reader.peek() !== -1) reader.fail();
  return value;
}

// The XML that a KeePass 2 export is written in, read by hand rather than by the page's parser:
// that parser expands whatever entities a document type declares (a file of one kilobyte can ask
// for gigabytes) and holds the window until it is done. This reader knows no document type at all,
// so it expands nothing and fetches nothing: a file that declares one is refused before it is
// read, and only XML's five predefined entities and character references are understood. It reads
// in slices of a few milliseconds and lets the window answer between them, and it builds no tree:
// it tells a handler what it meets, and the handler keeps what it needs.
//
// What it understands: the XML declaration, comments, processing instructions (passed over),
// CDATA sections, elements with attributes, text and references. Namespaces mean nothing to it: a
// prefixed name is just a name.

import { PAGE_PACING, type Pacing as PagePacing } from '../design/yieldToPage';
import { PasswordSourceError } from './sourceEntries';

/** What the reader tells, in the file's order. Any of them may throw to stop the reading. */
export interface XmlHandler {
  startElement(name: string, attributes: ReadonlyMap<string, string>): void;
  endElement(name: string): void;
  /**
   * Text inside an element, a CDATA section's too, with references replaced and line ends as XML
   * makes them. A long text may come in several pieces.
   */
  text(value: string): void;
}

// ---- pacing --------------------------------------------------------------------------------

/** How the reading shares the page: the page's own slices and turns unless told. */
export interface Pacing extends Partial<PagePacing> {
  /** how far the reading is, from 0 to 1 */
  progress?: (fraction: number) => void;
}

/** Steps between two looks at the clock: a step is one tag or a bounded run of text. */
const STEPS_PER_LOOK = 128;

/** Cuts a long task into slices: `due()` after every step, `await pause()` when it says so. */
export class Pacer {
  private readonly slice: () => () => boolean;
  private readonly yieldToPage: () => Promise<void>;
  private readonly progress: ((fraction: number) => void) | undefined;
  private countdown = STEPS_PER_LOOK;
  private enough: () => boolean;

  constructor({ slice = PAGE_PACING.slice, pause = PAGE_PACING.pause, progress }: Pacing = {}) {
    this.slice = slice;
    this.yieldToPage = pause;
    this.progress = progress;
    this.enough = slice();
  }

  /**
   * Whether the slice's time is spent, after work worth `steps` steps. Looks at the clock only
   * once in STEPS_PER_LOOK steps.
   */
  due(steps = 1): boolean {
    this.countdown -= steps;
    if (this.countdown > 0) return false;
    this.countdown = STEPS_PER_LOOK;
    return this.enough();
  }

  async pause(fraction?: number): Promise<void> {
    if (fraction !== undefined) this.progress?.(fraction);
    await this.yieldToPage();
    this.enough = this.slice();
  }
}

// ---- characters and names ------------------------------------------------------------------

/**
 * A character XML 1.0 may not hold, or the first half of a surrogate pair: C0 controls but tab,
 * line feed and carriage return, surrogates, U+FFFE and U+FFFF. A surrogate is only a fault
 * without its other half, which is looked at for each match (few files hold many).
 */
const FORBIDDEN_OR_SURROGATE = /[^\t\n\r\x20-\uD7FF\uE000-\uFFFD]/g;

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** Where the first character XML forbids is in `part`, or -1. */
function forbiddenCharacter(part: string): number {
  FORBIDDEN_OR_SURROGATE.lastIndex = 0;
  for (let found = FORBIDDEN_OR_SURROGATE.exec(part); found;) {
    const at = found.index;
    const code = part.charCodeAt(at);
    if (code < 0xd800 || code > 0xdbff || !isLowSurrogate(part.charCodeAt(at + 1))) return at;
    FORBIDDEN_OR_SURROGATE.lastIndex = at + 2;
    found = FORBIDDEN_OR_SURROGATE.exec(part);
  }
  return -1;
}

const NAME_START =
  ':A-Z_a-z\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02FF\\u0370-\\u037D\\u037F-\\u1FFF' +
  '\\u200C\\u200D\\u2070-\\u218F\\u2C00-\\u2FEF\\u3001-\\uD7FF\\uF900-\\uFDCF\\uFDF0-\\uFFFD' +
  '\\u{10000}-\\u{EFFFF}';
const NAME_REST = `${NAME_START}\\-.0-9\\u00B7\\u0300-\\u036F\\u203F\\u2040`;
// The classes list the ranges of code points XML names may hold, joiners and combining marks
// among them, each on its own: no sequence of characters is meant.
/** An XML name where the reader stands (set lastIndex first); names in ASCII are read by hand. */
// eslint-disable-next-line no-misleading-character-class
const NAME_AT = new RegExp(`[${NAME_START}][${NAME_REST}]*`, 'uy');
// eslint-disable-next-line no-misleading-character-class
const WHOLE_NAME = new RegExp(`^[${NAME_START}][${NAME_REST}]*$`, 'u');

const PREDEFINED = new Map([
  ['lt', '<'],
  ['gt', '>'],
  ['amp', '&'],
  ['apos', "'"],
  ['quot', '"'],
]);

const XML_DECLARATION =
  /^<\?xml[ \t\r\n]+version[ \t\r\n]*=[ \t\r\n]*(["'])1\.[0-9]+\1(?:[ \t\r\n]+encoding[ \t\r\n]*=[ \t\r\n]*(["'])[A-Za-z][A-Za-z0-9._-]*\2)?(?:[ \t\r\n]+standalone[ \t\r\n]*=[ \t\r\n]*(["'])(?:yes|no)\3)?[ \t\r\n]*\?>$/;

/** 1: an ASCII character that may begin a name; 2: one that may only continue it. */
const ASCII_NAME = new Uint8Array(128);
for (let code = 0; code < 128; code++) {
  const character = String.fromCharCode(code);
  if (/[:A-Z_a-z]/.test(character)) ASCII_NAME[code] = 1;
  else if (/[-.0-9]/.test(character)) ASCII_NAME[code] = 2;
}

/** The line ends and tabs that indent an export's elements, one string each for all of them. */
const INDENTS: string[] = [];
function indent(tabs: number): string {
  return (INDENTS[tabs] ??= `\n${'\t'.repeat(tabs)}`);
}

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x09 || code === 0x0d;
}

function isXmlCharacter(code: number): boolean {
  return (
    code === 0x09 ||
    code === 0x0a ||
    code === 0x0d ||
    (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) ||
    (code >= 0x10000 && code <= 0x10ffff)
  );
}

/** The line a position is on, counting a CR LF, a lone CR and a lone LF each as one line end. */
function lineAt(text: string, position: number): number {
  let line = 1;
  const end = Math.min(position, text.length);
  for (let i = 0; i < end; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x0a) line += 1;
    else if (code === 0x0d) {
      line += 1;
      if (text.charCodeAt(i + 1) === 0x0a) i += 1;
    }
  }
  return line;
}

function notWellFormed(text: string, position: number, detail: string): PasswordSourceError {
  return new PasswordSourceError(
    `the file is not well-formed XML (line ${lineAt(text, position)}: ${detail}).`,
  );
}

/** A piece of the file quoted in a message, cut short. */
function quoted(piece: string): string {
  return piece.length > 40 ? `${piece.slice(0, 40)}…` : piece;
}

// ---- before reading ------------------------------------------------------------------------

export const DECLARATION_REFUSED =
  'the file declares a document type or entities, which no KeePass 2 or KeePassXC export holds; it is not read.';

/** Characters looked over at a time before the reading. */
const LOOK_RUN = 65536;

/**
 * What the look over the file stops at: a character XML may not hold (see forbiddenCharacter),
 * and '<!' or '<?', which may begin a declaration.
 */
const NOTABLE = /[^\t\n\r\x20-\uD7FF\uE000-\uFFFD]|<[!?]/g;

/**
 * Where the markup that begins with '<!' or '<?' at `start` ends: after a comment, a CDATA section
 * or a processing instruction, or -1 when it never ends (the reader names it). A document type or
 * an entity declaration is refused.
 */
function endOfMarkup(text: string, start: number): number {
  let close: number;
  if (text.charCodeAt(start + 1) === 0x3f /* ? */) {
    close = text.indexOf('?>', start + 2);
    return close === -1 ? -1 : close + 2;
  }
  if (text.startsWith('<!--', start)) {
    close = text.indexOf('-->', start + 4);
    return close === -1 ? -1 : close + 3;
  }
  if (text.startsWith('<![CDATA[', start)) {
    close = text.indexOf(']]>', start + 9);
    return close === -1 ? -1 : close + 3;
  }
  const keyword = text.slice(start + 2, start + 9).toUpperCase();
  if (keyword.startsWith('DOCTYPE') || keyword.startsWith('ENTITY')) {
    throw new PasswordSourceError(DECLARATION_REFUSED);
  }
  return start + 2;
}

/**
 * Looks over the whole file before anything of it is read. A document type or entity declaration
 * anywhere outside comments, CDATA sections and processing instructions is refused: such a file
 * is an attack or not an export, and telling which would mean reading it. Then a character XML
 * does not allow is refused, naming its line.
 */
async function lookOver(text: string, pacer: Pacer): Promise<void> {
  let forbidden = -1;
  let start = 0;
  while (start < text.length) {
    if (pacer.due(STEPS_PER_LOOK)) await pacer.pause();
    let end = Math.min(start + LOOK_RUN, text.length);
    // neither a surrogate pair nor a '<!' is cut in two
    const last = text.charCodeAt(end - 1);
    if (end < text.length && (last === 0x3c || (last >= 0xd800 && last <= 0xdbff))) end += 1;
    const run = text.slice(start, end);
    let next = end;
    NOTABLE.lastIndex = 0;
    for (let found = NOTABLE.exec(run); found; found = NOTABLE.exec(run)) {
      const at = start + found.index;
      const code = text.charCodeAt(at);
      if (code === 0x3c /* < */) {
        const after = endOfMarkup(text, at);
        if (after === -1) {
          next = text.length;
          break;
        }
        // what a comment or an instruction holds must be characters XML allows too
        if (forbidden === -1) {
          const inside = forbiddenCharacter(text.slice(at, after));
          if (inside !== -1) forbidden = at + inside;
        }
        if (after > end) {
          next = after;
          break;
        }
        NOTABLE.lastIndex = after - start;
      } else if (code >= 0xd800 && code <= 0xdbff && isLowSurrogate(text.charCodeAt(at + 1))) {
        NOTABLE.lastIndex = found.index + 2;
      } else if (forbidden === -1) {
        forbidden = at;
      }
    }
    start = next;
  }
  if (forbidden !== -1) throw notWellFormed(text, forbidden, 'a character XML does not allow');
}

// ---- the reader ----------------------------------------------------------------------------

/** Text is taken in runs of at most this many characters, so a long one is paced too. */
const TEXT_RUN = 65536;

const NO_ATTRIBUTES: ReadonlyMap<string, string> = new Map();

/**
 * The deepest elements may be nested. An export nests a handful of levels per group; a file
 * nested far deeper is built to make whoever walks it run out of stack or memory.
 */
export const MAX_DEPTH = 1000;

/**
 * Reads a whole document, telling `handler` what it holds. A file that is not well-formed XML
 * fails with a PasswordSourceError that names the line; one that declares a document type or
 * entities fails with DECLARATION_REFUSED, before anything reaches the handler.
 */
export async function readXml(
  text: string,
  handler: XmlHandler,
  pacer: Pacer = new Pacer(),
): Promise<void> {
  await lookOver(text, pacer);
  await new XmlReader(text, handler, pacer).read();
}

class XmlReader {
  /** the names of the open elements, outermost first, and where each one's start tag is */
  private readonly open: string[] = [];
  private readonly openedAt: number[] = [];
  private rootRead = false;
  private readonly names: (string | undefined)[] = new Array(256);

  constructor(
    private readonly text: string,
    private readonly handler: XmlHandler,
    private readonly pacer: Pacer,
  ) {}

  private fail(position: number, detail: string): never {
    throw notWellFormed(this.text, position, detail);
  }

  async read(): Promise<void> {
    const { text, pacer } = this;
    let position = text.charCodeAt(0) === 0xfeff ? 1 : 0;
    if (text.startsWith('<?xml', position) && isSpace(text.charCodeAt(position + 5))) {
      position = this.declaration(position);
    }
    let nextMarkup = -1;
    while (position < text.length) {
      if (pacer.due()) await pacer.pause(position / text.length);
      if (text.charCodeAt(position) === 0x3c /* < */) {
        position = this.markup(position);
      } else {
        // found once for the whole of a long text, which is taken in several runs
        if (nextMarkup < position) {
          nextMarkup = text.indexOf('<', position);
          if (nextMarkup === -1) nextMarkup = text.length;
        }
        position = this.characters(position, nextMarkup);
      }
    }
    const open = this.open.length;
    if (open > 0) {
      this.fail(
        text.length,
        `<${quoted(this.open[open - 1])}> of line ${lineAt(text, this.openedAt[open - 1])} is never closed`,
      );
    }
    if (!this.rootRead) this.fail(text.length, 'the file holds no element');
  }

  private declaration(start: number): number {
    const end = this.text.indexOf('?>', start);
    if (end === -1) this.fail(start, 'the XML declaration is never closed');
    if (!XML_DECLARATION.test(this.text.slice(start, end + 2))) {
      this.fail(start, 'the XML declaration is malformed');
    }
    return end + 2;
  }

  /** Text from `start` up to the next markup at `end`; returns where it stopped. */
  private characters(start: number, end: number): number {
    const { text } = this;
    if (this.open.length === 0) {
      const stray = text.slice(start, end).search(/[^ \t\r\n]/);
      if (stray !== -1) {
        this.fail(
          start + stray,
          this.rootRead ? 'text after the root element' : 'text before the root element',
        );
      }
      return end;
    }
    const indentation = this.indentation(start, end);
    if (indentation !== undefined) {
      this.handler.text(indentation);
      return end;
    }
    const stop = this.runEnd(start, end);
    this.handler.text(this.decode(text.slice(start, stop), start, false));
    return stop;
  }

  /** The text from `start` to `end` when it is a line end and tabs, as most text between tags is. */
  private indentation(start: number, end: number): string | undefined {
    const { text } = this;
    let at = start;
    if (text.charCodeAt(at) === 0x0d) at += 1;
    if (text.charCodeAt(at) !== 0x0a || end - at > 64) return undefined;
    for (let tab = at + 1; tab < end; tab++) {
      if (text.charCodeAt(tab) !== 0x09) return undefined;
    }
    return indent(end - at - 1);
  }

  /**
   * Where a run of text that starts at `start` ends: at the markup, or earlier for a long one,
   * though never inside a reference, a CR LF, a surrogate pair or a ']]>'.
   */
  private runEnd(start: number, end: number): number {
    if (end - start <= TEXT_RUN) return end;
    const { text } = this;
    let stop = start + TEXT_RUN;
    while (stop > start + 1) {
      const code = text.charCodeAt(stop - 1);
      if (code !== 0x0d && code !== 0x5d /* ] */ && !(code >= 0xd800 && code <= 0xdbff)) break;
      stop -= 1;
    }
    const ampersand = text.lastIndexOf('&', stop - 1);
    if (ampersand > start) {
      const semicolon = text.indexOf(';', ampersand);
      if (semicolon === -1 || semicolon >= stop) stop = ampersand;
    }
    return stop;
  }

  /**
   * Replaces the references in `raw`, text of an element or an attribute's value found at
   * `offset` in the file, and makes its line ends what XML makes of them.
   */
  private decode(raw: string, offset: number, attribute: boolean): string {
    let ampersand = raw.indexOf('&');
    if (ampersand === -1) return this.literal(raw, offset, attribute);
    const parts: string[] = [];
    let at = 0;
    while (ampersand !== -1) {
      parts.push(this.literal(raw.slice(at, ampersand), offset + at, attribute));
      const semicolon = raw.indexOf(';', ampersand + 1);
      const name = semicolon === -1 ? '' : raw.slice(ampersand + 1, semicolon);
      parts.push(this.reference(name, offset + ampersand));
      at = semicolon + 1;
      ampersand = raw.indexOf('&', at);
    }
    parts.push(this.literal(raw.slice(at), offset + at, attribute));
    return parts.join('');
  }

  /**
   * Text between references. A CR LF or a lone CR is one line feed; in an attribute's value every
   * line end and tab is a space. Only a reference keeps a CR.
   */
  private literal(piece: string, at: number, attribute: boolean): string {
    if (attribute) return piece.replace(/\r\n|[\t\n\r]/g, ' ');
    const closing = piece.indexOf(']]>');
    if (closing !== -1) this.fail(at + closing, "']]>' in text, where it must be written ']]&gt;'");
    return piece.includes('\r') ? piece.replace(/\r\n?/g, '\n') : piece;
  }

  private reference(name: string, at: number): string {
    if (name.charCodeAt(0) === 0x23 /* # */) {
      const hex = name.charCodeAt(1) === 0x78; /* x */
      const digits = name.slice(hex ? 2 : 1);
      if (!(hex ? /^[0-9A-Fa-f]+$/ : /^[0-9]+$/).test(digits)) {
        this.fail(at, `&${quoted(name)}; is not a character reference`);
      }
      const code = parseInt(digits, hex ? 16 : 10);
      if (!isXmlCharacter(code)) {
        this.fail(at, `&${quoted(name)}; stands for a character XML does not allow`);
      }
      return String.fromCodePoint(code);
    }
    const character = PREDEFINED.get(name);
    if (character !== undefined) return character;
    if (WHOLE_NAME.test(name)) this.fail(at, `the entity &${quoted(name)}; is not defined`);
    this.fail(at, "a '&' that begins no reference, where it must be written '&amp;'");
  }

  /** The markup at `start` (a '<'); returns the position after it. */
  private markup(start: number): number {
    const { text } = this;
    const next = text.charCodeAt(start + 1);
    if (next === 0x2f /* / */) return this.endTag(start);
    if (next === 0x3f /* ? */) return this.instruction(start);
    if (next === 0x21 /* ! */) {
      if (text.startsWith('<!--', start)) return this.comment(start);
      if (text.startsWith('<![CDATA[', start)) return this.cdata(start);
      const keyword = text.slice(start + 2, start + 9).toUpperCase();
      if (keyword.startsWith('DOCTYPE') || keyword.startsWith('ENTITY')) {
        throw new PasswordSourceError(DECLARATION_REFUSED);
      }
      this.fail(start, "'<!' that begins no comment and no CDATA section");
    }
    return this.startTag(start);
  }

  /** The name at `at`, or undefined when none begins there. */
  private name(at: number): string | undefined {
    const { text } = this;
    let code = text.charCodeAt(at);
    if (code < 0x80) {
      if (ASCII_NAME[code] !== 1) return undefined;
      let end = at + 1;
      for (code = text.charCodeAt(end); ASCII_NAME[code] > 0; code = text.charCodeAt(end)) end += 1;
      if (!(code >= 0x80)) return this.known(at, end);
    }
    NAME_AT.lastIndex = at;
    return NAME_AT.exec(text)?.[0];
  }

  /**
   * The text from `start` to `end` as a name read before, when it is one: a file names the same
   * few elements over and over, and one string for each spares the memory a string for each tag
   * would take.
   */
  private known(start: number, end: number): string {
    const { text, names } = this;
    const length = end - start;
    const slot = (text.charCodeAt(start) * 31 + text.charCodeAt(end - 1) * 7 + length) & 255;
    const name = names[slot];
    if (name !== undefined && name.length === length && text.startsWith(name, start)) return name;
    return (names[slot] = text.slice(start, end));
  }

  private skipSpace(at: number): number {
    while (isSpace(this.text.charCodeAt(at))) at += 1;
    return at;
  }

  private startTag(start: number): number {
    const { text } = this;
    const name = this.name(start + 1);
    if (name === undefined) {
      this.fail(start, "a '<' that begins no tag, where it must be written '&lt;'");
    }
    if (this.open.length >= MAX_DEPTH) {
      throw new PasswordSourceError(
        `the file nests elements more than ${MAX_DEPTH.toLocaleString('en-US')} deep (line ${lineAt(text, start)}), far deeper than any export; it is not read.`,
      );
    }
    if (this.open.length === 0 && this.rootRead) {
      this.fail(start, `a second root element <${quoted(name)}>; a file holds one`);
    }
    let attributes: Map<string, string> | undefined;
    let at = start + 1 + name.length;
    let selfClosing = false;
    for (;;) {
      const after = this.skipSpace(at);
      const code = text.charCodeAt(after);
      if (code === 0x3e /* > */) {
        at = after + 1;
        break;
      }
      if (code === 0x2f /* / */ && text.charCodeAt(after + 1) === 0x3e) {
        at = after + 2;
        selfClosing = true;
        break;
      }
      if (after >= text.length) this.fail(start, `the tag <${quoted(name)}> is never closed`);
      const attribute = this.name(after);
      if (attribute === undefined || after === at) {
        this.fail(after, `"${text[after]}" where the tag <${quoted(name)}> expects an attribute`);
      }
      at = this.skipSpace(after + attribute.length);
      if (text.charCodeAt(at) !== 0x3d /* = */) {
        this.fail(at, `the attribute ${quoted(attribute)} has no value`);
      }
      at = this.skipSpace(at + 1);
      const quote = text[at];
      if (quote !== '"' && quote !== "'") {
        this.fail(at, `the value of the attribute ${quoted(attribute)} is not in quotes`);
      }
      const close = text.indexOf(quote, at + 1);
      if (close === -1) this.fail(at, `the value of the attribute ${quoted(attribute)} never ends`);
      const raw = text.slice(at + 1, close);
      const bracket = raw.indexOf('<');
      if (bracket !== -1) this.fail(at + 1 + bracket, "a '<' in an attribute value");
      attributes ??= new Map();
      if (attributes.has(attribute)) {
        this.fail(after, `the attribute ${quoted(attribute)} is given twice`);
      }
      // a value's line ends and tabs are spaces; only references keep them
      const value = this.decode(raw, at + 1, true);
      attributes.set(attribute, value);
      at = close + 1;
    }
    if (this.open.length === 0) this.rootRead = true;
    this.handler.startElement(name, attributes ?? NO_ATTRIBUTES);
    if (selfClosing) this.handler.endElement(name);
    else {
      this.open.push(name);
      this.openedAt.push(start);
    }
    return at;
  }

  private endTag(start: number): number {
    const name = this.name(start + 2);
    if (name === undefined) this.fail(start, "'</' that begins no end tag");
    const end = this.skipSpace(start + 2 + name.length);
    if (this.text.charCodeAt(end) !== 0x3e) {
      this.fail(end, `the end tag </${quoted(name)}> is not closed by '>'`);
    }
    const open = this.open.length;
    if (open === 0) this.fail(start, `</${quoted(name)}> closes no open element`);
    const current = this.open[open - 1];
    if (current !== name) {
      this.fail(
        start,
        `</${quoted(name)}> where <${quoted(current)}> of line ${lineAt(this.text, this.openedAt[open - 1])} must be closed first`,
      );
    }
    this.open.pop();
    this.openedAt.pop();
    this.handler.endElement(name);
    return end + 1;
  }

  private comment(start: number): number {
    // the first '--' must be the end: XML allows it nowhere inside
    const dashes = this.text.indexOf('--', start + 4);
    if (dashes === -1) this.fail(start, 'a comment that is never closed');
    if (this.text.charCodeAt(dashes + 2) !== 0x3e) this.fail(dashes, "'--' inside a comment");
    return dashes + 3;
  }

  private instruction(start: number): number {
    const target = this.name(start + 2);
    if (target === undefined) this.fail(start, "'<?' that begins no processing instruction");
    if (target.toLowerCase() === 'xml') {
      this.fail(start, 'an XML declaration that is not at the very start of the file');
    }
    const end = this.text.indexOf('?>', start + 2 + target.length);
    if (end === -1)
      this.fail(start, `the processing instruction <?${quoted(target)} is never closed`);
    const after = start + 2 + target.length;
    if (after !== end && !isSpace(this.text.charCodeAt(after))) {
      this.fail(after, `the processing instruction <?${quoted(target)} is malformed`);
    }
    return end + 2;
  }

  private cdata(start: number): number {
    const end = this.text.indexOf(']]>', start + 9);
    if (end === -1) this.fail(start, 'a CDATA section that is never closed');
    if (this.open.length === 0) this.fail(start, 'a CDATA section outside the root element');
    const raw = this.text.slice(start + 9, end);
    this.handler.text(raw.includes('\r') ? raw.replace(/\r\n?/g, '\n') : raw);
    return end + 3;
  }
}

// KeePass 2 XML, the unencrypted export of KeePass 2 and KeePassXC, both ways: read with a reader
// of our own (xmlReader.ts) that expands no entity and lets the window answer while it reads, and
// written by hand, so that every value comes back exactly as it went out.

import { otpFromFields } from './otpFields';
import {
  emptyEntry,
  PasswordSourceError,
  type EntrySource,
  type SourceEntry,
  type SkippedEntry,
} from './sourceEntries';
import { Pacer, readXml, type Pacing, type XmlHandler } from './xmlReader';

// ---- reading -------------------------------------------------------------------------------

/** The entry fields KeePass itself names; every other string is a custom field. */
const STANDARD_KEYS = new Set(['Title', 'UserName', 'Password', 'URL', 'Notes']);
/** KeePassXC keeps an entry's one-time password settings in this custom field. */
const TOTP_KEY = 'otp';

export interface KeePassReadOptions extends Pacing {
  /** A file with more entries than this is refused, as soon as the reader meets the one too many. */
  maxEntries?: number;
}

// Of a file only what the import uses is kept: the groups of its <Root> with their entries' strings,
// and the recycle bin's settings. An element's text is all the text inside it, as in the DOM; where
// an element may appear more than once, the first one counts.

/** One <String> of an entry: a value is undefined until its element is read. */
interface StringField {
  key: string | undefined;
  value: string | undefined;
  protected: boolean;
}

interface GroupNode {
  uuid: string | undefined;
  name: string | undefined;
  entries: StringField[][];
  groups: GroupNode[];
}

/** Where an open element sits in the file, as far as the import cares. */
type Frame =
  | { role: 'file' | 'meta' | 'root' | 'other' }
  | { role: 'group'; group: GroupNode }
  | { role: 'entry'; entry: StringField[] }
  | { role: 'string'; field: StringField }
  | { role: 'text'; keep: (text: string) => void };

const OTHER: Frame = { role: 'other' };

class KeePassFileReader implements XmlHandler {
  readonly groups: GroupNode[] = [];
  isKeePassFile = false;
  hasMeta = false;
  hasRoot = false;
  binEnabled: string | undefined;
  binUuid: string | undefined;
  private readonly frames: Frame[] = [];
  /** the pieces of the text being kept, while an element whose text is kept is open */
  private pieces: string[] | undefined;
  private held = 0;

  constructor(private readonly maxEntries: number) {}

  startElement(name: string, attributes: ReadonlyMap<string, string>): void {
    const frames = this.frames;
    frames.push(
      frames.length === 0
        ? this.topFrame(name)
        : this.frame(frames[frames.length - 1], name, attributes),
    );
  }

  endElement(): void {
    const frame = this.frames.pop();
    if (frame?.role === 'text' && this.pieces) {
      frame.keep(this.pieces.length === 1 ? this.pieces[0] : this.pieces.join(''));
      this.pieces = undefined;
    }
  }

  text(value: string): void {
    this.pieces?.push(value);
  }

  private topFrame(name: string): Frame {
    if (name !== 'KeePassFile') return OTHER;
    this.isKeePassFile = true;
    return { role: 'file' };
  }

  private keepText(keep: (text: string) => void): Frame {
    this.pieces = [];
    return { role: 'text', keep };
  }

  private frame(parent: Frame, name: string, attributes: ReadonlyMap<string, string>): Frame {
    switch (parent.role) {
      case 'file':
        if (name === 'Meta' && !this.hasMeta) {
          this.hasMeta = true;
          return { role: 'meta' };
        }
        if (name === 'Root' && !this.hasRoot) {
          this.hasRoot = true;
          return { role: 'root' };
        }
        return OTHER;
      case 'meta':
        if (name === 'RecycleBinEnabled' && this.binEnabled === undefined) {
          return this.keepText((text) => (this.binEnabled = text));
        }
        if (name === 'RecycleBinUUID' && this.binUuid === undefined) {
          return this.keepText((text) => (this.binUuid = text));
        }
        return OTHER;
      case 'root':
        return name === 'Group' ? this.newGroup(this.groups) : OTHER;
      case 'group': {
        const { group } = parent;
        if (name === 'Entry') return this.newEntry(group);
        if (name === 'Group') return this.newGroup(group.groups);
        if (name === 'UUID' && group.uuid === undefined) {
          return this.keepText((text) => (group.uuid = text));
        }
        if (name === 'Name' && group.name === undefined) {
          return this.keepText((text) => (group.name = text));
        }
        return OTHER;
      }
      case 'entry': {
        if (name !== 'String') return OTHER;
        const field: StringField = { key: undefined, value: undefined, protected: false };
        parent.entry.push(field);
        return { role: 'string', field };
      }
      case 'string': {
        const { field } = parent;
        if (name === 'Key' && field.key === undefined) {
          return this.keepText((text) => (field.key = text));
        }
        if (name === 'Value' && field.value === undefined) {
          // a value protected by the database's inner stream cipher is only there inside a .kdbx
          field.protected = attributes.get('Protected') === 'True';
          return this.keepText((text) => (field.value = text));
        }
        return OTHER;
      }
      default:
        // inside an element whose text is kept, or one the import does not read
        return OTHER;
    }
  }

  private newGroup(siblings: GroupNode[]): Frame {
    const group: GroupNode = { uuid: undefined, name: undefined, entries: [], groups: [] };
    siblings.push(group);
    return { role: 'group', group };
  }

  private newEntry(group: GroupNode): Frame {
    this.held += 1;
    if (this.held > this.maxEntries) {
      throw new PasswordSourceError(
        `the file holds more than ${this.maxEntries.toLocaleString('en-US')} entries, the most one import takes. Export fewer entries at a time.`,
      );
    }
    const entry: StringField[] = [];
    group.entries.push(entry);
    return { role: 'entry', entry };
  }
}

/**
 * The entries of a KeePass 2 XML file, read in slices that leave the page its turn. A file that is
 * not well-formed XML, declares a document type or entities, nests far too deep, holds more than
 * `maxEntries` entries or is not a KeePass 2 export fails with a PasswordSourceError that says so.
 */
export async function readKeePassXml(
  text: string,
  options: KeePassReadOptions = {},
): Promise<EntrySource> {
  const pacer = new Pacer(options);
  const file = new KeePassFileReader(options.maxEntries ?? Infinity);
  await readXml(text, file, pacer);
  if (!file.isKeePassFile || !file.hasRoot) {
    throw new PasswordSourceError(
      'the XML file is not a KeePass 2 export (it has no <KeePassFile> with a <Root>).',
    );
  }
  const recycleBin =
    file.hasMeta && (file.binEnabled ?? '') !== 'False' ? (file.binUuid ?? '') : '';

  const entries: SourceEntry[] = [];
  const skipped: SkippedEntry[] = [];
  let counter = 0;

  // the top group is the database itself: its name is no folder of the entries
  const walk = async (group: GroupNode, path: string[], binned: boolean) => {
    const inBin = binned || (recycleBin !== '' && (group.uuid ?? '') === recycleBin);
    const folder = path.join('/');
    for (const entry of group.entries) {
      if (pacer.due()) await pacer.pause();
      counter += 1;
      const place = `entry ${counter}`;
      if (inBin) skipped.push({ place, reason: 'it is in the recycle bin' });
      else readEntry(entry, place, folder, entries, skipped);
    }
    for (const subgroup of group.groups) {
      await walk(subgroup, [...path, subgroup.name ?? ''], inBin);
    }
  };
  for (const top of file.groups) await walk(top, [], false);
  return { shape: 'entries', format: 'KeePass 2 XML', entries, skipped };
}

function readEntry(
  fields: StringField[],
  place: string,
  folder: string,
  entries: SourceEntry[],
  skipped: SkippedEntry[],
): void {
  const entry: SourceEntry = { ...emptyEntry(place), folder };
  const standard = new Map<string, string>();
  for (const field of fields) {
    const key = field.key ?? '';
    if (field.protected) {
      skipped.push({
        place,
        reason: `its field "${key}" is encrypted; export the database as unencrypted XML`,
      });
      return;
    }
    const text = field.value ?? '';
    if (STANDARD_KEYS.has(key)) standard.set(key, text);
    else if (key === TOTP_KEY) entry.totp = text;
    else entry.fields.push([key, text]);
  }
  entry.title = standard.get('Title') ?? '';
  entry.username = standard.get('UserName') ?? '';
  entry.password = standard.get('Password') ?? '';
  entry.notes = standard.get('Notes') ?? '';
  const url = standard.get('URL') ?? '';
  if (url) entry.addresses.push(url);
  // KeePass 2 keeps codes in fields of its own; KeePassXC's `otp` wins where both are there
  const fromFields = entry.totp ? null : otpFromFields(entry.fields);
  if (fromFields) {
    entry.totp = fromFields.address;
    entry.fields = entry.fields.filter(([name]) => !fromFields.used.includes(name));
  }
  entries.push(entry);
}

// ---- writing -------------------------------------------------------------------------------

/** One credential or note as the export writes it. */
export interface ExportEntry {
  title: string;
  username: string;
  password: string;
  notes: string;
  /** the credential's one-time-code address, written as KeePassXC keeps it (`otp`) */
  otp?: string;
  /** ISO 8601 in UTC */
  created: string;
}

/** A value XML 1.0 cannot carry: a control character other than tab, line feed, carriage return. */
export class XmlUnwritableError extends Error {
  constructor(readonly title: string) {
    super(
      `"${title}" holds a control character that an XML file cannot carry. Choose CSV for this export.`,
    );
    this.name = 'XmlUnwritableError';
  }
}

/**
 * Whether XML 1.0 can carry the text: no C0 control character but tab, line feed and carriage
 * return, no U+FFFE or U+FFFF, and no surrogate without its pair.
 */
export function isXmlWritable(value: string): boolean {
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i);
    if (code < 0x20 && code !== 0x09 && code !== 0x0a && code !== 0x0d) return false;
    if (code === 0xfffe || code === 0xffff) return false;
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = value.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return false;
      i += 1;
    } else if (code >= 0xdc00 && code <= 0xdfff) {
      return false;
    }
  }
  return true;
}

/**
 * Text content escaped. A carriage return goes out as a character reference: a literal one would
 * be turned into a line feed by every XML reader.
 */
function escapeText(value: string): string {
  return value
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll('\r', '&#13;');
}

/** KeePass's times: seconds, no fraction, UTC. */
function keePassTime(iso: string): string {
  const time = Date.parse(iso);
  return new Date(Number.isNaN(time) ? 0 : time).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

function stringField(key: string, value: string, protect = false): string {
  const attribute = protect ? ' ProtectInMemory="True"' : '';
  return `\t\t\t\t<String>\n\t\t\t\t\t<Key>${key}</Key>\n\t\t\t\t\t<Value${attribute}>${escapeText(value)}</Value>\n\t\t\t\t</String>\n`;
}

/**
 * A KeePass 2 XML file with one group, named after the vault, holding every entry. `makeUuid`
 * gives the Base64 of 16 random bytes. Fails with XmlUnwritableError on a value XML cannot hold.
 */
export function writeKeePassXml(
  groupName: string,
  entries: readonly ExportEntry[],
  makeUuid: () => string,
): string {
  const body = entries.map((entry) => {
    const otp = entry.otp ?? '';
    for (const value of [entry.title, entry.username, entry.password, entry.notes, otp]) {
      if (!isXmlWritable(value)) throw new XmlUnwritableError(entry.title);
    }
    const time = keePassTime(entry.created);
    return (
      `\t\t\t<Entry>\n\t\t\t\t<UUID>${makeUuid()}</UUID>\n` +
      `\t\t\t\t<Times>\n\t\t\t\t\t<CreationTime>${time}</CreationTime>\n` +
      `\t\t\t\t\t<LastModificationTime>${time}</LastModificationTime>\n\t\t\t\t</Times>\n` +
      stringField('Title', entry.title) +
      stringField('UserName', entry.username) +
      stringField('Password', entry.password, true) +
      stringField('URL', '') +
      stringField('Notes', entry.notes) +
      (otp ? stringField(TOTP_KEY, otp, true) : '') +
      `\t\t\t</Entry>\n`
    );
  });
  if (!isXmlWritable(groupName)) throw new XmlUnwritableError(groupName);
  const name = escapeText(groupName);
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
    '<KeePassFile>\n' +
    `\t<Meta>\n\t\t<Generator>Tavrin Kelmire</Generator>\n\t\t<DatabaseName>${name}</DatabaseName>\n\t</Meta>\n` +
    '\t<Root>\n' +
    `\t\t<Group>\n\t\t\t<UUID>${makeUuid()}</UUID>\n\t\t\t<Name>${name}</Name>\n` +
    body.join('') +
    '\t\t</Group>\n' +
    '\t</Root>\n' +
    '</KeePassFile>\n'
  );
}

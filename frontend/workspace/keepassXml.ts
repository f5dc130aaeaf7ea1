// KeePass 2 XML, the unencrypted export of KeePass 2 and KeePassXC, both ways: read with the
// page's XML parser (never as HTML, which would run nothing but could misread the markup), and
// written by hand, so that every value comes back exactly as it went out.

import {
  emptyEntry,
  PasswordSourceError,
  type EntrySource,
  type SourceEntry,
  type SkippedEntry,
} from './sourceEntries';

// ---- reading -------------------------------------------------------------------------------

function children(element: Element, name: string): Element[] {
  return Array.from(element.children).filter((child) => child.nodeName === name);
}

function child(element: Element, name: string): Element | undefined {
  return children(element, name)[0];
}

function childText(element: Element, name: string): string {
  return child(element, name)?.textContent ?? '';
}

/** The entry fields KeePass itself names; every other string is a custom field. */
const STANDARD_KEYS = new Set(['Title', 'UserName', 'Password', 'URL', 'Notes']);
/** KeePassXC keeps an entry's one-time password settings in this custom field. */
const TOTP_KEY = 'otp';

export function readKeePassXml(text: string): EntrySource {
  const document = new DOMParser().parseFromString(text, 'application/xml');
  const error = document.getElementsByTagName('parsererror')[0];
  if (error) {
    const detail = (error.textContent ?? '').replace(/\s+/g, ' ').trim();
    throw new PasswordSourceError(`the file is not well-formed XML (${detail.slice(0, 160)}).`);
  }
  const keePassFile = document.documentElement;
  const root = keePassFile.nodeName === 'KeePassFile' ? child(keePassFile, 'Root') : undefined;
  if (!root) {
    throw new PasswordSourceError(
      'the XML file is not a KeePass 2 export (it has no <KeePassFile> with a <Root>).',
    );
  }
  const meta = child(keePassFile, 'Meta');
  const recycleBin =
    meta && childText(meta, 'RecycleBinEnabled') !== 'False'
      ? childText(meta, 'RecycleBinUUID')
      : '';

  const entries: SourceEntry[] = [];
  const skipped: SkippedEntry[] = [];
  let counter = 0;

  // the top group is the database itself: its name is no folder of the entries
  const walk = (group: Element, path: string[], binned: boolean) => {
    const inBin = binned || (recycleBin !== '' && childText(group, 'UUID') === recycleBin);
    for (const entry of children(group, 'Entry')) {
      counter += 1;
      const place = `entry ${counter}`;
      if (inBin) skipped.push({ place, reason: 'it is in the recycle bin' });
      else readEntry(entry, place, path.join('/'), entries, skipped);
    }
    for (const subgroup of children(group, 'Group')) {
      walk(subgroup, [...path, childText(subgroup, 'Name')], inBin);
    }
  };
  for (const top of children(root, 'Group')) walk(top, [], false);
  return { shape: 'entries', format: 'KeePass 2 XML', entries, skipped };
}

function readEntry(
  element: Element,
  place: string,
  folder: string,
  entries: SourceEntry[],
  skipped: SkippedEntry[],
): void {
  const entry: SourceEntry = { ...emptyEntry(place), folder };
  const standard = new Map<string, string>();
  for (const field of children(element, 'String')) {
    const key = childText(field, 'Key');
    const value = child(field, 'Value');
    // a value protected by the database's inner stream cipher is only there inside a .kdbx
    if (value?.getAttribute('Protected') === 'True') {
      skipped.push({
        place,
        reason: `its field "${key}" is encrypted; export the database as unencrypted XML`,
      });
      return;
    }
    const text = value?.textContent ?? '';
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
  entries.push(entry);
}

// ---- writing -------------------------------------------------------------------------------

/** One credential or note as the export writes it. */
export interface ExportEntry {
  title: string;
  username: string;
  password: string;
  notes: string;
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
    for (const value of [entry.title, entry.username, entry.password, entry.notes]) {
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

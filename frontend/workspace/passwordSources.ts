// What other password managers and browsers export, read into one shape (sourceEntries.ts). The
// format is told by the file's shape and header alone: XML is KeePass 2's, JSON is Bitwarden's,
// and a CSV is matched on its header; a CSV of no known layout is read through the columns the
// user maps, starting from a guess made from their names.

import { parseCsv, restoreFormulaCell, type CsvRecord } from './csvText';
import { readKeePassXml } from './keepassXml';
import {
  emptyEntry,
  MAPPED_CSV,
  PasswordSourceError,
  type CsvSource,
  type EntrySource,
  type KnownFormat,
  type PasswordSource,
  type SkippedEntry,
  type SourceEntry,
} from './sourceEntries';

// ---- bytes to text -----------------------------------------------------------------------

/**
 * The file's text. Anything but UTF-8 is refused rather than read as garbled text, which the
 * import would then seal for good. A byte-order mark is dropped.
 */
export function decodeSourceText(bytes: BufferSource): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new PasswordSourceError(
      'the file is not UTF-8 text. Export it again as UTF-8 (every program named here does so by default).',
    );
  }
}

/** Reads the text as whichever format its shape and header show. */
export function readPasswordSource(text: string): PasswordSource {
  const start = text.replace(/^\uFEFF/, '').trimStart();
  if (start === '') throw new PasswordSourceError('the file is empty.');
  if (start.startsWith('<')) return readKeePassXml(text);
  if (start.startsWith('{') || start.startsWith('[')) return readBitwardenJson(text);
  return readCsvSource(text);
}

// ---- CSV layouts ---------------------------------------------------------------------------

/** A header cell as compared: lower case, without spaces, underscores or hyphens. */
export function headerKey(cell: string): string {
  return cell
    .trim()
    .toLowerCase()
    .replace(/[\s_-]+/g, '');
}

interface CsvLayout {
  format: KnownFormat;
  /** every one of these columns is there */
  required: string[];
  /** and no column outside these (when given) */
  only?: string[];
  read: (cell: (key: string) => string, place: string) => SourceEntry;
}

function nonEmpty(values: string[]): string[] {
  return values.filter((value) => value !== '');
}

function bitwardenCsvKind(type: string): SourceEntry['kind'] {
  const value = type.trim().toLowerCase();
  if (value === 'login' || value === '') return 'login';
  return value === 'note' ? 'note' : 'other';
}

/** Bitwarden writes custom fields one to a line, as "name: value". */
function bitwardenCsvFields(text: string): [string, string][] {
  if (!text) return [];
  return text.split(/\r\n|\r|\n/).map((line) => {
    const at = line.indexOf(': ');
    return at < 0 ? [line, ''] : [line.slice(0, at), line.slice(at + 2)];
  });
}

const CSV_LAYOUTS: CsvLayout[] = [
  {
    format: 'KeePassXC CSV',
    required: ['group', 'title', 'username', 'password', 'url', 'notes'],
    only: [
      'group',
      'title',
      'username',
      'password',
      'url',
      'notes',
      'totp',
      'icon',
      'lastmodified',
      'created',
    ],
    read: (cell, place) => ({
      ...emptyEntry(place),
      title: cell('title'),
      username: cell('username'),
      password: cell('password'),
      notes: cell('notes'),
      addresses: nonEmpty([cell('url')]),
      totp: cell('totp'),
      // the path begins with the database's root group, which every entry shares
      folder: cell('group').split('/').slice(1).join('/'),
    }),
  },
  {
    format: 'Bitwarden CSV',
    required: ['folder', 'type', 'name', 'notes', 'loginuri', 'loginusername', 'loginpassword'],
    read: (cell, place) => ({
      ...emptyEntry(place),
      kind: bitwardenCsvKind(cell('type')),
      title: cell('name'),
      username: cell('loginusername'),
      password: cell('loginpassword'),
      notes: cell('notes'),
      addresses: nonEmpty([cell('loginuri')]),
      totp: cell('logintotp'),
      folder: cell('folder'),
      fields: bitwardenCsvFields(cell('fields')),
    }),
  },
  {
    format: 'Firefox CSV',
    required: ['url', 'username', 'password', 'httprealm', 'formactionorigin', 'guid'],
    read: (cell, place) => ({
      ...emptyEntry(place),
      username: cell('username'),
      password: cell('password'),
      addresses: nonEmpty([cell('url')]),
    }),
  },
  {
    format: 'Chrome CSV',
    required: ['name', 'url', 'username', 'password'],
    only: ['name', 'url', 'username', 'password', 'note'],
    read: (cell, place) => ({
      ...emptyEntry(place),
      title: cell('name'),
      username: cell('username'),
      password: cell('password'),
      notes: cell('note'),
      addresses: nonEmpty([cell('url')]),
    }),
  },
];

function layoutOf(format: string): CsvLayout | undefined {
  return CSV_LAYOUTS.find((layout) => layout.format === format);
}

function findLayout(keys: string[]): CsvLayout | undefined {
  const present = new Set(keys);
  return CSV_LAYOUTS.find(
    (layout) =>
      layout.required.every((key) => present.has(key)) &&
      (!layout.only || keys.every((key) => layout.only!.includes(key))),
  );
}

function readCsvSource(text: string): CsvSource {
  let records: CsvRecord[];
  try {
    records = parseCsv(text);
  } catch (failure) {
    const detail = failure instanceof Error ? failure.message : String(failure);
    throw new PasswordSourceError(`the file is not readable as CSV (${detail})`);
  }
  if (records.length === 0) throw new PasswordSourceError('the file holds no rows.');
  const [first, ...rest] = records;
  const header = first.cells.map((cell) => cell.trim());
  const layout = findLayout(header.map(headerKey));
  return { shape: 'csv', format: layout?.format ?? MAPPED_CSV, header, records: rest };
}

// ---- mapping a CSV's columns ---------------------------------------------------------------

/** What a column of a CSV of no known layout can be mapped to. */
export const MAPPED_FIELDS = ['label', 'username', 'password', 'notes', 'address'] as const;
export type MappedField = (typeof MAPPED_FIELDS)[number];

/** Each field's column (its index in the header), or null for none. */
export type ColumnMapping = Record<MappedField, number | null>;

/** Header names that give a field away, as `headerKey` writes them, best first. */
const COLUMN_NAMES: Record<MappedField, string[]> = {
  label: ['title', 'name', 'label', 'account', 'accountname', 'entry', 'service', 'site'],
  username: ['username', 'user', 'login', 'loginname', 'loginusername', 'email', 'emailaddress'],
  password: ['password', 'loginpassword', 'pass', 'passwd', 'pwd', 'secret'],
  notes: ['notes', 'note', 'comments', 'comment', 'extra', 'description', 'remarks'],
  address: ['url', 'uri', 'loginuri', 'website', 'web', 'address', 'link', 'hostname', 'host'],
};

/** The guess for a header: each field takes the first free column whose name gives it away. */
export function guessColumnMapping(header: readonly string[]): ColumnMapping {
  const keys = header.map(headerKey);
  const taken = new Set<number>();
  const mapping = {} as ColumnMapping;
  for (const field of MAPPED_FIELDS) {
    mapping[field] = null;
    for (const name of COLUMN_NAMES[field]) {
      const at = keys.findIndex((key, i) => key === name && !taken.has(i));
      if (at >= 0) {
        mapping[field] = at;
        taken.add(at);
        break;
      }
    }
  }
  return mapping;
}

export function tooManyFields(count: number, columns: number): string {
  return `it has ${count} fields but the header names ${columns} columns`;
}

/** What the cells of a CSV show of a spreadsheet-safe export's single quotes. */
export interface FormulaQuoting {
  /** cells that begin with a single quote before "=", "+", "-", "@", a tab, a CR or a quote */
  quotedCells: number;
  /**
   * whether every cell is as such an export writes it: none begins with a formula character
   * itself, and every one that begins with a single quote has one of those after it
   */
  consistent: boolean;
}

export function formulaQuoting(source: CsvSource): FormulaQuoting {
  let quotedCells = 0;
  let consistent = true;
  for (const { cells } of source.records) {
    for (const cell of cells) {
      if (restoreFormulaCell(cell) !== cell) quotedCells += 1;
      else if (/^[=+\-@\t\r']/.test(cell)) consistent = false;
    }
  }
  return { quotedCells, consistent };
}

/**
 * Whether the import takes those quotes away unless the user says otherwise: when the file has
 * some, and nothing in it says they are part of the values (as a program that writes values as
 * they are, KeePassXC for one, would show by a cell that begins with "=" or with a lone quote).
 */
export function unquotesByDefault({ quotedCells, consistent }: FormulaQuoting): boolean {
  return quotedCells > 0 && consistent;
}

export interface CsvReading {
  /** the columns of a CSV of no known layout; ignored for a known one */
  mapping: ColumnMapping;
  /** takes away the single quote a spreadsheet-safe export put before formula-looking cells */
  unquoteFormulas: boolean;
}

/** The entries of a CSV source, read by its layout or through the mapping. */
export function readCsvEntries(
  source: CsvSource,
  { mapping, unquoteFormulas }: CsvReading,
): { entries: SourceEntry[]; skipped: SkippedEntry[] } {
  const keys = source.header.map(headerKey);
  const layout = layoutOf(source.format);
  const entries: SourceEntry[] = [];
  const skipped: SkippedEntry[] = [];
  for (const { row, cells } of source.records) {
    const place = `row ${row}`;
    if (cells.length > source.header.length) {
      skipped.push({ place, reason: tooManyFields(cells.length, source.header.length) });
      continue;
    }
    const value = (at: number | null | undefined) => {
      if (at === null || at === undefined || at < 0) return '';
      const cell = cells[at] ?? '';
      return unquoteFormulas ? restoreFormulaCell(cell) : cell;
    };
    if (layout) {
      entries.push(layout.read((key) => value(keys.indexOf(key)), place));
      continue;
    }
    const mapped = new Set(Object.values(mapping));
    entries.push({
      ...emptyEntry(place),
      title: value(mapping.label),
      username: value(mapping.username),
      password: value(mapping.password),
      notes: value(mapping.notes),
      addresses: nonEmpty([value(mapping.address)]),
      // what no field takes still goes into the notes, under its column's name
      fields: source.header
        .map((name, at): [string, string] => [name || `column ${at + 1}`, value(at)])
        .filter(([, cell], at) => !mapped.has(at) && cell !== ''),
    });
  }
  return { entries, skipped };
}

// ---- Bitwarden's JSON export ---------------------------------------------------------------

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function fieldValue(value: unknown): string {
  if (typeof value === 'string') return value;
  return value === null || value === undefined ? '' : String(value);
}

function readBitwardenJson(source: string): EntrySource {
  let document: unknown;
  try {
    document = JSON.parse(source);
  } catch (failure) {
    const detail = failure instanceof Error ? failure.message : String(failure);
    throw new PasswordSourceError(`the file is not valid JSON (${detail}).`);
  }
  if (!isObject(document) || !Array.isArray(document.items)) {
    throw new PasswordSourceError(
      'the JSON file is not a Bitwarden export (it has no list of "items").',
    );
  }
  if (document.encrypted === true) {
    throw new PasswordSourceError(
      'this Bitwarden export is encrypted. Export the vault again as unencrypted JSON or CSV.',
    );
  }
  const folders = new Map<string, string>();
  for (const folder of Array.isArray(document.folders) ? document.folders : []) {
    if (isObject(folder)) folders.set(text(folder.id), text(folder.name));
  }

  const entries: SourceEntry[] = [];
  const skipped: SkippedEntry[] = [];
  document.items.forEach((item, index) => {
    const place = `entry ${index + 1}`;
    if (!isObject(item)) {
      skipped.push({ place, reason: 'it is not an item record' });
      return;
    }
    const login = isObject(item.login) ? item.login : {};
    const uris = Array.isArray(login.uris) ? login.uris : [];
    const fields = Array.isArray(item.fields) ? item.fields : [];
    entries.push({
      ...emptyEntry(place),
      kind: item.type === 1 ? 'login' : item.type === 2 ? 'note' : 'other',
      title: text(item.name),
      username: text(login.username),
      password: text(login.password),
      notes: text(item.notes),
      addresses: nonEmpty(uris.map((uri) => (isObject(uri) ? text(uri.uri) : ''))),
      totp: text(login.totp),
      folder: folders.get(text(item.folderId)) ?? '',
      fields: fields
        .filter(isObject)
        .map((field): [string, string] => [text(field.name), fieldValue(field.value)]),
    });
  });
  return { shape: 'entries', format: 'Bitwarden JSON', entries, skipped };
}

// What other password managers and browsers export, read into one shape (sourceEntries.ts). The
// format is told by the file's shape and header alone: XML is KeePass 2's, JSON is Bitwarden's,
// and a CSV is matched on its header; a CSV of no known layout is read through the columns the
// user maps, starting from a guess made from their names.

import { eachInSlices, PAGE_PACING, type Pacing } from '../design/yieldToPage';
import { CsvLimitError, CsvReader, CsvSyntaxError, restoreFormulaCell } from './csvText';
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

// ---- bounds ------------------------------------------------------------------------------

// What one import reads at most. Real exports are far inside them (a KeePassXC database of 10,000
// entries exports to about 5 MiB of XML or 2 MiB of CSV); past them a file is refused before it
// is read, so that no file can hold the window or its memory for long.

/** The largest file the import reads. */
export const MAX_SOURCE_BYTES = 64 * 1024 * 1024;
/** The most entries (rows of a CSV, entries of XML or JSON) one import takes. */
export const MAX_SOURCE_ENTRIES = 100_000;
/** The most columns a CSV may have. */
export const MAX_CSV_COLUMNS = 256;

export function tooLargeReason(bytes: number): string {
  const mebibytes = (bytes / (1024 * 1024)).toFixed(1);
  return `the file is ${mebibytes} MiB, and the import reads files of at most ${MAX_SOURCE_BYTES / (1024 * 1024)} MiB. Export fewer entries at a time.`;
}

export const TOO_MANY_ENTRIES = `the file holds more than ${MAX_SOURCE_ENTRIES.toLocaleString('en-US')} entries, the most one import takes. Export fewer entries at a time.`;

export const TOO_MANY_COLUMNS = `its header has more than ${MAX_CSV_COLUMNS} columns, the most the import reads.`;

export function tooManyFieldsInRow(row: number): string {
  return `row ${row} has more than ${MAX_CSV_COLUMNS} fields, the most the import reads.`;
}

/** How the reading shares the page, and where it tells how far it is (from 0 to 1). */
export interface ReadPacing extends Pacing {
  progress?: (fraction: number) => void;
}

// ---- bytes to text -----------------------------------------------------------------------

const DECODED_PER_STEP = 1024 * 1024;

/**
 * The file's text. Anything but UTF-8 is refused rather than read as garbled text, which the
 * import would then seal for good. A byte-order mark is dropped. A large file is decoded a
 * mebibyte at a time, with the page's turn between slices.
 */
export async function decodeSourceText(
  bytes: Uint8Array,
  pacing: ReadPacing = PAGE_PACING,
): Promise<string> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const parts: string[] = [];
  try {
    let enough = pacing.slice();
    for (let at = 0; at < bytes.length; at += DECODED_PER_STEP) {
      const end = Math.min(at + DECODED_PER_STEP, bytes.length);
      parts.push(decoder.decode(bytes.subarray(at, end), { stream: end < bytes.length }));
      if (enough() && end < bytes.length) {
        await pacing.pause();
        enough = pacing.slice();
      }
    }
    parts.push(decoder.decode());
  } catch (failure) {
    if (!(failure instanceof TypeError)) throw failure;
    throw new PasswordSourceError(
      'the file is not UTF-8 text. Export it again as UTF-8 (every program named here does so by default).',
    );
  }
  return parts.join('');
}

/** Reads the text as whichever format its shape and header show. */
export async function readPasswordSource(
  text: string,
  pacing: ReadPacing = PAGE_PACING,
): Promise<PasswordSource> {
  const start = text.replace(/^\uFEFF/, '').trimStart();
  if (start === '') throw new PasswordSourceError('the file is empty.');
  if (start.startsWith('<')) {
    return readKeePassXml(text, { maxEntries: MAX_SOURCE_ENTRIES, ...pacing });
  }
  if (start.startsWith('{') || start.startsWith('[')) return readBitwardenJson(text);
  return readCsvSource(text, pacing);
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

async function readCsvSource(text: string, pacing: ReadPacing): Promise<CsvSource> {
  const reader = new CsvReader(text, {
    maxRecords: MAX_SOURCE_ENTRIES + 1,
    maxFields: MAX_CSV_COLUMNS,
  });
  try {
    for (;;) {
      reader.readSome(pacing.slice());
      pacing.progress?.(reader.progress);
      if (reader.done) break;
      await pacing.pause();
    }
  } catch (failure) {
    if (failure instanceof CsvLimitError) {
      if (failure.limit === 'records') throw new PasswordSourceError(TOO_MANY_ENTRIES);
      throw new PasswordSourceError(
        failure.row === 1 ? TOO_MANY_COLUMNS : tooManyFieldsInRow(failure.row),
      );
    }
    if (!(failure instanceof CsvSyntaxError)) throw failure;
    throw new PasswordSourceError(`the file is not readable as CSV (${failure.message})`);
  }
  const records = reader.records;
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
  /** the rows that hold such cells, in the file's order */
  quotedRows: number[];
  /**
   * whether every cell is as such an export writes it: none begins with a formula character
   * itself, and every one that begins with a single quote has one of those after it
   */
  consistent: boolean;
}

export async function formulaQuoting(
  source: CsvSource,
  pacing: Pacing = PAGE_PACING,
): Promise<FormulaQuoting> {
  let quotedCells = 0;
  const quotedRows: number[] = [];
  let consistent = true;
  await eachInSlices(
    source.records,
    ({ row, cells }) => {
      let quotedHere = false;
      for (const cell of cells) {
        if (restoreFormulaCell(cell) !== cell) {
          quotedCells += 1;
          quotedHere = true;
        } else if (/^[=+\-@\t\r']/.test(cell)) consistent = false;
      }
      if (quotedHere) quotedRows.push(row);
    },
    pacing,
  );
  return { quotedCells, quotedRows, consistent };
}

// Our own CSV export writes its times as JavaScript does, with milliseconds; KeePassXC, whose
// columns it shares, writes whole seconds and never quotes a value.
const OWN_EXPORT_TIME = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

/**
 * Whether the file is one this program exported: KeePassXC's columns with every row's times as
 * our export writes them. Only such a file is known to put a quote before formula-looking cells.
 */
export function isOwnCsvExport(source: CsvSource): boolean {
  if (source.format !== 'KeePassXC CSV' || source.records.length === 0) return false;
  const keys = source.header.map(headerKey);
  const created = keys.indexOf('created');
  const modified = keys.indexOf('lastmodified');
  if (created < 0 || modified < 0) return false;
  return source.records.every(
    ({ cells }) =>
      OWN_EXPORT_TIME.test(cells[created] ?? '') && OWN_EXPORT_TIME.test(cells[modified] ?? ''),
  );
}

/**
 * Whether the import takes those quotes away unless the user says otherwise: only for a file of
 * our own export, which puts them there, and only when nothing in it says they are part of the
 * values. Any other source may hold a password that really begins with a quote, kept as it is.
 */
export function unquotesByDefault(
  { quotedCells, consistent }: FormulaQuoting,
  ownExport: boolean,
): boolean {
  return ownExport && quotedCells > 0 && consistent;
}

export interface CsvReading {
  /** the columns of a CSV of no known layout; ignored for a known one */
  mapping: ColumnMapping;
  /** takes away the single quote a spreadsheet-safe export put before formula-looking cells */
  unquoteFormulas: boolean;
}

/** The entries of a CSV source, read by its layout or through the mapping, a slice at a time. */
export async function readCsvEntries(
  source: CsvSource,
  { mapping, unquoteFormulas }: CsvReading,
  pacing: Pacing = PAGE_PACING,
): Promise<{ entries: SourceEntry[]; skipped: SkippedEntry[] }> {
  const keys = source.header.map(headerKey);
  const layout = layoutOf(source.format);
  const mapped = new Set(Object.values(mapping));
  const entries: SourceEntry[] = [];
  const skipped: SkippedEntry[] = [];
  await eachInSlices(
    source.records,
    ({ row, cells }) => {
      const place = `row ${row}`;
      if (cells.length > source.header.length) {
        skipped.push({ place, reason: tooManyFields(cells.length, source.header.length) });
        return;
      }
      const value = (at: number | null | undefined) => {
        if (at === null || at === undefined || at < 0) return '';
        const cell = cells[at] ?? '';
        return unquoteFormulas ? restoreFormulaCell(cell) : cell;
      };
      if (layout) {
        entries.push(layout.read((key) => value(keys.indexOf(key)), place));
        return;
      }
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
    },
    pacing,
  );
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
  if (document.items.length > MAX_SOURCE_ENTRIES) throw new PasswordSourceError(TOO_MANY_ENTRIES);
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

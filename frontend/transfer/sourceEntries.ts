// The one shape every source is read into: the formats, an entry with a title, a user name, a
// password, notes and whatever else the source holds, and the reasons rows are left out.

import type { CsvRecord } from './csvText';

export type KnownFormat =
  | 'KeePass 2 XML'
  | 'KeePassXC CSV'
  | 'Bitwarden CSV'
  | 'Bitwarden JSON'
  | 'Chrome CSV'
  | 'Firefox CSV';

/** A CSV of no known layout: its columns are mapped in the preview. */
export const MAPPED_CSV = 'CSV';

export type SourceFormat = KnownFormat | typeof MAPPED_CSV;

/** One entry of the source, before it becomes a credential or a note. */
export interface SourceEntry {
  /** where it is in the file, as messages name it: "row 14", "entry 3" */
  place: string;
  /** a login, a secure note, or something the vault has no item for (a card, an identity) */
  kind: 'login' | 'note' | 'other';
  title: string;
  username: string;
  password: string;
  notes: string;
  addresses: string[];
  totp: string;
  /** the folder or group path, without the database's root group */
  folder: string;
  /** custom fields, in their order */
  fields: [name: string, value: string][];
}

/** A row or entry left out, with the reason; nothing of it is imported. */
export interface SkippedEntry {
  place: string;
  reason: string;
}

/** A source read whole into entries: XML and JSON. */
export interface EntrySource {
  shape: 'entries';
  format: KnownFormat;
  entries: SourceEntry[];
  skipped: SkippedEntry[];
}

/**
 * A CSV source: its header and records, read into entries by its known layout or, for a CSV of
 * no known layout, by the columns the user maps.
 */
export interface CsvSource {
  shape: 'csv';
  format: SourceFormat;
  header: string[];
  records: CsvRecord[];
}

export type PasswordSource = EntrySource | CsvSource;

/** A file that is not one the import can read; the message says why, in plain words. */
export class PasswordSourceError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'PasswordSourceError';
  }
}

export function emptyEntry(place: string): SourceEntry {
  return {
    place,
    kind: 'login',
    title: '',
    username: '',
    password: '',
    notes: '',
    addresses: [],
    totp: '',
    folder: '',
    fields: [],
  };
}

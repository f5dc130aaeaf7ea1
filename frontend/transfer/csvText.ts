// Comma-separated text as password managers and browsers write it: RFC 4180 with the dialects
// met in practice (a byte-order mark, CRLF or LF, a trailing line break or none, quoted fields
// holding commas, quotes and line breaks). Reading is strict where leniency would change data:
// a quote left open, or text after a closing quote, is an error that names the row.

/** A CSV text that cannot be read without guessing; `row` counts records from 1 (the header). */
export class CsvSyntaxError extends Error {
  constructor(
    readonly row: number,
    detail: string,
  ) {
    super(`row ${row}: ${detail}`);
    this.name = 'CsvSyntaxError';
  }
}

/** One record and its row number: the header is row 1, as a spreadsheet numbers them. */
export interface CsvRecord {
  row: number;
  cells: string[];
}

const QUOTE = 34;
const COMMA = 44;
const LF = 10;
const CR = 13;

const endsField = (code: number) => code === COMMA || code === LF || code === CR;

/** A CSV past one of the reader's bounds: too many records, or a record with too many fields. */
export class CsvLimitError extends Error {
  constructor(
    readonly limit: 'records' | 'fields',
    readonly row: number,
    readonly most: number,
  ) {
    super(`row ${row}: more than ${most} ${limit}`);
    this.name = 'CsvLimitError';
  }
}

export interface CsvBounds {
  /** the most records (the header counts as one) */
  maxRecords?: number;
  /** the most fields in any record */
  maxFields?: number;
}

/**
 * Reads a text's records a slice at a time, so that a large file leaves the page room to answer
 * between slices. A line break ends a record whether it is CRLF, LF or a lone CR; inside quotes
 * every character is kept as it is. Blank lines are left out, but their rows still count, so the
 * row numbers are those a spreadsheet shows. Past a bound it stops at once with CsvLimitError,
 * having kept no more than the bound.
 */
export class CsvReader {
  readonly records: CsvRecord[] = [];
  private readonly source: string;
  private readonly maxRecords: number;
  private readonly maxFields: number;
  private at = 0;
  private row = 1;
  private finished: boolean;

  constructor(text: string, { maxRecords = Infinity, maxFields = Infinity }: CsvBounds = {}) {
    this.source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
    this.maxRecords = maxRecords;
    this.maxFields = maxFields;
    this.finished = this.source.length === 0;
  }

  get done(): boolean {
    return this.finished;
  }

  /** How far the reading is, from 0 to 1. */
  get progress(): number {
    return this.source.length === 0 ? 1 : this.at / this.source.length;
  }

  /** Reads records until the text ends or `enough()` (asked every few records) says stop. */
  readSome(enough: () => boolean = () => false): void {
    let sinceAsked = 0;
    while (!this.finished) {
      this.readRecord();
      sinceAsked += 1;
      if (sinceAsked >= 64) {
        sinceAsked = 0;
        if (enough()) return;
      }
    }
  }

  private readRecord(): void {
    const { source } = this;
    const length = source.length;
    const cells: string[] = [];
    let quoted = false;
    let at = this.at;
    for (;;) {
      if (at < length && source.charCodeAt(at) === QUOTE) {
        quoted = true;
        let value = '';
        let from = at + 1;
        for (;;) {
          const close = source.indexOf('"', from);
          if (close < 0) throw new CsvSyntaxError(this.row, 'a quoted field is never closed.');
          value += source.slice(from, close);
          if (source.charCodeAt(close + 1) !== QUOTE) {
            at = close + 1;
            break;
          }
          value += '"';
          from = close + 2;
        }
        if (at < length && !endsField(source.charCodeAt(at))) {
          throw new CsvSyntaxError(this.row, 'text follows a closing quote before the next comma.');
        }
        cells.push(value);
      } else {
        // an unquoted field runs to the next comma or line break; a quote inside it is a character
        let end = at;
        while (end < length && !endsField(source.charCodeAt(end))) end += 1;
        cells.push(source.slice(at, end));
        at = end;
      }
      if (cells.length > this.maxFields) {
        throw new CsvLimitError('fields', this.row, this.maxFields);
      }
      if (at < length && source.charCodeAt(at) === COMMA) {
        at += 1;
        continue;
      }
      break;
    }
    if (at < length) at += source.charCodeAt(at) === CR && source.charCodeAt(at + 1) === LF ? 2 : 1;
    // a text that ends in a line break has no record after it
    this.finished = at >= length;
    this.at = at;
    // a blank line is a single empty field that was not quoted: it holds nothing
    if (quoted || cells.length > 1 || cells[0] !== '') {
      if (this.records.length >= this.maxRecords) {
        throw new CsvLimitError('records', this.row, this.maxRecords);
      }
      this.records.push({ row: this.row, cells });
    }
    this.row += 1;
  }
}

/** Every record of the text, read in one go (see CsvReader). */
export function parseCsv(text: string, bounds?: CsvBounds): CsvRecord[] {
  const reader = new CsvReader(text, bounds);
  reader.readSome();
  return reader.records;
}

function quoteCell(cell: string): string {
  return `"${cell.replaceAll('"', '""')}"`;
}

/** Every field quoted, quotes doubled, records ended by CRLF, the last one included. */
export function writeCsv(rows: readonly (readonly string[])[]): string {
  return rows.map((cells) => `${cells.map(quoteCell).join(',')}\r\n`).join('');
}

/**
 * What a spreadsheet would run as a formula (a cell that begins with "=", "+", "-", "@", a tab or
 * a carriage return) gets a single quote before it; so does a cell that already begins with one,
 * so that `restoreFormulaCell` gives back every value exactly.
 */
export function neutraliseFormulaCell(cell: string): string {
  return /^[=+\-@\t\r']/.test(cell) ? `'${cell}` : cell;
}

/** Undoes `neutraliseFormulaCell`: the single quote it added goes, nothing else changes. */
export function restoreFormulaCell(cell: string): string {
  return /^'[=+\-@\t\r']/.test(cell) ? cell.slice(1) : cell;
}

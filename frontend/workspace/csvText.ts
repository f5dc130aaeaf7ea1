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

/**
 * Every record of the text. A line break ends a record whether it is CRLF, LF or a lone CR;
 * inside quotes every character is kept as it is. Blank lines are left out, but their rows still
 * count, so the row numbers are those a spreadsheet shows.
 */
export function parseCsv(text: string): CsvRecord[] {
  const source = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const length = source.length;
  const records: CsvRecord[] = [];
  if (length === 0) return records;

  let row = 1;
  let cells: string[] = [];
  let quoted = false;
  const endRecord = () => {
    // a blank line is a single empty field that was not quoted: it holds nothing
    if (quoted || cells.length > 1 || cells[0] !== '') records.push({ row, cells });
    row += 1;
    cells = [];
    quoted = false;
  };

  let at = 0;
  for (;;) {
    if (at < length && source.charCodeAt(at) === QUOTE) {
      quoted = true;
      let value = '';
      let from = at + 1;
      for (;;) {
        const close = source.indexOf('"', from);
        if (close < 0) throw new CsvSyntaxError(row, 'a quoted field is never closed.');
        value += source.slice(from, close);
        if (source.charCodeAt(close + 1) !== QUOTE) {
          at = close + 1;
          break;
        }
        value += '"';
        from = close + 2;
      }
      if (at < length && !endsField(source.charCodeAt(at))) {
        throw new CsvSyntaxError(row, 'text follows a closing quote before the next comma.');
      }
      cells.push(value);
    } else {
      // an unquoted field runs to the next comma or line break; a quote inside it is a character
      let end = at;
      while (end < length && !endsField(source.charCodeAt(end))) end += 1;
      cells.push(source.slice(at, end));
      at = end;
    }

    if (at >= length) {
      endRecord();
      return records;
    }
    const code = source.charCodeAt(at);
    if (code === COMMA) {
      at += 1;
      continue;
    }
    at += code === CR && source.charCodeAt(at + 1) === LF ? 2 : 1;
    endRecord();
    // a text that ends in a line break has no record after it
    if (at >= length) return records;
  }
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

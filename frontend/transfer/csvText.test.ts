import { describe, expect, it } from 'vitest';
import {
  CsvSyntaxError,
  neutraliseFormulaCell,
  parseCsv,
  restoreFormulaCell,
  writeCsv,
} from './csvText';

const cellsOf = (text: string) => parseCsv(text).map((record) => record.cells);

describe('reading CSV in the dialects exporters write', () => {
  it.each([
    [
      'LF, trailing line break',
      'a,b\n1,2\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'CRLF, trailing line break',
      'a,b\r\n1,2\r\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'no line break after the last record',
      'a,b\r\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a lone CR ends a record',
      'a,b\r1,2\r',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a byte-order mark is not part of the first field',
      '\uFEFFname,url\nx,y',
      [
        ['name', 'url'],
        ['x', 'y'],
      ],
    ],
    ['empty fields, unquoted and quoted', ',a,,""\n', [['', 'a', '', '']]],
    ['a comma at the very end makes an empty last field', 'a,', [['a', '']]],
    ['a doubled quote is one quote', '"say ""hi""",x', [['say "hi"', 'x']]],
    ['commas inside quotes', '"a,b",c', [['a,b', 'c']]],
    [
      'line breaks inside quotes are kept as written',
      '"one\r\ntwo\nthree",x\n',
      [['one\r\ntwo\nthree', 'x']],
    ],
    ['a quote inside an unquoted field is a character', 'it"s,ok', [['it"s', 'ok']]],
    ['spaces around fields are kept', ' a , b ', [[' a ', ' b ']]],
    ['blank lines hold no record', 'a\n\n\nb\n', [['a'], ['b']]],
    ['a quoted empty line is a record of one empty field', 'a\n""\n', [['a'], ['']]],
    ['non-ASCII text', 'ünï,✓,🔑', [['ünï', '✓', '🔑']]],
    ['nothing at all', '', []],
  ])('%s', (_name, text, expected) => {
    expect(cellsOf(text)).toEqual(expected);
  });

  it('numbers records as a spreadsheet shows them: a record over several lines is one row, a blank line is one', () => {
    const records = parseCsv('h1,h2\n"multi\nline",x\n\nlast,y\n');
    expect(records.map((record) => record.row)).toEqual([1, 2, 4]);
  });

  it.each([
    ['a quote never closed', 'a,b\n"open,c\nmore', 2, 'never closed'],
    ['text after a closing quote', 'a\n"done"x,b', 2, 'closing quote'],
  ])('refuses %s, naming the row', (_name, text, row, detail) => {
    let failure: unknown;
    try {
      parseCsv(text);
    } catch (caught) {
      failure = caught;
    }
    expect(failure).toBeInstanceOf(CsvSyntaxError);
    expect((failure as CsvSyntaxError).row).toBe(row);
    expect((failure as Error).message).toContain(detail);
  });
});

describe('writing CSV', () => {
  it('reads back every value exactly, however it is made', () => {
    const rows = [
      ['plain', '', 'with, comma', 'with "quotes"', 'two\nlines', 'cr\r\nlf', ' spaced '],
      ['ünïcødé ✓ 🔑', '"', '""', ',', '\n', '\r', 'end'],
    ];
    const text = writeCsv(rows);
    expect(text.endsWith('\r\n')).toBe(true);
    expect(cellsOf(text)).toEqual(rows);
  });
});

describe('formula-looking cells', () => {
  it.each([
    ['=1+1', "'=1+1"],
    ['+49 30 1234', "'+49 30 1234"],
    ['-minus', "'-minus"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tTAB', "'\tTAB"],
    ['\rCR', "'\rCR"],
    // a quote already there gets one more, so taking one away always gives the value back
    ["'=quoted", "''=quoted"],
    ["'plain", "''plain"],
    ['plain', 'plain'],
    ['', ''],
    ['a=b', 'a=b'],
  ])('%j goes out as %j and comes back', (value, written) => {
    expect(neutraliseFormulaCell(value)).toBe(written);
    expect(restoreFormulaCell(written)).toBe(value);
  });
});

import { describe, expect, it } from 'vitest';
import { PASSWORD_EXPORTS } from '../testing/passwordExports';
import { planImport, type ImportCandidate } from './importPlan';
import {
  formulaQuoting,
  isOwnCsvExport,
  unquotesByDefault,
  decodeSourceText,
  guessColumnMapping,
  readCsvEntries,
  readPasswordSource,
} from './passwordSources';
import { PasswordSourceError, type PasswordSource } from './sourceEntries';

const utf8 = new TextEncoder();

/** The source's entries as the preview reads them first: the guessed columns, quotes taken away. */
async function entriesOf(source: PasswordSource) {
  if (source.shape === 'entries') return source;
  return await readCsvEntries(source, {
    mapping: guessColumnMapping(source.header),
    unquoteFormulas: unquotesByDefault(await formulaQuoting(source), isOwnCsvExport(source)),
  });
}

async function planOf(text: string) {
  const source = await readPasswordSource(await decodeSourceText(utf8.encode(text)));
  const { entries, skipped } = await entriesOf(source);
  return { source, plan: await planImport(entries, skipped) };
}

const plainItem = ({ kind, label, username, password, notes, otp }: ImportCandidate) => ({
  kind,
  label,
  username,
  password,
  notes,
  ...(otp ? { otp } : {}),
});

describe('every format imports what its export holds', () => {
  it.each(PASSWORD_EXPORTS.map((fixture) => [fixture.name, fixture] as const))(
    '%s',
    async (_name, fixture) => {
      const { source, plan } = await planOf(fixture.text);
      expect(source.format).toBe(fixture.format);
      expect(plan.candidates.map(plainItem)).toEqual(fixture.items);
      expect(plan.skipped.map((row) => row.place)).toEqual(fixture.skipped.map(([place]) => place));
      plan.skipped.forEach((row, i) => expect(row.reason).toContain(fixture.skipped[i][1]));
    },
  );
});

describe('files that are not what they seem', () => {
  const failureOf = async (bytes: Uint8Array<ArrayBuffer>) => {
    try {
      await readPasswordSource(await decodeSourceText(bytes));
    } catch (failure) {
      return failure;
    }
    return null;
  };

  it.each([
    [
      'Latin-1 text, which would otherwise become mojibake',
      Uint8Array.from([0x61, 0x2c, 0xe9, 0x0a]),
      'not UTF-8',
    ],
    ['an empty file', new Uint8Array(), 'empty'],
    ['only a byte-order mark and blank lines', utf8.encode('\uFEFF\n\n'), 'empty'],
    [
      'a CSV whose quote never closes',
      utf8.encode('name,url,username,password\n"x,y,z,w\n'),
      'row 2',
    ],
    [
      'JSON that is not a Bitwarden export',
      utf8.encode('{"entries": []}'),
      'not a Bitwarden export',
    ],
    [
      'an encrypted Bitwarden export',
      utf8.encode('{"encrypted": true, "passwordProtected": true, "items": []}'),
      'encrypted',
    ],
    ['broken JSON', utf8.encode('{"items": [}'), 'not valid JSON'],
    [
      'XML that is not well formed',
      utf8.encode('<KeePassFile><Root></KeePassFile>'),
      'not well-formed XML',
    ],
    [
      'XML of another program',
      utf8.encode('<?xml version="1.0"?><passwords/>'),
      'not a KeePass 2 export',
    ],
    // parsed as XML, never as HTML: markup that HTML would take in its stride is refused
    ['HTML', utf8.encode('<html><body><p>hello</body></html>'), 'not well-formed XML'],
  ])('%s is refused with a clear reason', async (_name, bytes, reason) => {
    const failure = await failureOf(bytes);
    expect(failure).toBeInstanceOf(PasswordSourceError);
    expect((failure as Error).message).toContain(reason);
  });

  it('leaves out a KeePass entry whose values are encrypted, and a CSV row longer than its header', async () => {
    const xml = `<KeePassFile><Root><Group><Name>R</Name>
      <Entry><String><Key>Title</Key><Value>Sealed</Value></String>
        <String><Key>Password</Key><Value Protected="True">c2VjcmV0</Value></String></Entry>
      <Entry><String><Key>Title</Key><Value>Open</Value></String>
        <String><Key>Password</Key><Value>pw</Value></String></Entry>
    </Group></Root></KeePassFile>`;
    expect((await planOf(xml)).plan).toMatchObject({
      candidates: [{ label: 'Open', password: 'pw' }],
      skipped: [{ place: 'entry 1', reason: expect.stringContaining('encrypted') }],
    });
    const csv = 'name,url,username,password\na,https://a.example,u,p,extra\nb,,u,p\n';
    expect((await planOf(csv)).plan).toMatchObject({
      candidates: [{ label: 'b' }],
      skipped: [{ place: 'row 2', reason: expect.stringContaining('5 fields') }],
    });
  });
});

describe('a CSV of no known layout', () => {
  it.each([
    [
      ['Title', 'User Name', 'Password', 'URL', 'Notes'],
      [0, 1, 2, 4, 3],
    ],
    [
      ['account', 'e-mail', 'pwd', 'website', 'comments'],
      [0, 1, 2, 4, 3],
    ],
    [
      ['name', 'login_username', 'login_password', 'login_uri', 'extra'],
      [0, 1, 2, 4, 3],
    ],
    // a column named twice feeds one field; an unknown name feeds none
    [
      ['password', 'password', 'colour'],
      [null, null, 0, null, null],
    ],
  ])(
    'guesses its columns from their names: %j',
    (header, [label, username, password, notes, address]) => {
      expect(guessColumnMapping(header)).toEqual({ label, username, password, notes, address });
    },
  );

  it('reads through the mapping the user chose; unmapped columns go into the notes', async () => {
    const source = await readPasswordSource('A,B,C\nfirst,second,third\n');
    expect(source.shape).toBe('csv');
    if (source.shape !== 'csv') return;
    const { entries } = await readCsvEntries(source, {
      mapping: { label: 2, username: null, password: 0, notes: null, address: null },
      unquoteFormulas: false,
    });
    expect((await planImport(entries, [])).candidates.map(plainItem)).toEqual([
      {
        kind: 'credential',
        label: 'third',
        username: '',
        password: 'first',
        notes: 'Field B: second',
      },
    ]);
  });

  it('takes the single quote a spreadsheet-safe export added away only when asked', async () => {
    const source = await readPasswordSource("title,password\n'=sum,'-pw\n");
    if (source.shape !== 'csv') throw new Error('not read as CSV');
    expect(await formulaQuoting(source)).toEqual({
      quotedCells: 2,
      quotedRows: [2],
      consistent: true,
    });
    const mapping = guessColumnMapping(source.header);
    const kept = (await readCsvEntries(source, { mapping, unquoteFormulas: false })).entries[0];
    const taken = (await readCsvEntries(source, { mapping, unquoteFormulas: true })).entries[0];
    expect([kept.title, kept.password]).toEqual(["'=sum", "'-pw"]);
    expect([taken.title, taken.password]).toEqual(['=sum', '-pw']);
  });

  // the times as our own export writes them, and as KeePassXC writes them
  const OURS = '2026-12-01T10:00:00.000Z';
  const KEEPASSXC_TIME = '2026-12-01T10:00:00Z';
  const keePassXcCsv = (time: string, rows: string[][]) =>
    [
      'Group,Title,Username,Password,URL,Notes,TOTP,Icon,Last Modified,Created',
      ...rows.map((cells) => ['Root', ...cells, '', '', '', '0', time, time].join(',')),
    ].join('\n');

  it.each([
    [
      'our own export, quoted as it writes them',
      keePassXcCsv(OURS, [
        ["'=a", "''b", "'@c"],
        ['plain', 'u', 'p'],
      ]),
      3,
      [2],
      true,
    ],
    ['no quoted cell at all', keePassXcCsv(OURS, [['=a', 'u', 'p']]), 0, [], false],
    // a cell that begins with "=" shows the quotes are data
    [
      'our own layout, but a cell begins with "="',
      keePassXcCsv(OURS, [["'=a", '=b', 'p']]),
      1,
      [2],
      false,
    ],
    // KeePassXC writes values as they are, in the same columns
    [
      "KeePassXC's own export",
      keePassXcCsv(KEEPASSXC_TIME, [['t', 'u', "'+Secret1"]]),
      1,
      [2],
      false,
    ],
    ['a Chrome export', "name,url,username,password\nsite,,u,'+Secret1\n", 1, [2], false],
    ['a CSV of no known layout', "t,p\n'=a,''b\n'@c,x\n", 3, [2, 3], false],
  ])(
    'takes the quotes away by default only for our own export: %s',
    async (_name, text, quotedCells, quotedRows, byDefault) => {
      const source = await readPasswordSource(text);
      if (source.shape !== 'csv') throw new Error('not read as CSV');
      const quoting = await formulaQuoting(source);
      expect([quoting.quotedCells, quoting.quotedRows]).toEqual([quotedCells, quotedRows]);
      expect(unquotesByDefault(quoting, isOwnCsvExport(source))).toBe(byDefault);
    },
  );
});

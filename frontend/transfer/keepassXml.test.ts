import { describe, expect, it, vi } from 'vitest';
import { readKeePassXml, writeKeePassXml, type ExportEntry } from './keepassXml';
import { emptyEntry, PasswordSourceError } from './sourceEntries';

const REFUSED =
  'the file declares a document type or entities, which no KeePass 2 or KeePassXC export holds; it is not read.';

/** A database with one entry whose password is `password`, written as it stands. */
const withPassword = (password: string, prologue = '') =>
  `<?xml version="1.0" encoding="UTF-8"?>\n${prologue}\n<KeePassFile><Root><Group><Name>R</Name>` +
  `<Entry><String><Key>Title</Key><Value>T</Value></String>` +
  `<String><Key>Password</Key><Value>${password}</Value></String></Entry>` +
  `</Group></Root></KeePassFile>\n`;

const BILLION_LAUGHS = withPassword(
  '&lol9;',
  [
    '<!DOCTYPE lolz [',
    ' <!ENTITY lol "lol">',
    ' <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">',
    ...[2, 3, 4, 5, 6, 7, 8, 9].map(
      (level) => ` <!ENTITY lol${level} "${`&lol${level - 1};`.repeat(10)}">`,
    ),
    ']>',
  ].join('\n'),
);

// a quarter of a megabyte that would take gigabytes: a 100 KB entity used 50,000 times
const ONE_BIG_ENTITY = withPassword(
  '&big;'.repeat(50_000),
  `<!DOCTYPE KeePassFile [<!ENTITY big "${'x'.repeat(100_000)}">]>`,
);

async function failureOf(text: string, options?: Parameters<typeof readKeePassXml>[1]) {
  return readKeePassXml(text, options).then(
    () => null,
    (error: unknown) => error,
  );
}

describe('files that declare a document type or entities', () => {
  it.each([
    ['the billion laughs', BILLION_LAUGHS],
    ['one big entity used many times', ONE_BIG_ENTITY],
    [
      'an external entity on a file',
      withPassword('&xxe;', '<!DOCTYPE r [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>'),
    ],
    [
      'an external entity on the web',
      withPassword('&xxe;', `<!DOCTYPE r [<!ENTITY xxe SYSTEM 'http://example.com/x'>]>`),
    ],
    [
      'a parameter entity',
      withPassword('p', '<!DOCTYPE r [<!ENTITY % p SYSTEM "http://example.com/p.dtd"> %p;]>'),
    ],
    ['a document type alone', withPassword('p', '<!DOCTYPE KeePassFile>')],
    [
      'a document type after a comment',
      withPassword('p', '<!-- KeePassXC export -->\n<!DOCTYPE KeePassFile SYSTEM "x.dtd">'),
    ],
    ['a document type in lower case', withPassword('p', '<!doctype KeePassFile>')],
    ['an entity declared inside the root', withPassword('<!ENTITY e "x">p')],
    [
      'a declaration after a comment that holds a false end',
      withPassword('p', '<!-- a > b, <!ENTITY in a comment -->\n<!DOCTYPE r []>'),
    ],
  ])('%s is refused, nothing of it read', async (_name, text) => {
    const error = await failureOf(text);
    expect(error).toBeInstanceOf(PasswordSourceError);
    expect((error as Error).message).toBe(REFUSED);
  });

  it('reads a declaration that stands in a comment, a CDATA section or an instruction as it is', async () => {
    const text = withPassword(
      '<![CDATA[<!DOCTYPE x [<!ENTITY e "v">]>&e;]]>',
      '<!-- <!DOCTYPE r [<!ENTITY e "v">]> --><?note <!ENTITY f "w">?>',
    );
    const { entries } = await readKeePassXml(text);
    expect(entries.map((entry) => entry.password)).toEqual(['<!DOCTYPE x [<!ENTITY e "v">]>&e;']);
  });

  it('refuses a declaration before anything of the file is read', async () => {
    // were the file read first, its second entry would be refused as one too many
    const error = await failureOf(`${database(2)}\n<!DOCTYPE KeePassFile>`, { maxEntries: 1 });
    expect((error as Error).message).toBe(REFUSED);
  });

  it('names where an entity is used that is not declared: none is', async () => {
    const error = await failureOf(withPassword('\n&xxe;'));
    expect(error).toBeInstanceOf(PasswordSourceError);
    expect((error as Error).message).toBe(
      'the file is not well-formed XML (line 4: the entity &xxe; is not defined).',
    );
  });
});

// KeePassXC's export as it comes, with what a hand or another tool may add: a byte-order mark,
// comments, an instruction, CDATA, single quotes, CR LF line ends, a history, a recycle bin
const KEEPASSXC_FILE =
  '\uFEFF<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n' +
  `<!-- exported by KeePassXC -->
<KeePassFile>
	<Meta>
		<Generator>KeePassXC</Generator>
		<RecycleBinEnabled>True</RecycleBinEnabled>
		<RecycleBinUUID>YmluYmluYmluYmluYmluYg==</RecycleBinUUID>
	</Meta>
	<Root>
		<Group>
			<UUID>cm9vdHJvb3Ryb290cm9vdA==</UUID>
			<Name>Passwords</Name>
			<?editor folded="yes"?>
			<Entry>
				<UUID>ZW50cnkxZW50cnkxZW50cg==</UUID>
				<String><Key>Title</Key><Value>Mail &amp; "more"</Value></String>
				<String><Key>UserName</Key><Value>ada<!-- the old one was bob -->@example.org</Value></String>
				<String><Key>Password</Key><Value ProtectInMemory='True'><![CDATA[<p&ss>]]>&#x1F511;</Value></String>
				<String><Key>URL</Key><Value>https://mail.example.org/?a=1&amp;b=2</Value></String>
				<String><Key>Notes</Key><Value>first\nsecond&#13;&#10;third</Value></String>
				<String><Key>otp</Key><Value>otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP</Value></String>
				<String><Key>PIN</Key><Value>0000</Value></String>
				<History>
					<Entry>
						<String><Key>Title</Key><Value>Mail (old)</Value></String>
					</Entry>
				</History>
			</Entry>
			<Group>
				<UUID>d29ya3dvcmt3b3Jrd29yaw==</UUID>
				<Name>Work</Name>
				<Group>
					<UUID>c2VydmVyc2VydmVyc2VydmVy</UUID>
					<Name>Servers &amp; VMs</Name>
					<Entry>
						<String><Key>Title</Key><Value>Build box</Value></String>
						<String><Key>Password</Key><Value/></String>
						<String><Key>Notes</Key><Value>ssh only</Value></String>
					</Entry>
				</Group>
				<Entry>
					<String><Key>Title</Key><Value>Sealed</Value></String>
					<String><Key>Password</Key><Value Protected='True'>c2VhbGVk</Value></String>
				</Entry>
			</Group>
			<Group>
				<UUID>YmluYmluYmluYmluYmluYg==</UUID>
				<Name>Recycle Bin</Name>
				<Entry>
					<String><Key>Title</Key><Value>Deleted</Value></String>
				</Entry>
			</Group>
		</Group>
	</Root>
</KeePassFile>
<!-- end -->
`.replaceAll('\n', '\r\n');

describe('reading a KeePass 2 export', () => {
  it('reads groups as folders, skips what it cannot import, and keeps every value exactly', async () => {
    const source = await readKeePassXml(KEEPASSXC_FILE);
    expect(source).toEqual({
      shape: 'entries',
      format: 'KeePass 2 XML',
      entries: [
        {
          ...emptyEntry('entry 1'),
          title: 'Mail & "more"',
          username: 'ada@example.org',
          password: '<p&ss>\u{1F511}',
          addresses: ['https://mail.example.org/?a=1&b=2'],
          // a written CR LF is read as a line feed; a CR given by reference is kept
          notes: 'first\nsecond\r\nthird',
          totp: 'otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP',
          fields: [['PIN', '0000']],
        },
        // a subgroup's entries come after its parent's, whatever the order in the file
        {
          ...emptyEntry('entry 3'),
          title: 'Build box',
          notes: 'ssh only',
          folder: 'Work/Servers & VMs',
        },
      ],
      skipped: [
        { place: 'entry 2', reason: expect.stringContaining('"Password" is encrypted') },
        { place: 'entry 4', reason: 'it is in the recycle bin' },
      ],
    });
  });

  it('gives back every value the export writes, exactly', async () => {
    const awkward = [
      'a\rb',
      'c\r\nd',
      'e\nf\tg',
      ' spaced ',
      `"double" 'single'`,
      '<tag attr="x"/> & &amp; ]]> ]]&gt;',
      'ünï ŧøķēñ 漢字 🔑 \u{10FFFF}',
      '',
    ];
    const written: ExportEntry[] = awkward.map((value, i) => ({
      title: `${i}: ${value}`,
      username: value,
      password: value,
      notes: value,
      created: '2024-05-01T10:00:00.000Z',
    }));
    const xml = writeKeePassXml('Vault & "Co" <1>', written, () => 'AAAAAAAAAAAAAAAAAAAAAA==');
    const { entries, skipped } = await readKeePassXml(xml);
    expect(skipped).toEqual([]);
    expect(
      entries.map(({ title, username, password, notes }) => [title, username, password, notes]),
    ).toEqual(
      written.map(({ title, username, password, notes }) => [title, username, password, notes]),
    );
    // the one group is the database itself, no folder
    expect(entries.every((entry) => entry.folder === '')).toBe(true);
  });

  it('reads KeePass 2’s own one-time-code fields as an address; KeePassXC’s otp wins where both are', async () => {
    const timeOtp =
      '<String><Key>TimeOtp-Secret-Base32</Key><Value>GEZDGNBVGY3TQOJQ</Value></String>' +
      '<String><Key>TimeOtp-Period</Key><Value>60</Value></String>' +
      '<String><Key>PIN</Key><Value>1</Value></String>';
    const otp =
      '<String><Key>otp</Key><Value>otpauth://totp/A?secret=JBSWY3DPEHPK3PXP</Value></String>';
    const { entries } = await readKeePassXml(
      `<KeePassFile><Root><Group><Name>R</Name><Entry>${timeOtp}</Entry><Entry>${otp}${timeOtp}</Entry></Group></Root></KeePassFile>`,
    );
    expect(entries.map(({ totp, fields }) => ({ totp, fields }))).toEqual([
      {
        totp: 'otpauth://totp/?secret=GEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=6&period=60',
        fields: [['PIN', '1']],
      },
      {
        totp: 'otpauth://totp/A?secret=JBSWY3DPEHPK3PXP',
        fields: [
          ['TimeOtp-Secret-Base32', 'GEZDGNBVGY3TQOJQ'],
          ['TimeOtp-Period', '60'],
          ['PIN', '1'],
        ],
      },
    ]);
  });

  it('says so for XML that is not a KeePass 2 export', async () => {
    for (const text of ['<passwords/>', '<KeePassFile><Meta/></KeePassFile>']) {
      const error = await failureOf(text);
      expect(error).toBeInstanceOf(PasswordSourceError);
      expect((error as Error).message).toContain('not a KeePass 2 export');
    }
  });
});

/** A database of `count` entries, each with an old version of itself in its history. */
function database(count: number, tail = '</Group></Root></KeePassFile>'): string {
  const entry = (i: number) =>
    `<Entry><String><Key>Title</Key><Value>Entry ${i}</Value></String>` +
    `<String><Key>Password</Key><Value>pw ${i}</Value></String>` +
    `<History><Entry><String><Key>Title</Key><Value>Entry ${i} (old)</Value></String></Entry></History>` +
    '</Entry>\n';
  const entries = Array.from({ length: count }, (_, i) => entry(i + 1)).join('');
  return `<KeePassFile><Root><Group><Name>R</Name>\n${entries}${tail}`;
}

describe('a file of more entries than the import takes', () => {
  it('is refused at the one too many, before the rest is read', async () => {
    // what follows the third entry is not even XML: the reading stopped before it
    const error = await failureOf(database(3, '<broken'), { maxEntries: 2 });
    expect(error).toBeInstanceOf(PasswordSourceError);
    expect((error as Error).message).toBe(
      'the file holds more than 2 entries, the most one import takes. Export fewer entries at a time.',
    );
  });

  it('is read up to the limit itself; old versions in a history are no entries', async () => {
    const { entries } = await readKeePassXml(database(3), { maxEntries: 3 });
    expect(entries.map((entry) => entry.title)).toEqual(['Entry 1', 'Entry 2', 'Entry 3']);
  });

  it('names the limit as the import gives it', async () => {
    const error = await failureOf(database(1_001), { maxEntries: 1_000 });
    expect((error as Error).message).toBe(
      'the file holds more than 1,000 entries, the most one import takes. Export fewer entries at a time.',
    );
  });
});

describe('reading in slices', () => {
  it('gives the page its turn again and again on a large file, and every entry arrives', async () => {
    const pause = vi.fn(() => Promise.resolve());
    const progress = vi.fn<(fraction: number) => void>();
    // every look at the clock finds the slice spent
    const source = await readKeePassXml(database(2_000), {
      slice: () => () => true,
      pause,
      progress,
    });
    expect(pause.mock.calls.length).toBeGreaterThan(10);
    expect(source.entries.map((entry) => entry.title)).toEqual(
      Array.from({ length: 2_000 }, (_, i) => `Entry ${i + 1}`),
    );
    const fractions = progress.mock.calls.map(([fraction]) => fraction);
    expect(fractions.length).toBeGreaterThan(10);
    expect(fractions).toEqual([...fractions].sort((a, b) => a - b));
    expect(fractions.every((fraction) => fraction > 0 && fraction < 1)).toBe(true);
  });
});

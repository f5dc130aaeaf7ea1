// Small exports made by hand after what other password managers and browsers write, each with
// the items an import of it must make and the rows it must leave out. Quotes, commas, line breaks,
// non-ASCII text and empty fields are spread over them, in each program's own dialect.

export interface ExpectedItem {
  kind: 'credential' | 'note';
  label: string;
  username: string;
  password: string;
  /** a credential's notes, or a note's whole text */
  notes: string;
  /** a credential's one-time-code address, as the vault keeps it */
  otp?: string;
}

export interface PasswordExportFixture {
  name: string;
  fileName: string;
  text: string;
  format: string;
  items: ExpectedItem[];
  /** the places left out, each with a word of its reason */
  skipped: [place: string, reasonContains: string][];
}

const credential = (
  label: string,
  username: string,
  password: string,
  notes = '',
  otp = '',
): ExpectedItem => ({
  kind: 'credential',
  label,
  username,
  password,
  notes,
  ...(otp ? { otp } : {}),
});
const note = (label: string, notes: string): ExpectedItem => ({
  kind: 'note',
  label,
  username: '',
  password: '',
  notes,
});

// KeePassXC 2.7: every field quoted, quotes doubled, LF line ends, the root group first in the path
const KEEPASSXC_CSV = [
  '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"',
  '"Passwords","Mail, ""Work"" ✓","ünï ""quoted"", user","sec""ret,1","https://example.org/login?a=1,b=2","line one',
  'line ""two"", with comma',
  'last","","0","2026-12-17T01:48:13Z","2026-12-17T01:48:13Z"',
  '"Passwords/Banking","Bank","ada","=1+1","","","otpauth://totp/Bank:ada?secret=JBSWY3DPEHPK3PXP","0","2026-12-17T01:48:13Z","2026-12-17T01:48:13Z"',
  '"Passwords","Empty","","","","","","0","2026-12-17T01:48:14Z","2026-12-17T01:48:14Z"',
  '"Passwords","Recovery codes","","","","1111 2222',
  '3333","","0","2026-12-17T01:48:14Z","2026-12-17T01:48:14Z"',
  '',
].join('\n');

// Bitwarden: quotes only where needed, CRLF between records, a note's own line breaks as stored
const BITWARDEN_CSV =
  'folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\r\n' +
  'Social,1,login,Forum,,"Security question: first pet\nPIN: 1234",0,https://forum.example.com,ada@example.org,p@ss w0rd,\r\n' +
  ',,note,Wi-Fi,"SSID: home\nKey: abc",,0,,,,\r\n' +
  ',,login,,,,0,https://shop.example.net/cart,shopper,s3cret,steam://GEZDGNBVGY3TQOJQ\r\n';

const BITWARDEN_JSON = JSON.stringify(
  {
    encrypted: false,
    folders: [{ id: 'f1', name: 'Work' }],
    items: [
      {
        id: '1',
        folderId: 'f1',
        type: 1,
        reprompt: 0,
        name: 'VPN',
        notes: 'Ask IT',
        favorite: false,
        fields: [
          { name: 'Server', value: 'vpn.example.com', type: 0 },
          { name: 'Enabled', value: 'true', type: 2 },
        ],
        login: {
          uris: [
            { match: null, uri: 'https://vpn.example.com' },
            { match: null, uri: 'https://backup.example.com' },
          ],
          username: 'ada',
          password: 'pä55 wörd',
          totp: 'JBSWY3DPEHPK3PXP',
        },
        collectionIds: null,
      },
      {
        id: '2',
        folderId: null,
        type: 2,
        name: 'Passport',
        notes: 'No. X1234567',
        secureNote: { type: 0 },
      },
      { id: '3', folderId: null, type: 3, name: 'Visa', card: { number: '4111111111111111' } },
      {
        id: '4',
        folderId: null,
        type: 1,
        name: 'Old site',
        login: { username: 'ada', password: null },
      },
    ],
  },
  null,
  2,
);

// Chrome: a byte-order mark, CRLF, quotes only where needed, no line break after the last row
const CHROME_CSV =
  '\uFEFFname,url,username,password,note\r\n' +
  'accounts.example.com,https://accounts.example.com/signin,ada,"pa,ss",\r\n' +
  ',https://mail.example.org/,bob,hunter2,"remember ""this"""';

// Chrome before it had notes
const CHROME_CSV_WITHOUT_NOTES =
  'name,url,username,password\nexample.com,https://example.com/,u,p\n';

const FIREFOX_CSV = [
  '"url","username","password","httpRealm","formActionOrigin","guid","timeCreated","timeLastUsed","timePasswordChanged"',
  '"https://www.example.com","ada","fire fox","","https://www.example.com","{7a1c}","1700000000000","1700000000000","1700000000000"',
  '"https://www.example.com","ada","fire fox","","https://www.example.com","{8b2d}","1700000000001","1700000000001","1700000000001"',
  '"https://intranet.example.com:8443","","only-password","","","{9c3e}","1700000000002","1700000000002","1700000000002"',
  '',
].join('\r\n');

// KeePassXC's XML export, cut down: a recycle bin, an entry's history, a custom field, a
// one-time password whose secret cannot make codes (it stays in the notes), a nested group
const KEEPASS_XML = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile>
	<Meta>
		<Generator>KeePassXC</Generator>
		<DatabaseName>Mine</DatabaseName>
		<RecycleBinEnabled>True</RecycleBinEnabled>
		<RecycleBinUUID>cmVjeWNsZWJpbnV1aWQxMg==</RecycleBinUUID>
	</Meta>
	<Root>
		<Group>
			<UUID>cm9vdGdyb3VwdXVpZDEyMw==</UUID>
			<Name>Mine</Name>
			<Entry>
				<UUID>ZW50cnkwMDAwMDAwMDAwMQ==</UUID>
				<String><Key>Notes</Key><Value>two
lines &amp; &lt;tags&gt;</Value></String>
				<String><Key>Password</Key><Value ProtectInMemory="True">  spaced  "pw" </Value></String>
				<String><Key>Title</Key><Value>Router</Value></String>
				<String><Key>URL</Key><Value>http://192.168.1.1</Value></String>
				<String><Key>UserName</Key><Value>admin</Value></String>
				<String><Key>Serial</Key><Value>SN-42</Value></String>
				<String><Key>otp</Key><Value>otpauth://totp/Router?secret=ABC</Value></String>
				<History>
					<Entry>
						<UUID>ZW50cnkwMDAwMDAwMDAwMQ==</UUID>
						<String><Key>Title</Key><Value>Router (old)</Value></String>
						<String><Key>Password</Key><Value>old</Value></String>
					</Entry>
				</History>
			</Entry>
			<Group>
				<UUID>c3ViZ3JvdXB1dWlkMTIzNA==</UUID>
				<Name>Work</Name>
				<Group>
					<UUID>c3ViZ3JvdXB1dWlkMTIzNQ==</UUID>
					<Name>Servers</Name>
					<Entry>
						<UUID>ZW50cnkwMDAwMDAwMDAwMg==</UUID>
						<String><Key>Title</Key><Value>Build box</Value></String>
						<String><Key>UserName</Key><Value>ci</Value></String>
						<String><Key>Password</Key><Value>ŧøķēñ</Value></String>
						<String><Key>URL</Key><Value/></String>
						<String><Key>Notes</Key><Value/></String>
					</Entry>
				</Group>
			</Group>
			<Group>
				<UUID>cmVjeWNsZWJpbnV1aWQxMg==</UUID>
				<Name>Recycle Bin</Name>
				<Entry>
					<UUID>ZW50cnkwMDAwMDAwMDAwMw==</UUID>
					<String><Key>Title</Key><Value>Deleted</Value></String>
					<String><Key>Password</Key><Value>gone</Value></String>
				</Entry>
			</Group>
		</Group>
	</Root>
</KeePassFile>
`;

// a list kept in a spreadsheet: the columns are named, but after no program
const SPREADSHEET_CSV = [
  'Site,Login,Secret,Comment,Category',
  'Library,reader7,"book, worm",,Hobby',
  'Gym,,"",,Sport',
  '',
].join('\n');

export const PASSWORD_EXPORTS: PasswordExportFixture[] = [
  {
    name: 'KeePassXC 2.7 CSV',
    fileName: 'keepassxc.csv',
    text: KEEPASSXC_CSV,
    format: 'KeePassXC CSV',
    items: [
      credential(
        'Mail, "Work" ✓',
        'ünï "quoted", user',
        'sec"ret,1',
        'line one\nline "two", with comma\nlast\nAddress: https://example.org/login?a=1,b=2',
      ),
      credential(
        'Bank',
        'ada',
        '=1+1',
        'Folder: Banking',
        'otpauth://totp/Bank:ada?secret=JBSWY3DPEHPK3PXP&issuer=Bank&algorithm=SHA1&digits=6&period=30',
      ),
      note('Recovery codes', '1111 2222\n3333'),
    ],
    skipped: [['row 4', 'no password and no notes']],
  },
  {
    name: 'Bitwarden CSV',
    fileName: 'bitwarden_export.csv',
    text: BITWARDEN_CSV,
    format: 'Bitwarden CSV',
    items: [
      credential(
        'Forum',
        'ada@example.org',
        'p@ss w0rd',
        'Address: https://forum.example.com\nFolder: Social\nField Security question: first pet\nField PIN: 1234',
      ),
      note('Wi-Fi', 'SSID: home\nKey: abc'),
      credential(
        'shop.example.net',
        'shopper',
        's3cret',
        'Address: https://shop.example.net/cart',
        'otpauth://totp/?secret=GEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=5&period=30&encoder=steam',
      ),
    ],
    skipped: [],
  },
  {
    name: 'Bitwarden unencrypted JSON',
    fileName: 'bitwarden_export.json',
    text: BITWARDEN_JSON,
    format: 'Bitwarden JSON',
    items: [
      credential(
        'VPN',
        'ada',
        'pä55 wörd',
        'Ask IT\nAddress: https://vpn.example.com\nAddress: https://backup.example.com\nFolder: Work\nField Server: vpn.example.com\nField Enabled: true',
        'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30',
      ),
      note('Passport', 'No. X1234567'),
    ],
    skipped: [
      ['entry 3', 'card'],
      ['entry 4', 'no password and no notes'],
    ],
  },
  {
    name: 'Chrome CSV',
    fileName: 'Chrome Passwords.csv',
    text: CHROME_CSV,
    format: 'Chrome CSV',
    items: [
      credential(
        'accounts.example.com',
        'ada',
        'pa,ss',
        'Address: https://accounts.example.com/signin',
      ),
      credential(
        'mail.example.org',
        'bob',
        'hunter2',
        'remember "this"\nAddress: https://mail.example.org/',
      ),
    ],
    skipped: [],
  },
  {
    name: 'Chrome CSV of a version without notes',
    fileName: 'Chrome Passwords.csv',
    text: CHROME_CSV_WITHOUT_NOTES,
    format: 'Chrome CSV',
    items: [credential('example.com', 'u', 'p', 'Address: https://example.com/')],
    skipped: [],
  },
  {
    name: 'Firefox CSV',
    fileName: 'logins.csv',
    text: FIREFOX_CSV,
    format: 'Firefox CSV',
    items: [
      credential('www.example.com', 'ada', 'fire fox', 'Address: https://www.example.com'),
      credential(
        'intranet.example.com',
        '',
        'only-password',
        'Address: https://intranet.example.com:8443',
      ),
    ],
    skipped: [['row 3', 'repeats row 2']],
  },
  {
    name: 'KeePass 2 XML from KeePassXC',
    fileName: 'Mine.xml',
    text: KEEPASS_XML,
    format: 'KeePass 2 XML',
    items: [
      credential(
        'Router',
        'admin',
        '  spaced  "pw" ',
        'two\nlines & <tags>\nAddress: http://192.168.1.1\nTOTP: otpauth://totp/Router?secret=ABC\nField Serial: SN-42',
      ),
      credential('Build box', 'ci', 'ŧøķēñ', 'Folder: Work/Servers'),
    ],
    skipped: [['entry 3', 'recycle bin']],
  },
  {
    name: 'a CSV of no known layout, its columns guessed',
    fileName: 'passwords.csv',
    text: SPREADSHEET_CSV,
    format: 'CSV',
    items: [credential('Library', 'reader7', 'book, worm', 'Field Category: Hobby')],
    skipped: [['row 3', 'no password and no notes']],
  },
];

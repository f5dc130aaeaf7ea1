import { describe, expect, it } from 'vitest';
import { readCredentialPlaintext } from '../shell/credentialPlaintext';
import {
  candidateContent,
  DEFAULT_LOGIN_LABEL,
  DEFAULT_NOTE_LABEL,
  hostOf,
  planImport,
  toCandidate,
} from './importPlan';
import { emptyEntry, type SourceEntry } from './sourceEntries';

type EntryFields = Omit<Partial<SourceEntry>, 'addresses'> & { addresses?: readonly string[] };
const entry = ({ addresses = [], ...fields }: EntryFields): SourceEntry => ({
  ...emptyEntry('row 2'),
  ...fields,
  addresses: [...addresses],
});

describe('what an entry becomes', () => {
  it.each([
    ['its title, trimmed', { title: '  Mail  ', username: 'ada', password: 'p' }, 'Mail'],
    [
      'the host of its address',
      { addresses: ['https://login.example.com/a?b'], username: 'ada', password: 'p' },
      'login.example.com',
    ],
    [
      'the host of an address written without a scheme',
      { addresses: ['example.org/login'], password: 'p' },
      'example.org',
    ],
    [
      'its user name when the address has no host',
      { addresses: ['not an address'], username: 'ada', password: 'p' },
      'ada',
    ],
    ['"Imported login" when it has nothing else', { password: 'p' }, DEFAULT_LOGIN_LABEL],
    [
      '"Imported note" for a note without a title',
      { kind: 'note', notes: 'text' },
      DEFAULT_NOTE_LABEL,
    ],
  ] as const)('a label: %s', (_name, fields, label) => {
    expect(toCandidate(entry(fields))).toMatchObject({ label });
  });

  it.each([
    ['a login with a password', { username: 'u', password: 'p' }, 'credential'],
    ['a login with only a user name and notes', { username: 'u', notes: 'n' }, 'credential'],
    ['an entry of nothing but a title and text', { title: 'Codes', notes: '1 2 3' }, 'note'],
    ['a secure note', { kind: 'note', notes: 'n', password: '' }, 'note'],
  ] as const)('%s is a %s', (_name, fields, kind) => {
    expect(toCandidate(entry(fields))).toMatchObject({ kind });
  });

  it.each([
    [
      'no password and no notes',
      { title: 'Site', username: 'u', addresses: ['https://a.example'] },
      'no password and no notes',
    ],
    ['notes of white space only', { title: 'Site', notes: ' \n ' }, 'no password and no notes'],
    ['a card', { kind: 'other', title: 'Visa', notes: 'n' }, 'card'],
  ] as const)('left out: %s', (_name, fields, reason) => {
    expect(toCandidate(entry(fields))).toEqual({
      place: 'row 2',
      reason: expect.stringContaining(reason),
    });
  });

  it('seals a credential as its three members only, the password exactly as given', () => {
    const candidate = toCandidate(
      entry({
        title: 'T',
        username: ' ada ',
        password: ' p w ',
        totp: 'X',
        folder: 'F',
        fields: [['k', 'v']],
      }),
    );
    if (!('kind' in candidate)) throw new Error('left out');
    const { category, mimeType, content } = candidateContent(candidate);
    expect([category, mimeType]).toEqual(['Credential', 'application/json']);
    expect(Object.keys(JSON.parse(content))).toEqual(['username', 'password', 'notes']);
    expect(readCredentialPlaintext(content)).toEqual({
      username: 'ada',
      password: ' p w ',
      notes: 'TOTP: X\nFolder: F\nField k: v',
    });
  });

  it.each([
    {
      case: 'an otpauth address, in the one form kept',
      totp: 'otpauth://totp/Bank:ada?secret=jbswy3dpehpk3pxp&digits=8',
      otp: 'otpauth://totp/Bank:ada?secret=JBSWY3DPEHPK3PXP&issuer=Bank&algorithm=SHA1&digits=8&period=30',
      notes: 'Folder: F',
    },
    {
      case: 'a bare secret (Bitwarden)',
      totp: 'JBSW Y3DP EHPK 3PXP',
      otp: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30',
      notes: 'Folder: F',
    },
    {
      case: 'a Steam secret (Bitwarden)',
      totp: 'steam://JBSWY3DPEHPK3PXP',
      otp: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=5&period=30&encoder=steam',
      notes: 'Folder: F',
    },
    {
      case: 'settings that make no codes, kept in the notes as they stand',
      totp: 'otpauth://totp/Bank?secret=JBSWY3DPEHPK3PXP&digits=9',
      otp: undefined,
      notes: 'TOTP: otpauth://totp/Bank?secret=JBSWY3DPEHPK3PXP&digits=9\nFolder: F',
    },
  ])('seals one-time codes from $case', ({ totp, otp, notes }) => {
    const candidate = toCandidate(
      entry({ title: 'T', username: 'ada', password: 'p', totp, folder: 'F' }),
    );
    if (!('kind' in candidate)) throw new Error('left out');
    expect(readCredentialPlaintext(candidateContent(candidate).content)).toStrictEqual({
      username: 'ada',
      password: 'p',
      notes,
      ...(otp ? { otp } : {}),
    });
  });

  it('keeps a note’s one-time-code settings in its text', () => {
    const candidate = toCandidate(
      entry({ kind: 'note', title: 'N', notes: 'n', totp: 'JBSWY3DPEHPK3PXP' }),
    );
    if (!('kind' in candidate)) throw new Error('left out');
    expect(candidateContent(candidate).content).toBe('n\nTOTP: JBSWY3DPEHPK3PXP');
  });

  it('a note keeps its text as written, and is stored as one', () => {
    const candidate = toCandidate(entry({ title: 'N', notes: '  indented\nlast line\n' }));
    if (!('kind' in candidate)) throw new Error('left out');
    expect(candidateContent(candidate)).toEqual({
      category: 'Text',
      mimeType: 'text/plain',
      content: '  indented\nlast line\n',
    });
  });
});

describe('duplicates', () => {
  const login = (place: string, title: string, username: string, password: string) =>
    ({ ...emptyEntry(place), title, username, password }) satisfies SourceEntry;

  it('leaves out a repeat of an earlier entry, and one the vault holds, keeping near misses', async () => {
    const { candidates, skipped } = await planImport(
      [
        login('row 2', 'Mail', 'ada', 'pw'),
        login('row 3', 'Mail', 'ada', 'pw'),
        login('row 4', 'Mail', 'ada', 'pw2'),
        login('row 5', 'Mail', 'Ada', 'pw'),
        login('row 6', 'Bank', 'ada', 'pw'),
      ],
      [{ place: 'row 1', reason: 'earlier' }],
      new Set([JSON.stringify(['credential', 'Bank', 'ada', 'pw'])]),
    );
    expect(candidates.map((c) => c.place)).toEqual(['row 2', 'row 4', 'row 5']);
    expect(skipped).toEqual([
      { place: 'row 1', reason: 'earlier' },
      { place: 'row 3', reason: 'it repeats row 2 (same label, user name and password)' },
      { place: 'row 6', reason: 'it is already in the vault (same label, user name and password)' },
    ]);
  });
});

describe('hostOf', () => {
  it.each([
    ['https://a.example.com:8443/x', 'a.example.com'],
    ['a.example.com', 'a.example.com'],
    ['', ''],
    ['  ', ''],
    ['http://[::1]/', '[::1]'],
  ])('%j → %j', (address, host) => expect(hostOf(address)).toBe(host));
});

import { describe, expect, it } from 'vitest';
import { encodeBase32 } from './base32';
import { codeAt } from './oneTimeCodes';
import { OtpSettingsError, readAlgorithm, readOtpSettings, writeOtpUri } from './otpSettings';

/** `Hello!` and 0xDEADBEEF, the secret JBSWY3DPEHPK3PXP of many authenticator examples */
const HELLO = Uint8Array.from([0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x21, 0xde, 0xad, 0xbe, 0xef]);

describe('readOtpSettings', () => {
  it.each([
    {
      case: 'a bare secret takes the defaults',
      text: 'JBSWY3DPEHPK3PXP',
      read: {
        encoder: 'standard',
        algorithm: 'SHA1',
        digits: 6,
        period: 30,
        issuer: '',
        account: '',
      },
    },
    {
      case: 'a bare secret in lower-case groups',
      text: '  jbsw y3dp ehpk 3pxp ',
      read: { encoder: 'standard', algorithm: 'SHA1', digits: 6, period: 30 },
    },
    {
      case: 'an address with every member',
      text: 'otpauth://totp/ACME%20Co:john.doe@email.com?secret=JBSWY3DPEHPK3PXP&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60',
      read: {
        encoder: 'standard',
        algorithm: 'SHA256',
        digits: 8,
        period: 60,
        issuer: 'ACME Co',
        account: 'john.doe@email.com',
      },
    },
    {
      case: 'the issuer from the label when the query has none, the account trimmed',
      text: 'otpauth://totp/Example:%20alice%40google.com?secret=JBSWY3DPEHPK3PXP',
      read: { issuer: 'Example', account: 'alice@google.com', digits: 6, period: 30 },
    },
    {
      case: 'an escaped colon in the label, the query’s issuer preferred',
      text: 'otpauth://totp/Big%3ABank%3Aana?secret=JBSWY3DPEHPK3PXP&issuer=BigBank',
      read: { issuer: 'BigBank', account: 'Bank:ana' },
    },
    {
      case: 'a label alone, members in any case and order, algorithm as sha512',
      text: 'OTPAUTH://TOTP/ana?Period=45&Algorithm=sha512&Digits=7&Secret=jbswy3dpehpk3pxp',
      read: { issuer: '', account: 'ana', algorithm: 'SHA512', digits: 7, period: 45 },
    },
    {
      case: 'no label at all',
      text: 'otpauth://totp?secret=JBSWY3DPEHPK3PXP',
      read: { issuer: '', account: '' },
    },
    {
      case: 'Steam through the encoder, its digits whatever the address says',
      text: 'otpauth://totp/Steam:gamer?secret=JBSWY3DPEHPK3PXP&issuer=Steam&digits=8&encoder=steam',
      read: { encoder: 'steam', digits: 5, algorithm: 'SHA1', period: 30, issuer: 'Steam' },
    },
    {
      case: 'a steam:// secret',
      text: 'steam://JBSWY3DPEHPK3PXP',
      read: { encoder: 'steam', digits: 5, algorithm: 'SHA1', period: 30 },
    },
  ])('$case', ({ text, read }) => {
    const settings = readOtpSettings(text);
    expect(settings).toMatchObject(read);
    expect(settings.secret).toEqual(HELLO);
  });

  it.each([
    { case: 'nothing', text: '  ', reason: 'Enter an otpauth:// address or a Base32 secret.' },
    {
      case: 'no secret',
      text: 'otpauth://totp/ACME:ana?issuer=ACME',
      reason: 'The address has no secret.',
    },
    {
      case: 'an empty secret',
      text: 'otpauth://totp/ACME:ana?secret=&issuer=ACME',
      reason: 'The address has no secret.',
    },
    {
      case: 'bad Base32 in an address',
      text: 'otpauth://totp/ana?secret=JBSWY3DP0HPK3PXP',
      reason: '“0”, which is not a Base32 letter',
    },
    { case: 'a bare secret with a 1', text: 'JBSWY3DP1HPK3PXP', reason: '“1”' },
    { case: 'a secret of impossible length', text: 'JBSWY3DPE', reason: 'has 9 letters' },
    {
      case: 'an unknown algorithm',
      text: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&algorithm=MD5',
      reason: 'The algorithm “MD5” is unknown',
    },
    {
      case: 'digits 9',
      text: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&digits=9',
      reason: 'The number of digits “9” is not a whole number from 6 to 8.',
    },
    {
      case: 'digits 5 without Steam',
      text: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&digits=5',
      reason: 'digits “5”',
    },
    {
      case: 'period 0',
      text: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&period=0',
      reason: 'The period in seconds “0” is not a whole number from 1 to 86400.',
    },
    {
      case: 'a period that is no number',
      text: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&period=30s',
      reason: 'period in seconds “30s”',
    },
    {
      case: 'a counter-based address',
      text: 'otpauth://hotp/ana?secret=JBSWY3DPEHPK3PXP&counter=1',
      reason: 'Counter-based (HOTP) codes are not supported',
    },
    {
      case: 'another type',
      text: 'otpauth://motp/ana?secret=JBSWY3DPEHPK3PXP',
      reason: 'type “motp”',
    },
    {
      case: 'a broken escape in the label',
      text: 'otpauth://totp/ana%E0%A4?secret=JBSWY3DPEHPK3PXP',
      reason: 'The account name holds a broken percent escape.',
    },
    {
      case: 'a web address',
      text: 'https://example.com/?secret=JBSWY3DPEHPK3PXP',
      reason: 'Only otpauth:// and steam:// addresses hold one-time codes.',
    },
    { case: 'an empty Steam secret', text: 'steam://', reason: 'The secret is empty.' },
  ])('refuses $case with the reason', ({ text, reason }) => {
    expect(() => readOtpSettings(text)).toThrow(OtpSettingsError);
    expect(() => readOtpSettings(text)).toThrow(reason);
  });
});

describe('readAlgorithm', () => {
  it.each([
    ['SHA1', 'SHA1'],
    ['sha-256', 'SHA256'],
    ['HMAC-SHA-512', 'SHA512'],
    [' HMAC-SHA-1 ', 'SHA1'],
  ] as const)('reads %j as %s', (text, algorithm) => {
    expect(readAlgorithm(text)).toBe(algorithm);
  });
});

describe('writeOtpUri', () => {
  it.each([
    {
      case: 'every member written, defaults too',
      text: 'JBSWY3DPEHPK3PXP',
      uri: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30',
    },
    {
      case: 'issuer and account escaped in the label and the query',
      text: 'otpauth://totp/A%26B%20Co:ana%3Ab?secret=jbsw y3dp ehpk 3pxp&digits=8&algorithm=sha256',
      uri: 'otpauth://totp/A%26B%20Co:ana%3Ab?secret=JBSWY3DPEHPK3PXP&issuer=A%26B%20Co&algorithm=SHA256&digits=8&period=30',
    },
    {
      case: 'Steam’s encoder kept',
      text: 'steam://JBSWY3DPEHPK3PXP',
      uri: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=5&period=30&encoder=steam',
    },
  ])('$case', ({ text, uri }) => {
    expect(writeOtpUri(readOtpSettings(text))).toBe(uri);
  });

  it.each([
    'otpauth://totp/Bank:ana?secret=GEZDGNBVGY3TQOJQ&issuer=Bank&algorithm=SHA512&digits=7&period=45',
    'otpauth://totp/Steam:gamer?secret=GEZDGNBVGY3TQOJQ&encoder=steam',
    'otpauth://totp/%E6%97%A5%E6%9C%AC:z%C3%B6e?secret=GEZDGNBVGY3TQOJQ',
  ])('reads back as the same settings, making the same codes: %s', async (text) => {
    const settings = readOtpSettings(text);
    const again = readOtpSettings(writeOtpUri(settings));
    expect(again).toEqual(settings);
    expect(await codeAt(again, 1_234_567_890_000)).toBe(await codeAt(settings, 1_234_567_890_000));
  });

  it('keeps the secret’s bytes, whatever they are', () => {
    const secret = Uint8Array.from({ length: 64 }, (_, i) => (i * 37) & 0xff);
    const settings = readOtpSettings(encodeBase32(secret));
    expect(readOtpSettings(writeOtpUri(settings)).secret).toEqual(secret);
  });
});

import { describe, expect, it } from 'vitest';
import {
  codeAt,
  counterCode,
  groupCode,
  type OtpAlgorithm,
  type OtpSettings,
  periodAt,
} from './oneTimeCodes';

const ascii = (text: string) => new TextEncoder().encode(text);

// RFC 6238, appendix B: each algorithm has its own seed, the ASCII digits repeated to the
// hash's length
const SEEDS: Record<OtpAlgorithm, Uint8Array<ArrayBuffer>> = {
  SHA1: ascii('12345678901234567890'),
  SHA256: ascii('12345678901234567890123456789012'),
  SHA512: ascii('1234567890123456789012345678901234567890123456789012345678901234'),
};

const totp = (algorithm: OtpAlgorithm, digits = 8, period = 30): OtpSettings => ({
  encoder: 'standard',
  secret: SEEDS[algorithm],
  algorithm,
  digits,
  period,
  issuer: '',
  account: '',
});

describe('counterCode', () => {
  // RFC 4226, appendix D
  it.each([
    [0, '755224'],
    [1, '287082'],
    [2, '359152'],
    [3, '969429'],
    [4, '338314'],
    [5, '254676'],
    [6, '287922'],
    [7, '162583'],
    [8, '399871'],
    [9, '520489'],
  ])('gives RFC 4226’s HOTP code at counter %i: %s', async (counter, code) => {
    expect(await counterCode(totp('SHA1', 6), counter)).toBe(code);
  });

  // The same counters as letters: Steam writes the truncated number RFC 4226 lists beside each
  // code (1284755224 at counter 0, ...) in base 26, lowest place first. Cross-checked against
  // KeePassXC 2.7.4, whose Steam codes for a secret agree with these at the same second.
  it.each([
    [0, 'GG5F5'],
    [1, 'PV9M4'],
    [2, 'B26KJ'],
    [3, '5H85C'],
    [7, 'C9PRW'],
    [9, '5YCKB'],
  ])('gives the Steam code at counter %i: %s', async (counter, code) => {
    expect(await counterCode({ ...totp('SHA1'), encoder: 'steam' }, counter)).toBe(code);
  });
});

describe('codeAt', () => {
  // RFC 6238, appendix B
  it.each([
    [59, '94287082', '46119246', '90693936'],
    [1111111109, '07081804', '68084774', '25091201'],
    [1111111111, '14050471', '67062674', '99943326'],
    [1234567890, '89005924', '91819424', '93441116'],
    [2000000000, '69279037', '90698825', '38618901'],
    [20000000000, '65353130', '77737706', '47863826'],
  ])('gives RFC 6238’s codes at %i s', async (seconds, sha1, sha256, sha512) => {
    const at = seconds * 1000;
    expect(await codeAt(totp('SHA1'), at)).toBe(sha1);
    expect(await codeAt(totp('SHA256'), at)).toBe(sha256);
    expect(await codeAt(totp('SHA512'), at)).toBe(sha512);
  });

  it.each([
    { case: 'the last millisecond of a period', ms: 59_999, counter: 1 },
    { case: 'the first instant of the next', ms: 60_000, counter: 2 },
    { case: 'the epoch', ms: 0, counter: 0 },
  ])('at $case gives the code of the period it is in', async ({ ms, counter }) => {
    const settings = totp('SHA1', 6);
    expect(await codeAt(settings, ms)).toBe(await counterCode(settings, counter));
  });

  it('takes digits from 6 to 8 as the last digits of the same number', async () => {
    const at = 59_000;
    expect(await codeAt(totp('SHA1', 6), at)).toBe('287082');
    expect(await codeAt(totp('SHA1', 7), at)).toBe('4287082');
  });

  it('counts periods of the given length', async () => {
    // 59 s is the second period of 30 s, the first of 60 s
    expect(await codeAt(totp('SHA1', 6, 60), 59_000)).toBe('755224');
  });

  it('fails where the engine’s HMAC fails, without a code', async () => {
    const broken = {
      importKey: () => Promise.reject(new Error('no HMAC here')),
    } as unknown as SubtleCrypto;
    await expect(codeAt(totp('SHA1'), 0, broken)).rejects.toThrow('no HMAC here');
  });
});

describe('periodAt', () => {
  it.each([
    { ms: 0, period: 30, counter: 0, secondsLeft: 30 },
    { ms: 29_999, period: 30, counter: 0, secondsLeft: 1 },
    { ms: 30_000, period: 30, counter: 1, secondsLeft: 30 },
    { ms: 1_234_567_890_500, period: 30, counter: 41_152_263, secondsLeft: 30 },
    { ms: 119_000, period: 60, counter: 1, secondsLeft: 1 },
  ])('at $ms ms with $period s: period $counter, $secondsLeft s left', (row) => {
    expect(periodAt(row.period, row.ms)).toEqual({
      counter: row.counter,
      secondsLeft: row.secondsLeft,
    });
  });
});

describe('groupCode', () => {
  it.each([
    ['123456', '123 456'],
    ['1234567', '123 4567'],
    ['12345678', '1234 5678'],
    ['GG5F5', 'GG5F5'],
  ])('shows %s as %s', (code, shown) => {
    expect(groupCode(code)).toBe(shown);
  });
});

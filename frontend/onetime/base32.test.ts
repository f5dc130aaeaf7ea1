import { describe, expect, it } from 'vitest';
import { Base32Error, decodeBase32, encodeBase32 } from './base32';

const ascii = (text: string) => new TextEncoder().encode(text);

describe('decodeBase32', () => {
  // RFC 4648's own table (section 10), with and without its padding
  it.each([
    ['MY======', 'f'],
    ['MZXQ====', 'fo'],
    ['MZXW6===', 'foo'],
    ['MZXW6YQ=', 'foob'],
    ['MZXW6YTB', 'fooba'],
    ['MZXW6YTBOI======', 'foobar'],
    ['MZXW6YTBOI', 'foobar'],
  ])('%s is “%s”', (text, plain) => {
    expect(decodeBase32(text)).toEqual(ascii(plain));
  });

  it.each([
    { case: 'lower case', text: 'gezdgnbvgy3tqojq' },
    { case: 'groups of four with spaces', text: 'GEZD GNBV GY3T QOJQ' },
    { case: 'tabs, line breaks and padding', text: ' gezdgnbv\tGY3T\nqojq== ' },
  ])('reads $case as the plain secret', ({ text }) => {
    expect(decodeBase32(text)).toEqual(ascii('1234567890'));
  });

  it.each([
    { text: '', reason: 'The secret is empty.' },
    { text: '  ==', reason: 'The secret is empty.' },
    { text: 'JBSWY3DP1', reason: '“1”, which is not a Base32 letter' },
    { text: 'JBSW-Y3DP', reason: '“-”, which is not a Base32 letter' },
    { text: 'JBS=WY3DP', reason: '“=”, which is not a Base32 letter' },
    { text: 'ABC', reason: 'The secret has 3 letters' },
    { text: 'JBSWY3DPE', reason: 'The secret has 9 letters' },
  ])('refuses $text: $reason', ({ text, reason }) => {
    expect(() => decodeBase32(text)).toThrow(Base32Error);
    expect(() => decodeBase32(text)).toThrow(reason);
  });
});

describe('encodeBase32', () => {
  it.each(['', 'f', 'fo', 'foo', 'foob', 'fooba', 'foobar', '12345678901234567890'])(
    'writes %j without padding and reads back the same bytes',
    (plain) => {
      const text = encodeBase32(ascii(plain));
      expect(text).toMatch(/^[A-Z2-7]*$/);
      if (plain) expect(decodeBase32(text)).toEqual(ascii(plain));
    },
  );

  it('writes RFC 4648’s letters', () => {
    expect(encodeBase32(ascii('foobar'))).toBe('MZXW6YTBOI');
  });
});

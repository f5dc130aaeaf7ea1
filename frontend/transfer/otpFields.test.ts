import { describe, expect, it } from 'vitest';
import { otpFromFields } from './otpFields';

// "12345678901234567890" in each of KeePass 2's forms
const SECRET_BASE32 = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
const address = (query: string) => `otpauth://totp/?secret=${SECRET_BASE32}&${query}`;

describe('otpFromFields', () => {
  it.each([
    {
      case: 'KeePass 2, a Base32 secret alone: the defaults',
      fields: [['TimeOtp-Secret-Base32', SECRET_BASE32.toLowerCase()]],
      address: address('algorithm=SHA1&digits=6&period=30'),
    },
    {
      case: 'KeePass 2, a UTF-8 secret with every setting',
      fields: [
        ['TimeOtp-Secret', '12345678901234567890'],
        ['TimeOtp-Algorithm', 'HMAC-SHA-512'],
        ['TimeOtp-Length', '8'],
        ['TimeOtp-Period', '60'],
        ['Serial', 'SN-1'],
      ],
      address: address('algorithm=SHA512&digits=8&period=60'),
      used: ['TimeOtp-Secret', 'TimeOtp-Algorithm', 'TimeOtp-Length', 'TimeOtp-Period'],
    },
    {
      case: 'KeePass 2, a hex secret',
      fields: [
        ['TimeOtp-Secret-Hex', '3132333435363738393031323334353637383930'],
        ['TimeOtp-Algorithm', 'HMAC-SHA-256'],
      ],
      address: address('algorithm=SHA256&digits=6&period=30'),
    },
    {
      case: 'KeePass 2, a Base64 secret',
      fields: [['TimeOtp-Secret-Base64', 'MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=']],
      address: address('algorithm=SHA1&digits=6&period=30'),
    },
    {
      case: 'the older pair, period and digits',
      fields: [
        ['TOTP Seed', SECRET_BASE32],
        ['TOTP Settings', '60;8'],
      ],
      address: address('algorithm=SHA1&digits=8&period=60'),
      used: ['TOTP Seed', 'TOTP Settings'],
    },
    {
      case: 'the older pair for Steam',
      fields: [
        ['TOTP Settings', '30;S'],
        ['TOTP Seed', SECRET_BASE32],
      ],
      address: address('algorithm=SHA1&digits=5&period=30&encoder=steam'),
    },
    {
      case: 'the older seed alone, a clock’s address after the settings ignored',
      fields: [
        ['TOTP Seed', SECRET_BASE32],
        ['TOTP Settings', '30;6;https://time.example.org'],
      ],
      address: address('algorithm=SHA1&digits=6&period=30'),
    },
  ] as const)('$case', (row) => {
    const found = otpFromFields(row.fields);
    expect(found?.address).toBe(row.address);
    if ('used' in row) expect(found?.used).toEqual(row.used);
  });

  it.each([
    { case: 'no such fields', fields: [['Serial', 'SN-1']] },
    { case: 'a secret of no possible length', fields: [['TimeOtp-Secret-Base32', 'ABC']] },
    {
      case: 'an unknown algorithm',
      fields: [
        ['TimeOtp-Secret', 'x'],
        ['TimeOtp-Algorithm', 'HMAC-MD5'],
      ],
    },
    { case: 'hex that is none', fields: [['TimeOtp-Secret-Hex', 'zz']] },
    {
      case: 'digits 9 in the older settings',
      fields: [
        ['TOTP Seed', SECRET_BASE32],
        ['TOTP Settings', '30;9'],
      ],
    },
    { case: 'an empty UTF-8 secret', fields: [['TimeOtp-Secret', '']] },
  ] as const)('finds nothing in $case, which then stays as it is', ({ fields }) => {
    expect(otpFromFields(fields)).toBeNull();
  });
});

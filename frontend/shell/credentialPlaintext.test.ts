import { describe, expect, it } from 'vitest';
import { readCredentialPlaintext, writeCredentialPlaintext } from './credentialPlaintext';

describe('writeCredentialPlaintext', () => {
  it.each([
    {
      case: 'three members in order, compact',
      fields: { notes: 'n', password: 'p', username: 'u' },
      json: '{"username":"u","password":"p","notes":"n"}',
    },
    {
      case: 'user name and notes trimmed (BOM, no-break and ideographic spaces), password as typed',
      fields: {
        username: '\ufeff\u00a0ana\u3000\n',
        password: '  two words  ',
        notes: '\t\u2028x\r\n',
      },
      json: '{"username":"ana","password":"  two words  ","notes":"x"}',
    },
    {
      case: 'quotes, reverse solidus and control characters escaped, short forms first',
      fields: { username: 'a"b\\c', password: '\b\t\n\f\r\u0001\u001f', notes: 'line1\nline2' },
      json: '{"username":"a\\"b\\\\c","password":"\\b\\t\\n\\f\\r\\u0001\\u001f","notes":"line1\\nline2"}',
    },
    {
      case: 'non-ASCII and the solidus written as themselves, lone surrogates escaped',
      fields: { username: 'zoë/é', password: '🔑\ud800', notes: '日本 \u2028' },
      json: '{"username":"zoë/é","password":"🔑\\ud800","notes":"日本"}',
    },
  ])('$case', ({ fields, json }) => {
    expect(writeCredentialPlaintext(fields)).toBe(json);
  });

  it.each([
    { case: 'a credential without codes', otp: undefined, json: '' },
    { case: 'empty codes', otp: ' \n', json: '' },
    {
      case: 'codes, trimmed',
      otp: ' otpauth://totp/A?secret=GEZDGNBV\n',
      json: ',"otp":"otpauth://totp/A?secret=GEZDGNBV"',
    },
  ])('writes the codes last, and only when there are some: $case', ({ otp, json }) => {
    expect(writeCredentialPlaintext({ username: 'u', password: 'p', notes: 'n', otp })).toBe(
      `{"username":"u","password":"p","notes":"n"${json}}`,
    );
  });

  it.each([
    { username: 'ü@x.org', password: ' "\\\n ', notes: 'a\nb' },
    { username: 'u', password: 'p', notes: '', otp: 'otpauth://totp/?secret=GEZDGNBV' },
  ])('reads back what it wrote: %j', (fields) => {
    expect(readCredentialPlaintext(writeCredentialPlaintext(fields))).toEqual(fields);
  });
});

describe('readCredentialPlaintext', () => {
  it.each([
    { text: '{"username":"u"}', read: { username: 'u', password: '', notes: '' } },
    {
      text: '{"notes":"n","password":7,"extra":"x"}',
      read: { username: '', password: '', notes: 'n' },
    },
    { text: '{}', read: { username: '', password: '', notes: '' } },
    {
      text: '{"otp":"otpauth://totp/?secret=A","username":"u"}',
      read: { username: 'u', password: '', notes: '', otp: 'otpauth://totp/?secret=A' },
    },
  ])('takes the members by name, missing or non-text ones as empty: $text', ({ text, read }) => {
    expect(readCredentialPlaintext(text)).toStrictEqual(read);
  });

  it.each(['', 'plain text', 'null', '["u","p","n"]', '"text"', '42'])(
    'refuses %j, which is no JSON object',
    (text) => {
      expect(() => readCredentialPlaintext(text)).toThrow();
    },
  );
});

// One-time-code settings that other managers keep in an entry's custom fields rather than in
// an otpauth address: KeePass 2's own `TimeOtp-*` fields, and the older `TOTP Seed` and
// `TOTP Settings` pair of KeePass plug-ins and early KeePassXC. Each becomes the one address
// the vault keeps.

import { fromBase64, fromHex } from '../crypto/byteCodecs';
import { encodeBase32 } from '../onetime/base32';
import { type OtpSettings, STEAM_DIGITS } from '../onetime/oneTimeCodes';
import {
  readAlgorithm,
  readDigits,
  readOtpSettings,
  readPeriod,
  writeOtpUri,
} from '../onetime/otpSettings';

/** KeePass 2 writes the secret in one of four forms; the first present counts. */
const KEEPASS_SECRETS: readonly [key: string, bytes: (text: string) => Uint8Array][] = [
  ['TimeOtp-Secret-Base32', (text) => readOtpSettings(text).secret],
  ['TimeOtp-Secret', (text) => new TextEncoder().encode(text)],
  ['TimeOtp-Secret-Hex', (text) => fromHex(text.replace(/\s+/g, ''))],
  ['TimeOtp-Secret-Base64', (text) => fromBase64(text.trim())],
];
const KEEPASS_ALGORITHM = 'TimeOtp-Algorithm';
const KEEPASS_LENGTH = 'TimeOtp-Length';
const KEEPASS_PERIOD = 'TimeOtp-Period';
const LEGACY_SEED = 'TOTP Seed';
const LEGACY_SETTINGS = 'TOTP Settings';

/** The address, and the custom fields it was made from. */
export interface FieldsOtp {
  address: string;
  used: string[];
}

function fromKeePass(fields: ReadonlyMap<string, string>): FieldsOtp | null {
  const found = KEEPASS_SECRETS.find(([key]) => fields.has(key));
  if (!found) return null;
  const [secretKey, bytes] = found;
  const secret = bytes(fields.get(secretKey)!);
  const settings = readOtpSettings(encodeBase32(secret));
  const used = [secretKey];
  const take = <T>(key: string, read: (text: string) => T): T | undefined => {
    const text = fields.get(key);
    if (text === undefined) return undefined;
    used.push(key);
    return read(text);
  };
  settings.algorithm = take(KEEPASS_ALGORITHM, readAlgorithm) ?? settings.algorithm;
  settings.digits = take(KEEPASS_LENGTH, readDigits) ?? settings.digits;
  settings.period = take(KEEPASS_PERIOD, readPeriod) ?? settings.period;
  return { address: writeOtpUri(settings), used };
}

/** `TOTP Settings` is `period;digits`, the digits `S` for Steam; a third part is a clock's address. */
function fromLegacy(fields: ReadonlyMap<string, string>): FieldsOtp | null {
  const seed = fields.get(LEGACY_SEED);
  if (seed === undefined) return null;
  let settings: OtpSettings = readOtpSettings(seed);
  const used = [LEGACY_SEED];
  const options = fields.get(LEGACY_SETTINGS);
  if (options !== undefined) {
    used.push(LEGACY_SETTINGS);
    const [period = '', digits = ''] = options.split(';');
    if (period.trim()) settings.period = readPeriod(period);
    if (digits.trim().toUpperCase() === 'S') {
      settings = { ...settings, encoder: 'steam', algorithm: 'SHA1', digits: STEAM_DIGITS };
    } else if (digits.trim()) {
      settings.digits = readDigits(digits);
    }
  }
  return { address: writeOtpUri(settings), used };
}

/**
 * The address an entry's custom fields stand for, or null when they hold no settings or ones
 * that make no codes: those fields then stay custom fields, so nothing of them is lost.
 */
export function otpFromFields(fields: readonly (readonly [string, string])[]): FieldsOtp | null {
  const byName = new Map<string, string>();
  for (const [name, value] of fields) if (!byName.has(name)) byName.set(name, value);
  try {
    return fromKeePass(byName) ?? fromLegacy(byName);
  } catch {
    return null;
  }
}

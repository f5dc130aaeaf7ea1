// Making the codes: HOTP (RFC 4226) over Web Crypto's HMAC, TOTP (RFC 6238) as HOTP of the
// number of periods since the Unix epoch, and Steam's codes, which are TOTP whose number is
// written in letters of Steam's own instead of decimal digits.

export type OtpAlgorithm = 'SHA1' | 'SHA256' | 'SHA512';

/** How one account's codes are made. `secret` is the shared key itself, not its Base32 text. */
export interface OtpSettings {
  /** `steam` codes are five letters of STEAM_ALPHABET; `digits` is then 5 */
  encoder: 'standard' | 'steam';
  secret: Uint8Array<ArrayBuffer>;
  algorithm: OtpAlgorithm;
  digits: number;
  /** seconds */
  period: number;
  issuer: string;
  account: string;
}

export const STEAM_ALPHABET = '23456789BCDFGHJKMNPQRTVWXY';
export const STEAM_DIGITS = 5;

const HASH_NAMES: Record<OtpAlgorithm, string> = {
  SHA1: 'SHA-1',
  SHA256: 'SHA-256',
  SHA512: 'SHA-512',
};

/**
 * The 31-bit number RFC 4226 takes from the HMAC of the counter (its "dynamic truncation").
 * The counter is written as 8 bytes, big-endian; periods since 1970 pass 2^32 only in the far
 * future, but a counter is never cut short.
 */
async function truncatedHmac(
  secret: Uint8Array<ArrayBuffer>,
  counter: number,
  algorithm: OtpAlgorithm,
  subtle: SubtleCrypto,
): Promise<number> {
  const message = new DataView(new ArrayBuffer(8));
  message.setUint32(0, Math.floor(counter / 2 ** 32));
  message.setUint32(4, counter >>> 0);
  const key = await subtle.importKey(
    'raw',
    secret,
    { name: 'HMAC', hash: HASH_NAMES[algorithm] },
    false,
    ['sign'],
  );
  const mac = new Uint8Array(await subtle.sign('HMAC', key, message.buffer));
  const offset = mac[mac.length - 1] & 0x0f;
  return new DataView(mac.buffer).getUint32(offset) & 0x7fffffff;
}

/** The HOTP code for `counter`: `digits` decimal digits, or Steam's five letters. */
export async function counterCode(
  settings: Pick<OtpSettings, 'encoder' | 'secret' | 'algorithm' | 'digits'>,
  counter: number,
  subtle: SubtleCrypto = globalThis.crypto.subtle,
): Promise<string> {
  let value = await truncatedHmac(settings.secret, counter, settings.algorithm, subtle);
  if (settings.encoder === 'steam') {
    let code = '';
    for (let i = 0; i < STEAM_DIGITS; i++) {
      code += STEAM_ALPHABET[value % STEAM_ALPHABET.length];
      value = Math.floor(value / STEAM_ALPHABET.length);
    }
    return code;
  }
  return String(value % 10 ** settings.digits).padStart(settings.digits, '0');
}

/** Where a moment falls among the periods: which period, and the whole seconds left in it. */
export function periodAt(period: number, timeMs: number): { counter: number; secondsLeft: number } {
  const seconds = Math.floor(timeMs / 1000);
  const counter = Math.floor(seconds / period);
  return { counter, secondsLeft: (counter + 1) * period - seconds };
}

/** The code valid at `timeMs` (milliseconds since the epoch, as Date.now() gives). */
export async function codeAt(
  settings: OtpSettings,
  timeMs: number,
  subtle: SubtleCrypto = globalThis.crypto.subtle,
): Promise<string> {
  return counterCode(settings, periodAt(settings.period, timeMs).counter, subtle);
}

/** `123456` as `123 456`, `12345678` as `1234 5678`, `1234567` as `123 4567`; Steam's as they are. */
export function groupCode(code: string): string {
  if (!/^\d{6,8}$/.test(code)) return code;
  const half = Math.floor(code.length / 2);
  return `${code.slice(0, half)} ${code.slice(half)}`;
}

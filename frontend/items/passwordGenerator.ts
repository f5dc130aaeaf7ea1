export const LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
export const DIGITS = '0123456789';
export const SYMBOLS = '!@#$%^&*()_+-=[]{}|;:,.<>?';

export const MIN_PASSWORD_LENGTH = 8;
export const MAX_PASSWORD_LENGTH = 32;
export const DEFAULT_PASSWORD_LENGTH = 16;

/** Fills the array with random bytes; the page passes the platform's secure source. */
export type RandomBytes = (bytes: Uint8Array<ArrayBuffer>) => Uint8Array<ArrayBuffer>;

const secureRandomBytes: RandomBytes = (bytes) => globalThis.crypto.getRandomValues(bytes);

/** The letters always; the digits and the symbols when their toggles are on. */
export function passwordAlphabet(includeNumbers: boolean, includeSymbols: boolean): string {
  return LETTERS + (includeNumbers ? DIGITS : '') + (includeSymbols ? SYMBOLS : '');
}

/**
 * A password of `length` characters (kept within 8 to 32), each drawn independently and
 * uniformly from the alphabet. No character class is guaranteed.
 */
export function generatePassword(
  length: number,
  includeNumbers: boolean,
  includeSymbols: boolean,
  randomBytes: RandomBytes = secureRandomBytes,
): string {
  const alphabet = passwordAlphabet(includeNumbers, includeSymbols);
  const wanted = Math.min(
    MAX_PASSWORD_LENGTH,
    Math.max(MIN_PASSWORD_LENGTH, Math.round(length) || MIN_PASSWORD_LENGTH),
  );
  // A byte modulo the alphabet's size would favour the first 256 % size characters; bytes at or
  // above the last whole multiple of the size are drawn again instead.
  const limit = 256 - (256 % alphabet.length);
  let password = '';
  while (password.length < wanted) {
    for (const byte of randomBytes(new Uint8Array(wanted))) {
      if (byte >= limit) continue;
      password += alphabet[byte % alphabet.length];
      if (password.length === wanted) break;
    }
  }
  return password;
}

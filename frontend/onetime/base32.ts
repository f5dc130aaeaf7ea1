// Base32 (RFC 4648, the upper-case alphabet A–Z, 2–7) as one-time-code secrets are written.
// People copy these secrets by hand from a setup page, in groups, in lower case, with the
// padding or without it, so reading is lenient about all three; anything else is refused with
// what is wrong, never guessed at.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

/** Lengths (modulo 8) that whole bytes can give: 8 letters hold 5 bytes. */
const WHOLE_BYTE_LENGTHS = new Set([0, 2, 4, 5, 7]);

export class Base32Error extends Error {}

/**
 * The bytes a Base32 text stands for. White space anywhere and `=` padding at the end are
 * ignored, lower case reads as upper case.
 */
export function decodeBase32(text: string): Uint8Array<ArrayBuffer> {
  const letters = text.replace(/\s+/g, '').replace(/=+$/, '').toUpperCase();
  if (!letters) throw new Base32Error('The secret is empty.');
  for (const letter of letters) {
    if (!ALPHABET.includes(letter)) {
      throw new Base32Error(
        `The secret holds “${letter}”, which is not a Base32 letter (A to Z and 2 to 7).`,
      );
    }
  }
  if (!WHOLE_BYTE_LENGTHS.has(letters.length % 8)) {
    throw new Base32Error(
      `The secret has ${letters.length} letters, a length no Base32 text can have (a letter is missing or one too many).`,
    );
  }
  const bytes = new Uint8Array(Math.floor((letters.length * 5) / 8));
  let bits = 0;
  let held = 0;
  let next = 0;
  for (const letter of letters) {
    held = (held << 5) | ALPHABET.indexOf(letter);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes[next++] = (held >> bits) & 0xff;
    }
  }
  return bytes;
}

/** Upper case, without padding, as authenticator apps and KeePassXC write secrets. */
export function encodeBase32(bytes: Uint8Array): string {
  let text = '';
  let bits = 0;
  let held = 0;
  for (const byte of bytes) {
    held = ((held << 8) | byte) & 0xfff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += ALPHABET[(held >> bits) & 31];
    }
  }
  if (bits > 0) text += ALPHABET[(held << (5 - bits)) & 31];
  return text;
}

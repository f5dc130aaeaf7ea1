// The key a sealed backup's code is made with: PBKDF2-HMAC-SHA-256 from the vault's passcode and
// the archive's own salt, as an HMAC-SHA-256 key (docs/archive-format.md).

import { PBKDF2_ITERATIONS, type WebCrypto } from './sealedPayload';

const utf8 = new TextEncoder();

/** The HMAC key of an archive under `passcode`; the passcode's bytes are wiped once it is made. */
export async function deriveArchiveKey(
  webCrypto: WebCrypto,
  passcode: string,
  salt: Uint8Array<ArrayBuffer>,
): Promise<CryptoKey> {
  const passcodeBytes = utf8.encode(passcode);
  try {
    const material = await webCrypto.subtle.importKey('raw', passcodeBytes, 'PBKDF2', false, [
      'deriveKey',
    ]);
    return await webCrypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
      material,
      { name: 'HMAC', hash: 'SHA-256', length: 256 },
      false,
      ['sign', 'verify'],
    );
  } finally {
    passcodeBytes.fill(0);
  }
}

/**
 * The same key as raw bytes, for a code made in pieces (`HmacSha256`), which Web Crypto cannot
 * make; the caller wipes them once its code is made.
 */
export async function deriveArchiveKeyBytes(
  webCrypto: WebCrypto,
  passcode: string,
  salt: Uint8Array<ArrayBuffer>,
): Promise<Uint8Array<ArrayBuffer>> {
  const passcodeBytes = utf8.encode(passcode);
  try {
    const material = await webCrypto.subtle.importKey('raw', passcodeBytes, 'PBKDF2', false, [
      'deriveBits',
    ]);
    const bits = await webCrypto.subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
      material,
      256,
    );
    return new Uint8Array(bits);
  } finally {
    passcodeBytes.fill(0);
  }
}

// Sealing and opening of every secret the vault stores: PBKDF2-HMAC-SHA-256 turns a passcode
// into an AES-256-GCM key, and each seal draws its own salt and IV. Keys never leave this
// module: callers hand in passcodes as text and get payloads or plaintexts back.

import {
  asByteView,
  fromBase64,
  fromHex,
  toBase64,
  releaseBuffer,
  toHex,
  wipeBuffer,
  type ByteSource,
} from './byteCodecs';

export { fromBase64, fromHex, toBase64, toHex, wipeBuffer, type ByteSource } from './byteCodecs';

/** The envelope of every sealed value; its fields are written in this order. */
export interface SealedPayload {
  /** Base64 of the encrypted bytes followed by the 16-byte tag */
  ciphertext: string;
  /** 16 bytes, lower-case hex */
  salt: string;
  /** 12 bytes, lower-case hex */
  iv: string;
  algorithm: 'AES-GCM-256';
  iterations: number;
  tagLength: number;
}

export type PayloadOutput = 'string' | 'buffer';

/** Sealed under a vault's passcode at creation; opening it again proves a passcode. */
export const CANARY_TEXT = 'TAVRIN_KELMIRE_CANARY_SEALED';

export const PBKDF2_ITERATIONS = 100_000;
export const SALT_BYTES = 16;
export const IV_BYTES = 12;
export const TAG_LENGTH_BITS = 128;
export const PAYLOAD_ALGORITHM = 'AES-GCM-256';

export const ENCRYPT_PASSCODE_MESSAGE = 'Master passcode is required for encryption.';
export const DECRYPT_PASSCODE_MESSAGE = 'Master passcode is required for decryption.';
export const MISSING_COMPONENTS_MESSAGE =
  'Missing cryptographic payload components (ciphertext, salt, or iv).';
export const INTEGRITY_MESSAGE =
  'Decryption integrity failure: Data authentication tag mismatch or invalid master passcode. Content may have been tampered with.';

/** The parts of Web Crypto this module uses; tests pass Node's, or one that fails on purpose. */
export type WebCrypto = Pick<Crypto, 'subtle' | 'getRandomValues'>;

/** What opening needs of a payload: its ciphertext, salt and IV (the other fields are not read). */
export type PayloadParts = Pick<SealedPayload, 'ciphertext' | 'salt' | 'iv'>;

export interface OpenPayload {
  (payload: PayloadParts, passcode: string, output?: 'string'): Promise<string>;
  (payload: PayloadParts, passcode: string, output: 'buffer'): Promise<Uint8Array<ArrayBuffer>>;
  (
    payload: PayloadParts,
    passcode: string,
    output: PayloadOutput,
  ): Promise<string | Uint8Array<ArrayBuffer>>;
}

export interface PayloadSealer {
  deriveVaultKey(passcode: string, salt: ByteSource, iterations?: number): Promise<CryptoKey>;
  sealPayload(data: string | ByteSource, passcode: string): Promise<SealedPayload>;
  openPayload: OpenPayload;
  checkSealed(
    sealed: Uint8Array<ArrayBuffer>,
    salt: string,
    iv: string,
    passcode: string,
  ): Promise<void>;
  makeCanary(passcode: string): Promise<SealedPayload>;
  verifyPasscode(passcode: string, canary: PayloadParts): Promise<boolean>;
  forgetCanaryKey(passcode: string, canary: PayloadParts): void;
  deriveCanaryKeyAhead(passcode: string, canary: PayloadParts): Promise<void>;
  dropKeyAhead(): void;
  clearKeyCache(): void;
}

const utf8 = new TextEncoder();

function isMissingText(value: unknown): boolean {
  return typeof value !== 'string' || value.length === 0;
}

function plaintextBytes(data: string | ByteSource): BufferSource {
  if (typeof data === 'string') return utf8.encode(data);
  return asByteView(data) as Uint8Array<ArrayBuffer>;
}

/** A sealer with its own key cache over the given Web Crypto. The page uses one, below. */
function requirePayload(payload: unknown): asserts payload is PayloadParts {
  if (payload === null || typeof payload !== 'object')
    throw new TypeError(MISSING_COMPONENTS_MESSAGE);
}

export function createPayloadSealer(webCrypto: WebCrypto): PayloadSealer {
  // passcode + salt + iteration count -> derived key; emptied only when a vault is locked
  const derivedKeyCache = new Map<string, CryptoKey>();
  // Counts the clears. A derivation still running when the cache is cleared (a save, an open or
  // an import that was in flight at the lock) hands its key to its caller but never puts it back
  // into the cache, so no key of a locked vault, nor its passcode in a cache key, outlives the lock.
  let clears = 0;

  // A canary's key derived while its passcode is still being typed: one at most, kept outside the
  // cache, so the key of a half-typed or wrong passcode never lands there. The unlock's check takes
  // it when the passcode submitted is the one it was derived from; anything else drops it.
  let ahead: { cacheKey: string; key: Promise<CryptoKey> } | null = null;

  const keyName = (passcode: string, salt: ByteSource, iterations: number) =>
    `${passcode}:::${toHex(salt)}:::${iterations}`;

  async function deriveFresh(
    passcode: string,
    salt: ByteSource,
    iterations: number,
  ): Promise<CryptoKey> {
    // no trimming or normalisation: the passcode's bytes are exactly what was typed
    const passcodeBytes = utf8.encode(passcode);
    try {
      const material = await webCrypto.subtle.importKey('raw', passcodeBytes, 'PBKDF2', false, [
        'deriveBits',
        'deriveKey',
      ]);
      return await webCrypto.subtle.deriveKey(
        {
          name: 'PBKDF2',
          hash: 'SHA-256',
          salt: asByteView(salt) as Uint8Array<ArrayBuffer>,
          iterations,
        },
        material,
        { name: 'AES-GCM', length: 256 },
        false,
        ['encrypt', 'decrypt'],
      );
    } finally {
      wipeBuffer(passcodeBytes);
    }
  }

  async function deriveVaultKey(
    passcode: string,
    salt: ByteSource,
    iterations = PBKDF2_ITERATIONS,
  ): Promise<CryptoKey> {
    const cacheKey = keyName(passcode, salt, iterations);
    const cached = derivedKeyCache.get(cacheKey);
    if (cached) return cached;

    const clearsBefore = clears;
    let deriving: Promise<CryptoKey>;
    if (ahead?.cacheKey === cacheKey) {
      deriving = ahead.key;
      ahead = null;
    } else {
      deriving = deriveFresh(passcode, salt, iterations);
    }
    const key = await deriving;
    if (clears === clearsBefore) derivedKeyCache.set(cacheKey, key);
    return key;
  }

  /**
   * Starts deriving the key the passcode would open the canary with, before it is submitted; the
   * key replaces any derived ahead before it. Settles when the derivation ends, never with a
   * failure: the check derives again if this one failed.
   */
  function deriveCanaryKeyAhead(passcode: string, canary: PayloadParts): Promise<void> {
    let salt: Uint8Array<ArrayBuffer>;
    try {
      salt = fromHex(canary.salt);
    } catch {
      // a salt that does not decode makes no key; the check says why
      return Promise.resolve();
    }
    const cacheKey = keyName(passcode, salt, PBKDF2_ITERATIONS);
    if (derivedKeyCache.has(cacheKey)) return Promise.resolve();
    if (ahead?.cacheKey !== cacheKey) {
      ahead = { cacheKey, key: deriveFresh(passcode, salt, PBKDF2_ITERATIONS) };
    }
    const slot = ahead;
    return slot.key.then(
      () => undefined,
      () => {
        if (ahead === slot) ahead = null;
      },
    );
  }

  async function sealPayload(data: string | ByteSource, passcode: string): Promise<SealedPayload> {
    if (isMissingText(passcode)) throw new Error(ENCRYPT_PASSCODE_MESSAGE);
    const plaintext = plaintextBytes(data);
    const salt = webCrypto.getRandomValues(new Uint8Array(SALT_BYTES));
    const iv = webCrypto.getRandomValues(new Uint8Array(IV_BYTES));
    const key = await deriveVaultKey(passcode, salt);
    const sealed = await webCrypto.subtle.encrypt(
      { name: 'AES-GCM', iv, tagLength: TAG_LENGTH_BITS },
      key,
      plaintext,
    );
    return {
      ciphertext: toBase64(sealed),
      salt: toHex(salt),
      iv: toHex(iv),
      algorithm: PAYLOAD_ALGORITHM,
      iterations: PBKDF2_ITERATIONS,
      tagLength: TAG_LENGTH_BITS,
    };
  }

  async function openPayloadImpl(
    payload: PayloadParts,
    passcode: string,
    output: PayloadOutput = 'string',
  ): Promise<string | Uint8Array<ArrayBuffer>> {
    if (isMissingText(passcode)) throw new Error(DECRYPT_PASSCODE_MESSAGE);
    requirePayload(payload);
    const { ciphertext, salt, iv } = payload;
    if (isMissingText(ciphertext) || isMissingText(salt) || isMissingText(iv))
      throw new Error(MISSING_COMPONENTS_MESSAGE);
    if (output !== 'string' && output !== 'buffer')
      throw new TypeError(`Unknown payload output form: ${String(output)}.`);
    const saltBytes = fromHex(salt);
    const ivBytes = fromHex(iv);
    // the key derives off the page's thread while the ciphertext is decoded on it
    const key = deriveVaultKey(passcode, saltBytes);
    let sealed: Uint8Array<ArrayBuffer>;
    try {
      sealed = fromBase64(ciphertext);
    } catch (failure) {
      // the text's own error says what is wrong; the key's outcome no longer matters
      key.catch(() => undefined);
      throw failure;
    }
    return openSealed(sealed, key, ivBytes, output);
  }

  /**
   * Opens sealed bytes (a payload's ciphertext decoded) with the key its salt derives (the stored
   * iterations field is never read: a payload cannot ask for a weaker derivation), and gives
   * their memory back after.
   */
  async function openSealed(
    sealed: Uint8Array<ArrayBuffer>,
    deriving: Promise<CryptoKey>,
    ivBytes: Uint8Array<ArrayBuffer>,
    output: PayloadOutput,
  ): Promise<string | Uint8Array<ArrayBuffer>> {
    try {
      const key = await deriving;
      const plain = await webCrypto.subtle.decrypt(
        { name: 'AES-GCM', iv: ivBytes, tagLength: TAG_LENGTH_BITS },
        key,
        sealed,
      );
      if (output === 'buffer') return new Uint8Array(plain);
      try {
        // a fresh decoder each time: a fatal decoder that failed must not carry state into the next call
        return new TextDecoder('utf-8', { fatal: true }).decode(plain);
      } finally {
        // the text is the only copy of the plaintext the caller gets
        wipeBuffer(plain);
        releaseBuffer(plain);
      }
    } catch {
      // a wrong passcode and altered data must look the same to the caller
      throw new Error(INTEGRITY_MESSAGE);
    } finally {
      // the decrypt took its own copy; a large payload is not held twice until a collection
      releaseBuffer(sealed.buffer);
    }
  }

  /**
   * Settles once sealed bytes open under the passcode; the plaintext is wiped and, with the
   * sealed bytes, given back at once. For proving payloads that are not to be read.
   */
  async function checkSealed(
    sealed: Uint8Array<ArrayBuffer>,
    salt: string,
    iv: string,
    passcode: string,
  ): Promise<void> {
    if (isMissingText(passcode)) throw new Error(DECRYPT_PASSCODE_MESSAGE);
    const saltBytes = fromHex(salt);
    const ivBytes = fromHex(iv);
    const opened = (await openSealed(
      sealed,
      deriveVaultKey(passcode, saltBytes),
      ivBytes,
      'buffer',
    )) as Uint8Array<ArrayBuffer>;
    opened.fill(0);
    releaseBuffer(opened.buffer);
  }

  /** Drops the key the passcode derived for this canary, so it does not outlive its use. */
  function forgetCanaryKey(passcode: string, canary: PayloadParts): void {
    try {
      const cacheKey = keyName(passcode, fromHex(canary.salt), PBKDF2_ITERATIONS);
      derivedKeyCache.delete(cacheKey);
      if (ahead?.cacheKey === cacheKey) ahead = null;
    } catch {
      // a salt that does not decode never made a key
    }
  }

  async function verifyPasscode(passcode: string, canary: PayloadParts): Promise<boolean> {
    // a record without a canary is damaged, not a wrong passcode
    requirePayload(canary);
    let matches = false;
    try {
      matches = (await openPayloadImpl(canary, passcode, 'string')) === CANARY_TEXT;
    } catch {
      matches = false;
    }
    // a wrong passcode's key opens nothing: keeping it would only keep the passcode in memory
    if (!matches) forgetCanaryKey(passcode, canary);
    return matches;
  }

  return {
    deriveVaultKey,
    sealPayload,
    openPayload: openPayloadImpl as OpenPayload,
    checkSealed,
    makeCanary: (passcode) => sealPayload(CANARY_TEXT, passcode),
    verifyPasscode,
    forgetCanaryKey,
    deriveCanaryKeyAhead,
    dropKeyAhead: () => {
      ahead = null;
    },
    clearKeyCache: () => {
      clears++;
      ahead = null;
      derivedKeyCache.clear();
    },
  };
}

/** The page's own Web Crypto, resolved at each use, so modules load where crypto is set up later. */
export const pageWebCrypto: WebCrypto = {
  get subtle() {
    return globalThis.crypto.subtle;
  },
  getRandomValues: (array) => globalThis.crypto.getRandomValues(array),
};

/** The page's one sealer, holding the page's DerivedKeyCache. */
const pageSealer = createPayloadSealer(pageWebCrypto);

export function deriveVaultKey(
  passcode: string,
  salt: ByteSource,
  iterations: number = PBKDF2_ITERATIONS,
): Promise<CryptoKey> {
  return pageSealer.deriveVaultKey(passcode, salt, iterations);
}

export function sealPayload(data: string | ByteSource, passcode: string): Promise<SealedPayload> {
  return pageSealer.sealPayload(data, passcode);
}

/** Opens a payload as text ("string", the default) or as the plaintext bytes ("buffer"). */
export const openPayload: OpenPayload = pageSealer.openPayload;

export function makeCanary(passcode: string): Promise<SealedPayload> {
  return pageSealer.makeCanary(passcode);
}

/** Whether the passcode opens the vault's canary; a wrong passcode and a damaged canary are both false. */
export function verifyPasscode(passcode: string, canary: PayloadParts): Promise<boolean> {
  return pageSealer.verifyPasscode(passcode, canary);
}

/** Starts deriving a canary's key for a passcode still being typed (see the sealer's `ahead`). */
export function deriveCanaryKeyAhead(passcode: string, canary: PayloadParts): Promise<void> {
  return pageSealer.deriveCanaryKeyAhead(passcode, canary);
}

/** Drops the key derived ahead, if any: the unlock it was for has ended. */
export function dropKeyAhead(): void {
  pageSealer.dropKeyAhead();
}

/** Removes the key a passcode derived for a canary once the check it served is over. */
export function forgetCanaryKey(passcode: string, canary: PayloadParts): void {
  pageSealer.forgetCanaryKey(passcode, canary);
}

export function clearKeyCache(): void {
  pageSealer.clearKeyCache();
}

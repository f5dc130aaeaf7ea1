import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes, webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  CANARY_TEXT,
  DECRYPT_PASSCODE_MESSAGE,
  ENCRYPT_PASSCODE_MESSAGE,
  INTEGRITY_MESSAGE,
  MISSING_COMPONENTS_MESSAGE,
  clearKeyCache,
  createPayloadSealer,
  deriveVaultKey,
  fromBase64,
  makeCanary,
  openPayload,
  sealPayload,
  toBase64,
  toHex,
  verifyPasscode,
  type SealedPayload,
  type WebCrypto,
} from './sealedPayload';

const nodeCrypto = webcrypto as unknown as WebCrypto;
const hex = (text: string) => new Uint8Array(Buffer.from(text, 'hex'));
const PASSCODE = 'correct horse battery staple';

/** Encrypts with Node's own AES-GCM, so a key can be compared with known key bytes. */
function nodeSeal(key: Uint8Array, iv: Uint8Array, plaintext: Uint8Array): Uint8Array {
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(plaintext), cipher.final()]);
  return new Uint8Array(Buffer.concat([body, cipher.getAuthTag()]));
}

function nodeOpen(payload: SealedPayload, passcode: string): Buffer {
  const salt = Buffer.from(payload.salt, 'hex');
  const key = pbkdf2Sync(Buffer.from(passcode, 'utf8'), salt, 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

describe('known answers', () => {
  // RFC 7914, section 11: PBKDF2-HMAC-SHA-256; an AES-256 key is the first 32 bytes of the output
  const pbkdf2Vectors: Array<[string, string, number, string]> = [
    [
      'passwd',
      'salt',
      1,
      '55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783',
    ],
    [
      'Password',
      'NaCl',
      80_000,
      '4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d',
    ],
  ];

  it.each(pbkdf2Vectors)(
    'deriveVaultKey(%s, %s, %i) gives the published key',
    async (passcode, salt, iterations, output) => {
      const key = await deriveVaultKey(passcode, new TextEncoder().encode(salt), iterations);
      const iv = randomBytes(12);
      const plaintext = randomBytes(40);
      const ours = new Uint8Array(
        await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, plaintext),
      );
      expect(toHex(ours)).toBe(toHex(nodeSeal(hex(output).subarray(0, 32), iv, plaintext)));
    },
  );

  // NIST's GCM test cases 13 to 15 (256-bit key, no associated data)
  const gcmVectors: Array<[string, string, string, string, string, string]> = [
    ['13', '00'.repeat(32), '00'.repeat(12), '', '', '530f8afbc74536b9a963b4f1c4cb738b'],
    [
      '14',
      '00'.repeat(32),
      '00'.repeat(12),
      '00'.repeat(16),
      'cea7403d4d606b6e074ec5d3baf39d18',
      'd0d1c8a799996bf0265b98b5d48ab919',
    ],
    [
      '15',
      'feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308',
      'cafebabefacedbaddecaf888',
      'd9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255',
      '522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad',
      'b094dac5d93471bdec1a502270e3cc6c',
    ],
  ];

  /** A sealer whose derivation yields the vector's key and whose random source yields a fixed salt, then the vector's IV. */
  function sealerWithKnownKey(keyHex: string, ivHex: string) {
    const draws = [hex('11'.repeat(16)), hex(ivHex)];
    const subtle = new Proxy(webcrypto.subtle, {
      get(target, name) {
        if (name === 'deriveKey') {
          return () =>
            webcrypto.subtle.importKey('raw', hex(keyHex), 'AES-GCM', false, [
              'encrypt',
              'decrypt',
            ]);
        }
        const value = Reflect.get(target, name);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
    return createPayloadSealer({
      subtle: subtle as unknown as SubtleCrypto,
      getRandomValues: <T extends ArrayBufferView | null>(array: T) => {
        (array as unknown as Uint8Array).set(draws.shift()!);
        return array;
      },
    });
  }

  it.each(gcmVectors)(
    'test case %s seals to the published ciphertext and tag and opens back',
    async (_, key, iv, plain, cipher, tag) => {
      const sealed = await sealerWithKnownKey(key, iv).sealPayload(hex(plain), PASSCODE);
      expect(sealed.iv).toBe(iv);
      expect(toHex(fromBase64(sealed.ciphertext))).toBe(cipher + tag);

      const opened = await sealerWithKnownKey(key, iv).openPayload(
        { ciphertext: toBase64(hex(cipher + tag)), salt: sealed.salt, iv },
        PASSCODE,
        'buffer',
      );
      expect(toHex(opened)).toBe(plain);
    },
  );
});

describe('sealPayload', () => {
  it('writes the envelope fields in order, with fresh lower-case hex salt and IV', async () => {
    const sealed = await sealPayload('hello', PASSCODE);
    expect(Object.keys(sealed)).toEqual([
      'ciphertext',
      'salt',
      'iv',
      'algorithm',
      'iterations',
      'tagLength',
    ]);
    expect(sealed).toMatchObject({ algorithm: 'AES-GCM-256', iterations: 100000, tagLength: 128 });
    expect(sealed.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(sealed.iv).toMatch(/^[0-9a-f]{24}$/);
    expect(fromBase64(sealed.ciphertext)).toHaveLength(5 + 16);
  });

  it('gives two seals of the same text under the same passcode nothing in common but the constants', async () => {
    const [a, b] = await Promise.all([
      sealPayload('same', PASSCODE),
      sealPayload('same', PASSCODE),
    ]);
    expect(a.salt).not.toBe(b.salt);
    expect(a.iv).not.toBe(b.iv);
    expect(a.ciphertext).not.toBe(b.ciphertext);
  });

  it('seals empty text as the tag alone', async () => {
    const sealed = await sealPayload('', PASSCODE);
    expect(sealed.ciphertext).toHaveLength(24);
    await expect(openPayload(sealed, PASSCODE)).resolves.toBe('');
  });

  it.each([
    ['empty', ''],
    ['missing', undefined],
  ])('refuses a %s passcode', async (_, passcode) => {
    await expect(sealPayload('x', passcode as unknown as string)).rejects.toThrow(
      ENCRYPT_PASSCODE_MESSAGE,
    );
    await expect(makeCanary(passcode as unknown as string)).rejects.toThrow(
      ENCRYPT_PASSCODE_MESSAGE,
    );
  });

  it('refuses data that is neither text nor bytes', async () => {
    await expect(sealPayload(42 as unknown as string, PASSCODE)).rejects.toThrow(TypeError);
  });
});

describe('round trips', () => {
  it.each([
    ['plain ASCII', 'hello world', 'hello world'],
    ['non-BMP characters', 'key 🔑 𝄞 名前', 'key 🔑 𝄞 名前'],
    ['one leading byte-order mark, which is dropped', '\uFEFFnote', 'note'],
    ['two leading byte-order marks, of which one is dropped', '\uFEFF\uFEFFnote', '\uFEFFnote'],
    ['a byte-order mark inside, which stays', 'a\uFEFFb', 'a\uFEFFb'],
    ['line breaks and NUL', 'a\r\n\0b', 'a\r\n\0b'],
  ])('text with %s', async (_, text, expected) => {
    const sealed = await sealPayload(text, PASSCODE);
    await expect(openPayload(sealed, PASSCODE, 'string')).resolves.toBe(expected);
  });

  it.each([0, 1, 32_767, 32_768, 32_769, 4 * 1024 * 1024 + 3])('%i bytes', async (size) => {
    const bytes = new Uint8Array(randomBytes(size));
    const sealed = await sealPayload(bytes, PASSCODE);
    expect(fromBase64(sealed.ciphertext)).toHaveLength(size + 16);
    const opened = await openPayload(sealed, PASSCODE, 'buffer');
    expect(opened).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(opened).equals(Buffer.from(bytes))).toBe(true);
  });

  it('seals exactly the bytes of a view and of a whole buffer', async () => {
    const backing = new Uint8Array([9, 1, 2, 3, 9]);
    for (const data of [backing.subarray(1, 4), new Uint8Array([1, 2, 3]).buffer]) {
      const sealed = await sealPayload(data, PASSCODE);
      expect([...(await openPayload(sealed, PASSCODE, 'buffer'))]).toEqual([1, 2, 3]);
    }
  });

  it('refuses text output of bytes that are not UTF-8, and gives them as bytes', async () => {
    const sealed = await sealPayload(new Uint8Array([0x61, 0xff, 0xfe, 0x80]), PASSCODE);
    await expect(openPayload(sealed, PASSCODE)).rejects.toThrow(INTEGRITY_MESSAGE);
    expect([...(await openPayload(sealed, PASSCODE, 'buffer'))]).toEqual([0x61, 0xff, 0xfe, 0x80]);
  });
});

describe('openPayload refuses altered payloads', () => {
  const flipBit = (bytes: Uint8Array, bit: number) => {
    const copy = bytes.slice();
    copy[bit >> 3] ^= 1 << (bit & 7);
    return copy;
  };

  async function expectIntegrityFailure(
    ciphertext: string,
    passcode: string,
    salt: string,
    iv: string,
  ) {
    await expect(openPayload({ ciphertext, salt, iv }, passcode)).rejects.toThrow(
      INTEGRITY_MESSAGE,
    );
  }

  it('fails on every single-bit change of the ciphertext or its tag', async () => {
    const sealed = await sealPayload('secret', PASSCODE);
    const bytes = fromBase64(sealed.ciphertext);
    for (let bit = 0; bit < bytes.length * 8; bit++) {
      await expectIntegrityFailure(toBase64(flipBit(bytes, bit)), PASSCODE, sealed.salt, sealed.iv);
    }
  });

  it('fails on every single-byte change of the salt and of the IV', async () => {
    const sealed = await sealPayload('secret', PASSCODE);
    const salt = new Uint8Array(Buffer.from(sealed.salt, 'hex'));
    const iv = new Uint8Array(Buffer.from(sealed.iv, 'hex'));
    for (let byte = 0; byte < salt.length; byte++) {
      await expectIntegrityFailure(
        sealed.ciphertext,
        PASSCODE,
        toHex(flipBit(salt, byte * 8 + 5)),
        sealed.iv,
      );
    }
    for (let byte = 0; byte < iv.length; byte++) {
      await expectIntegrityFailure(
        sealed.ciphertext,
        PASSCODE,
        sealed.salt,
        toHex(flipBit(iv, byte * 8 + 2)),
      );
    }
  });

  it.each([
    ['another passcode', 'wrong horse battery staple'],
    ['a trailing space', `${PASSCODE} `],
    ['another letter case', PASSCODE.toUpperCase()],
  ])('fails with %s', async (_, passcode) => {
    const sealed = await sealPayload('secret', PASSCODE);
    await expectIntegrityFailure(sealed.ciphertext, passcode, sealed.salt, sealed.iv);
  });

  it('does not normalise the passcode: composed and decomposed forms are different passcodes', async () => {
    const sealed = await sealPayload('secret', 'caf\u00e9');
    await expectIntegrityFailure(sealed.ciphertext, 'cafe\u0301', sealed.salt, sealed.iv);
  });

  it('fails on a ciphertext shorter than the tag, or with a block cut off', async () => {
    const sealed = await sealPayload('a longer secret text', PASSCODE);
    const bytes = fromBase64(sealed.ciphertext);
    await expectIntegrityFailure(toBase64(bytes.subarray(0, 15)), PASSCODE, sealed.salt, sealed.iv);
    await expectIntegrityFailure(toBase64(bytes.subarray(1)), PASSCODE, sealed.salt, sealed.iv);
  });

  it('opens regardless of the envelope constants, which are never read', async () => {
    const sealed = await sealPayload('secret', PASSCODE);
    const tampered = { ...sealed, iterations: 1, algorithm: 'none', tagLength: 32 };
    await expect(openPayload(tampered, PASSCODE)).resolves.toBe('secret');
  });
});

describe('openPayload input errors', () => {
  const good = {
    ciphertext: 'AAAAAAAAAAAAAAAAAAAAAA==',
    passcode: PASSCODE,
    salt: '00'.repeat(16),
    iv: '00'.repeat(12),
  };

  it.each([
    ['an empty passcode', { passcode: '' }, DECRYPT_PASSCODE_MESSAGE],
    ['a missing passcode', { passcode: undefined }, DECRYPT_PASSCODE_MESSAGE],
    ['an empty ciphertext', { ciphertext: '' }, MISSING_COMPONENTS_MESSAGE],
    ['an empty salt', { salt: '' }, MISSING_COMPONENTS_MESSAGE],
    ['a missing IV', { iv: undefined }, MISSING_COMPONENTS_MESSAGE],
    ['a salt that lost a digit', { salt: '0'.repeat(31) }, 'Invalid hexadecimal string format.'],
    [
      'an IV with a non-hex character',
      { iv: `${'0'.repeat(22)}zz` },
      'Invalid hexadecimal string format.',
    ],
  ])('%s', async (_, change, message) => {
    const p = { ...good, ...change } as typeof good;
    await expect(openPayload(p, p.passcode)).rejects.toThrow(message);
  });

  it('passes a malformed Base64 ciphertext through as the decoder error', async () => {
    const failure = await openPayload(
      { ciphertext: 'not*base64', salt: good.salt, iv: good.iv },
      PASSCODE,
    ).catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).not.toBe(INTEGRITY_MESSAGE);
  });
});

describe('interoperability with an independent implementation', () => {
  it('a page payload opens with Node crypto', async () => {
    const text = 'Kontonummer: 12 34 — 🔐';
    const sealed = await sealPayload(text, 'pässwörd 🔑');
    expect(nodeOpen(sealed, 'pässwörd 🔑').toString('utf8')).toBe(text);
  });

  it('a payload made by Node crypto opens in the page', async () => {
    const passcode = 'Ünïcödé passcode';
    const salt = randomBytes(16);
    const iv = randomBytes(12);
    const key = pbkdf2Sync(Buffer.from(passcode, 'utf8'), salt, 100_000, 32, 'sha256');
    const plaintext = randomBytes(70_000);
    const ciphertext = Buffer.from(nodeSeal(key, iv, plaintext)).toString('base64');
    const opened = await openPayload(
      { ciphertext, salt: salt.toString('hex'), iv: iv.toString('hex') },
      passcode,
      'buffer',
    );
    expect(Buffer.from(opened).equals(plaintext)).toBe(true);
  });
});

describe('canary and passcode proof', () => {
  it('the canary text is fixed ASCII of 28 characters', () => {
    expect(CANARY_TEXT).toMatch(/^[\x20-\x7e]{28}$/);
  });

  it('proves the right passcode and refuses every other', async () => {
    const canary = await makeCanary(PASSCODE);
    const verify = (passcode: string, payload: Partial<SealedPayload> = {}) => {
      const c = { ...canary, ...payload };
      return verifyPasscode(passcode, c);
    };
    expect(await verify(PASSCODE)).toBe(true);
    expect(await verify('wrong')).toBe(false);
    expect(await verify('')).toBe(false);
    expect(await verify(PASSCODE, { salt: canary.salt.slice(1) })).toBe(false);
    expect(await verify(PASSCODE, { ciphertext: '***' })).toBe(false);
    expect(await verify(PASSCODE, { iv: '' })).toBe(false);
  });

  it.each([null, undefined, 'text'])(
    'takes a canary of %s for damage, never for a wrong passcode',
    async (canary) => {
      await expect(verifyPasscode(PASSCODE, canary as never)).rejects.toThrow(
        MISSING_COMPONENTS_MESSAGE,
      );
      await expect(openPayload(canary as never, PASSCODE)).rejects.toThrow(
        MISSING_COMPONENTS_MESSAGE,
      );
    },
  );

  it('refuses a payload of other text sealed under the right passcode', async () => {
    const other = await sealPayload(`${CANARY_TEXT} `, PASSCODE);
    expect(await verifyPasscode(PASSCODE, other)).toBe(false);
  });
});

describe('the derived key cache', () => {
  /** Node's Web Crypto, recording each derivation and the passcode bytes it was given. */
  function observedCrypto(failDerivation = false) {
    const derivations: Uint8Array[] = [];
    const subtle = new Proxy(webcrypto.subtle, {
      get(target, name) {
        if (name === 'importKey') {
          return (format: 'raw', material: Uint8Array, ...rest: unknown[]) => {
            derivations.push(material);
            return (target.importKey as (...args: unknown[]) => Promise<CryptoKey>)(
              format,
              material,
              ...rest,
            );
          };
        }
        if (name === 'deriveKey' && failDerivation)
          return () => Promise.reject(new DOMException('refused', 'OperationError'));
        const value = Reflect.get(target, name);
        return typeof value === 'function' ? value.bind(target) : value;
      },
    });
    const sealer = createPayloadSealer({
      subtle: subtle as unknown as SubtleCrypto,
      getRandomValues: nodeCrypto.getRandomValues.bind(webcrypto),
    });
    return { sealer, derivations };
  }

  it('derives once per seal, serves later opens from the cache until it is cleared', async () => {
    const { sealer, derivations } = observedCrypto();
    const sealed = await sealer.sealPayload('note', PASSCODE);
    expect(derivations).toHaveLength(1);

    await sealer.openPayload(sealed, PASSCODE);
    await sealer.openPayload(
      { ciphertext: sealed.ciphertext, salt: sealed.salt.toUpperCase(), iv: sealed.iv },
      PASSCODE,
    );
    expect(derivations).toHaveLength(1);

    sealer.clearKeyCache();
    await expect(sealer.openPayload(sealed, PASSCODE)).resolves.toBe('note');
    expect(derivations).toHaveLength(2);
  });

  it('keeps no key whose derivation was still running when the cache was cleared', async () => {
    const { sealer, derivations } = observedCrypto();
    const sealed = await sealer.sealPayload('note', PASSCODE);
    sealer.clearKeyCache();
    // an open and a seal in flight at the lock: both still finish for their callers
    const opening = sealer.openPayload(sealed, PASSCODE);
    const sealing = sealer.sealPayload('late', PASSCODE);
    sealer.clearKeyCache();
    await expect(opening).resolves.toBe('note');
    const late = await sealing;
    expect(derivations).toHaveLength(3);
    // neither key came back into the cache: each open derives again
    await sealer.openPayload(sealed, PASSCODE);
    await sealer.openPayload(late, PASSCODE);
    expect(derivations).toHaveLength(5);
  });

  it('keeps separate entries per passcode and per iteration count', async () => {
    const { sealer, derivations } = observedCrypto();
    const salt = new Uint8Array(16);
    const a = await sealer.deriveVaultKey('one', salt);
    expect(await sealer.deriveVaultKey('one', salt)).toBe(a);
    await sealer.deriveVaultKey('two', salt);
    await sealer.deriveVaultKey('one', salt, 1000);
    expect(derivations).toHaveLength(3);
  });

  it('wipes the passcode bytes after every derivation, successful or not', async () => {
    const ok = observedCrypto();
    await ok.sealer.deriveVaultKey(PASSCODE, new Uint8Array(16));
    expect(ok.derivations[0].every((b) => b === 0)).toBe(true);

    const failing = observedCrypto(true);
    await expect(failing.sealer.deriveVaultKey(PASSCODE, new Uint8Array(16))).rejects.toThrow(
      'refused',
    );
    expect(failing.derivations[0]).toHaveLength(PASSCODE.length);
    expect(failing.derivations[0].every((b) => b === 0)).toBe(true);
  });

  it('caches nothing for a failed derivation; sealing passes the platform error on, opening hides it', async () => {
    const { sealer, derivations } = observedCrypto(true);
    await expect(sealer.sealPayload('x', PASSCODE)).rejects.toThrow('refused');
    await expect(
      sealer.openPayload(
        { ciphertext: 'AAAAAAAAAAAAAAAAAAAAAA==', salt: '00'.repeat(16), iv: '00'.repeat(12) },
        PASSCODE,
      ),
    ).rejects.toThrow(INTEGRITY_MESSAGE);
    await expect(
      sealer.openPayload(
        { ciphertext: 'AAAAAAAAAAAAAAAAAAAAAA==', salt: '00'.repeat(16), iv: '00'.repeat(12) },
        PASSCODE,
      ),
    ).rejects.toThrow(INTEGRITY_MESSAGE);
    expect(derivations).toHaveLength(3);
  });

  describe('a canary key derived ahead, while the passcode is typed', () => {
    type Sealer = ReturnType<typeof observedCrypto>['sealer'];
    it.each<{
      case: string;
      typed: string[];
      between?: (sealer: Sealer) => void;
      submitted: string;
      derivations: number;
      matches: boolean;
    }>([
      // the check takes the key of the passcode submitted: nothing is derived twice
      {
        case: 'the passcode typed',
        typed: [PASSCODE],
        submitted: PASSCODE,
        derivations: 1,
        matches: true,
      },
      // only the newest text is held; the check derives the passcode submitted
      {
        case: 'a half-typed passcode',
        typed: ['pass'],
        submitted: PASSCODE,
        derivations: 2,
        matches: true,
      },
      {
        case: 'a wrong passcode',
        typed: ['wrong'],
        submitted: 'wrong',
        derivations: 1,
        matches: false,
      },
      {
        case: 'the passcode, then the cache cleared by a lock',
        typed: [PASSCODE],
        between: (sealer) => sealer.clearKeyCache(),
        submitted: PASSCODE,
        derivations: 2,
        matches: true,
      },
      {
        case: 'the passcode, then the unlock cancelled',
        typed: [PASSCODE],
        between: (sealer) => sealer.dropKeyAhead(),
        submitted: PASSCODE,
        derivations: 2,
        matches: true,
      },
    ])('$case', async ({ typed, between, submitted, derivations: expected, matches }) => {
      const { sealer, derivations } = observedCrypto();
      const canary = await sealer.makeCanary(PASSCODE);
      sealer.clearKeyCache();
      derivations.length = 0;
      for (const text of typed) await sealer.deriveCanaryKeyAhead(text, canary);
      between?.(sealer);
      await expect(sealer.verifyPasscode(submitted, canary)).resolves.toBe(matches);
      expect(derivations).toHaveLength(expected);
      // a right passcode's key is cached for the open vault; nothing else is kept anywhere
      await sealer.verifyPasscode(submitted, canary);
      expect(derivations).toHaveLength(matches ? expected : expected + 1);
    });

    it('a check submitted while the derivation ahead still runs waits for it instead of deriving again', async () => {
      const { sealer, derivations } = observedCrypto();
      const canary = await sealer.makeCanary(PASSCODE);
      sealer.clearKeyCache();
      derivations.length = 0;
      const ahead = sealer.deriveCanaryKeyAhead(PASSCODE, canary);
      await expect(sealer.verifyPasscode(PASSCODE, canary)).resolves.toBe(true);
      await ahead;
      expect(derivations).toHaveLength(1);
    });

    it('a derivation ahead that fails settles quietly and the check derives again', async () => {
      const { sealer, derivations } = observedCrypto(true);
      const canary = {
        ciphertext: 'AAAAAAAAAAAAAAAAAAAAAA==',
        salt: '00'.repeat(16),
        iv: '00'.repeat(12),
      };
      await expect(sealer.deriveCanaryKeyAhead(PASSCODE, canary)).resolves.toBeUndefined();
      await expect(
        sealer.deriveCanaryKeyAhead(PASSCODE, { ...canary, salt: 'not hex' }),
      ).resolves.toBeUndefined();
      await expect(sealer.verifyPasscode(PASSCODE, canary)).resolves.toBe(false);
      expect(derivations).toHaveLength(2);
    });
  });

  it('the page-wide cache is emptied by clearKeyCache', async () => {
    const sealed = await sealPayload('page', PASSCODE);
    clearKeyCache();
    await expect(openPayload(sealed, PASSCODE)).resolves.toBe('page');
  });
});

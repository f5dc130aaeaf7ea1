import { createHash, randomBytes, randomInt, webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { HmacSha256, Sha256 } from './incrementalHmac';
import { fromHex, toHex } from './byteCodecs';

const ascii = (text: string) => new TextEncoder().encode(text);

/** `bytes` cut at random places, some cuts empty, some inside a block and some across several. */
function randomPieces(bytes: Uint8Array): Uint8Array[] {
  const pieces: Uint8Array[] = [];
  let at = 0;
  while (at < bytes.length) {
    const size = randomInt(0, Math.min(bytes.length - at, 300) + 1);
    pieces.push(bytes.subarray(at, at + size));
    at += size;
  }
  return pieces;
}

async function webCryptoHmac(
  key: Uint8Array<ArrayBuffer>,
  message: Uint8Array<ArrayBuffer>,
): Promise<string> {
  const imported = await webcrypto.subtle.importKey(
    'raw',
    key,
    { name: 'HMAC', hash: 'SHA-256' },
    false,
    ['sign'],
  );
  return toHex(new Uint8Array(await webcrypto.subtle.sign('HMAC', imported, message)));
}

describe('SHA-256', () => {
  // FIPS 180-4's examples, and a message that fills the last block so the padding takes a new one
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    [
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
  ])('hashes %j as the standard says', (message, digest) => {
    expect(toHex(new Sha256().update(ascii(message)).digest())).toBe(digest);
  });

  it('hashes a million "a" fed in uneven pieces as the standard says', () => {
    const hash = new Sha256();
    for (const piece of randomPieces(new Uint8Array(1_000_000).fill(0x61))) hash.update(piece);
    expect(toHex(hash.digest())).toBe(
      'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0',
    );
  });

  // A backup feeds whole pieces of megabytes; a piece that is not a whole number of blocks leaves
  // the next one's blocks off their boundary, and the blocks a piece ends in are carried over
  const MIB = 1024 * 1024;
  it.each([
    ['pieces of whole blocks', [4 * MIB, 4 * MIB, MIB]],
    ['a first piece that ends inside a block', [1, 4 * MIB, 4 * MIB - 1, 3 * MIB]],
    ['pieces that each end inside a block', [4 * MIB + 63, 4 * MIB + 65, 127, MIB + 1]],
    ['one piece, then bytes one at a time', [9 * MIB - 200, ...Array<number>(200).fill(1)]],
  ])('hashes megabytes as Node does, fed in %s', (_, sizes) => {
    const message = new Uint8Array(randomBytes(sizes.reduce((sum, size) => sum + size, 0)));
    const hash = new Sha256();
    let at = 0;
    for (const size of sizes) {
      hash.update(message.subarray(at, at + size));
      at += size;
    }
    expect(toHex(hash.digest())).toBe(createHash('sha256').update(message).digest('hex'));
  });

  it('refuses to be fed or read after its digest', () => {
    const hash = new Sha256();
    hash.digest();
    expect(() => hash.update(ascii('x'))).toThrow(/already been finished/);
    expect(() => hash.digest()).toThrow(/already been finished/);
  });
});

describe('HMAC-SHA-256', () => {
  // RFC 4231's test cases 1 to 4, 6 and 7 (case 5 is a truncated code)
  const repeated = (byte: number, count: number) => toHex(new Uint8Array(count).fill(byte));
  it.each([
    [
      repeated(0x0b, 20),
      toHex(ascii('Hi There')),
      'b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7',
    ],
    [
      toHex(ascii('Jefe')),
      toHex(ascii('what do ya want for nothing?')),
      '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843',
    ],
    [
      repeated(0xaa, 20),
      repeated(0xdd, 50),
      '773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe',
    ],
    [
      '0102030405060708090a0b0c0d0e0f10111213141516171819',
      repeated(0xcd, 50),
      '82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b',
    ],
    [
      repeated(0xaa, 131),
      toHex(ascii('Test Using Larger Than Block-Size Key - Hash Key First')),
      '60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54',
    ],
    [
      repeated(0xaa, 131),
      toHex(
        ascii(
          'This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.',
        ),
      ),
      '9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2',
    ],
  ])('RFC 4231: key %s', (key, message, code) => {
    expect(toHex(new HmacSha256(fromHex(key)).update(fromHex(message)).digest())).toBe(code);
  });

  it('gives Web Crypto’s code for random keys and messages fed in random pieces', async () => {
    // keys shorter than, as long as and longer than a block; messages around block edges too
    for (const keyLength of [1, 32, 63, 64, 65, 200]) {
      for (const messageLength of [0, 55, 56, 64, 119, 120, 1000, randomInt(1, 70_000)]) {
        const key = new Uint8Array(randomBytes(keyLength));
        const message = new Uint8Array(randomBytes(messageLength));
        const hmac = new HmacSha256(key);
        for (const piece of randomPieces(message)) hmac.update(piece);
        expect(toHex(hmac.digest()), `key ${keyLength}, message ${messageLength}`).toBe(
          await webCryptoHmac(key, message),
        );
      }
    }
  });
});

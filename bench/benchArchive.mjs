// A large sealed archive for the benchmarks, written as the page writes one: every payload with
// its own salt, IV and derivation, the body under an HMAC keyed by its own derivation. Items are
// random-looking bytes (one random block, numbered), so nothing compresses or repeats by chance.
import { createCipheriv, createHash, createHmac, pbkdf2, randomBytes } from 'node:crypto';
import { closeSync, openSync, writeSync } from 'node:fs';
import { promisify } from 'node:util';

const derive = promisify(pbkdf2);

async function seal(data, passcode) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = await derive(passcode, salt, 100_000, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const sealed = Buffer.concat([cipher.update(data), cipher.final(), cipher.getAuthTag()]);
  return {
    ciphertext: sealed.toString('base64'),
    salt: salt.toString('hex'),
    iv: iv.toString('hex'),
  };
}

function headerLine(salt, hmac) {
  return JSON.stringify({
    format: 'tavrin-kelmire-vault-archive',
    version: 1,
    integrity: {
      algorithm: 'HMAC-SHA-256',
      keyDerivation: 'PBKDF2-HMAC-SHA-256',
      iterations: 100000,
      salt,
      hmac,
    },
  });
}

/**
 * Writes an archive of `items` files of `itemBytes` each, of the vault `vaultName`, to `path`.
 * Answers where the body and every payload's ciphertext text lie (the canary's first), the
 * file's size, the SHA-256 of the first item's plaintext and the seconds it took.
 */
export async function writeBenchArchive(path, { items, itemBytes, passcode, vaultName = 'Bench' }) {
  const started = Date.now();
  const base = randomBytes(itemBytes);
  const headerLength = headerLine('0'.repeat(32), '0'.repeat(64)).length + 1;
  const fd = openSync(path, 'w');
  const macSalt = randomBytes(16);
  const mac = createHmac('sha256', await derive(passcode, macSalt, 100_000, 32, 'sha256'));
  let offset = headerLength;
  const write = (text) => {
    const bytes = Buffer.from(text, 'utf8');
    writeSync(fd, bytes, 0, bytes.length, offset);
    mac.update(bytes);
    offset += bytes.length;
  };
  const payloads = [];
  const payload = (sealed) => {
    write('{"ciphertext":"');
    payloads.push({ offset, length: sealed.ciphertext.length, salt: sealed.salt, iv: sealed.iv });
    write(sealed.ciphertext);
    write(
      `","salt":"${sealed.salt}","iv":"${sealed.iv}","algorithm":"AES-GCM-256","iterations":100000,"tagLength":128}`,
    );
  };

  const name = JSON.stringify(vaultName);
  write(`{"exportedAt":"2026-12-16T12:00:00.000Z","vault":{"name":${name},"canary":`);
  payload(await seal(Buffer.from('TAVRIN_KELMIRE_CANARY_SEALED'), passcode));
  write(',"biometricEnrollment":false,"createdAt":"2026-12-01T08:00:00.000Z"},"items":[');
  // two derivations at a time: Node runs them on its thread pool
  let next = null;
  const plaintext = (n) => {
    const data = Buffer.from(base);
    data.writeUInt32BE(n, 0);
    return data;
  };
  const firstDigest = createHash('sha256').update(plaintext(0)).digest('hex');
  for (let n = 0; n < items; n++) {
    const current = next ?? seal(plaintext(n), passcode);
    next = n + 1 < items ? seal(plaintext(n + 1), passcode) : null;
    const sealed = await current;
    const id = `bench-${String(n).padStart(4, '0')}`;
    write(
      `${n ? ',' : ''}{"id":"${id}","vaultName":${name},"name":"item ${n}.bin","category":"File",` +
        `"mimeType":"application/octet-stream","size":${itemBytes},"encryptedPayload":`,
    );
    payload(sealed);
    write(',"createdAt":"2026-12-02T09:15:30.250Z"}');
  }
  write(']}\n');
  writeSync(
    fd,
    Buffer.from(headerLine(macSalt.toString('hex'), mac.digest('hex')) + '\n'),
    0,
    headerLength,
    0,
  );
  closeSync(fd);
  return {
    bodyOffset: headerLength,
    macSalt: macSalt.toString('hex'),
    payloads,
    size: offset,
    firstDigest,
    seconds: (Date.now() - started) / 1000,
  };
}

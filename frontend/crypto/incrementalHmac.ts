// SHA-256 and HMAC-SHA-256 over bytes given in pieces (FIPS 180-4, RFC 2104).
//
// Web Crypto signs only a whole message held at once. A sealed backup's code covers its whole
// body, which for a vault of large files is hundreds of megabytes: made in pieces, the body is
// handed on a piece at a time and never held whole, so its code has to be made the same way.
// Nothing else uses this: every other hash and code of the page stays Web Crypto's.

const ROUND_CONSTANTS = new Int32Array([
  0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
  0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
  0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
  0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
  0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
  0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
  0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
  0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]);

const INITIAL_STATE = [
  0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
];

const BLOCK_BYTES = 64;
export const SHA256_BYTES = 32;

/** A SHA-256 being fed: `update` as often as needed, then `digest` once. */
export class Sha256 {
  private readonly state = new Int32Array(INITIAL_STATE);
  private readonly schedule = new Int32Array(64);
  private readonly pending = new Uint8Array(BLOCK_BYTES);
  private pendingLength = 0;
  private length = 0;
  private done = false;

  update(bytes: Uint8Array): this {
    if (this.done) throw new Error('This hash has already been finished.');
    this.length += bytes.length;
    let at = 0;
    if (this.pendingLength > 0) {
      const taken = Math.min(BLOCK_BYTES - this.pendingLength, bytes.length);
      this.pending.set(bytes.subarray(0, taken), this.pendingLength);
      this.pendingLength += taken;
      at = taken;
      if (this.pendingLength < BLOCK_BYTES) return this;
      this.compress(this.pending, 0, BLOCK_BYTES);
      this.pendingLength = 0;
    }
    const whole = at + Math.floor((bytes.length - at) / BLOCK_BYTES) * BLOCK_BYTES;
    if (whole > at) this.compress(bytes, at, whole);
    this.pending.set(bytes.subarray(whole));
    this.pendingLength = bytes.length - whole;
    return this;
  }

  digest(): Uint8Array<ArrayBuffer> {
    if (this.done) throw new Error('This hash has already been finished.');
    // the padding: a 1 bit, zeros, and the length in bits as a 64-bit big-endian number
    const bits = this.length * 8;
    const tail = new Uint8Array(this.pendingLength < 56 ? BLOCK_BYTES : 2 * BLOCK_BYTES);
    tail.set(this.pending.subarray(0, this.pendingLength));
    tail[this.pendingLength] = 0x80;
    const view = new DataView(tail.buffer);
    view.setUint32(tail.length - 8, Math.floor(bits / 0x100000000));
    view.setUint32(tail.length - 4, bits >>> 0);
    this.compress(tail, 0, tail.length);
    this.done = true;
    this.pending.fill(0);
    const out = new Uint8Array(SHA256_BYTES);
    const outView = new DataView(out.buffer);
    for (let i = 0; i < 8; i++) outView.setInt32(i * 4, this.state[i]);
    this.state.fill(0);
    return out;
  }

  /** The blocks of `bytes` from `start` to `end` (a multiple of 64 bytes), into the state. */
  private compress(bytes: Uint8Array, start: number, end: number): void {
    const w = this.schedule;
    const k = ROUND_CONSTANTS;
    const s = this.state;
    let h0 = s[0];
    let h1 = s[1];
    let h2 = s[2];
    let h3 = s[3];
    let h4 = s[4];
    let h5 = s[5];
    let h6 = s[6];
    let h7 = s[7];
    for (let block = start; block < end; block += BLOCK_BYTES) {
      for (let i = 0; i < 16; i++) {
        const at = block + i * 4;
        w[i] = (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
      }
      for (let i = 16; i < 64; i++) {
        const x = w[i - 15];
        const y = w[i - 2];
        const s0 = ((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3);
        const s1 = ((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10);
        w[i] = (w[i - 16] + s0 + w[i - 7] + s1) | 0;
      }
      let a = h0;
      let b = h1;
      let c = h2;
      let d = h3;
      let e = h4;
      let f = h5;
      let g = h6;
      let h = h7;
      for (let i = 0; i < 64; i++) {
        const sum1 = ((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7));
        const choice = (e & f) ^ (~e & g);
        const t1 = (h + sum1 + choice + k[i] + w[i]) | 0;
        const sum0 = ((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10));
        const majority = (a & b) ^ (a & c) ^ (b & c);
        const t2 = (sum0 + majority) | 0;
        h = g;
        g = f;
        f = e;
        e = (d + t1) | 0;
        d = c;
        c = b;
        b = a;
        a = (t1 + t2) | 0;
      }
      h0 = (h0 + a) | 0;
      h1 = (h1 + b) | 0;
      h2 = (h2 + c) | 0;
      h3 = (h3 + d) | 0;
      h4 = (h4 + e) | 0;
      h5 = (h5 + f) | 0;
      h6 = (h6 + g) | 0;
      h7 = (h7 + h) | 0;
    }
    s[0] = h0;
    s[1] = h1;
    s[2] = h2;
    s[3] = h3;
    s[4] = h4;
    s[5] = h5;
    s[6] = h6;
    s[7] = h7;
  }
}

/**
 * An HMAC-SHA-256 being fed (RFC 2104): made with the key's raw bytes, which it does not keep
 * (only the two padded keys' hashes in progress), then `update` as often as needed and `digest`
 * once.
 */
export class HmacSha256 {
  private readonly inner = new Sha256();
  private readonly outer = new Sha256();

  constructor(key: Uint8Array) {
    const block = new Uint8Array(BLOCK_BYTES);
    // a key longer than a block is hashed first; a shorter one is padded with zeros
    block.set(key.length > BLOCK_BYTES ? new Sha256().update(key).digest() : key);
    const padded = new Uint8Array(BLOCK_BYTES);
    for (let i = 0; i < BLOCK_BYTES; i++) padded[i] = block[i] ^ 0x36;
    this.inner.update(padded);
    for (let i = 0; i < BLOCK_BYTES; i++) padded[i] = block[i] ^ 0x5c;
    this.outer.update(padded);
    block.fill(0);
    padded.fill(0);
  }

  update(bytes: Uint8Array): this {
    this.inner.update(bytes);
    return this;
  }

  digest(): Uint8Array<ArrayBuffer> {
    return this.outer.update(this.inner.digest()).digest();
  }
}

// The benchmark page: runs the page's real crypto and storage modules in the engine that loads
// it, and answers the driver (bench/runBench.mjs) through window.tkBench. Each figure is a ratio
// measured side by side in one page, so the engine's speed cancels out.
import { ACCEPTED_BASE64, REJECTED_BASE64 } from '../../frontend/testing/base64Cases';
import {
  BASE64_CHUNK_BYTES,
  fromBase64Forgiving,
  hasNativeBase64,
  toBase64Chunked,
} from '../../frontend/crypto/byteCodecs';
import {
  clearKeyCache,
  deriveVaultKey,
  fromBase64,
  openPayload,
  sealPayload,
  toBase64,
  toHex,
  type SealedPayload,
} from '../../frontend/crypto/sealedPayload';
import type { VaultItem } from '../../frontend/storage/records';
import { addItem, listItems, replaceItems, saveVault } from '../../frontend/storage/vaultDatabase';
import { previewBench } from './previewBench';
import { workspaceBench } from './workspaceBench';

const MiB = 1024 * 1024;
const PASSCODE = 'bench passcode \u{1F511}';

interface NativeBase64 {
  toBase64(this: Uint8Array): string;
}
interface NativeBase64Constructor {
  fromBase64(text: string): Uint8Array<ArrayBuffer>;
}

function randomBytes(length: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(length);
  for (let at = 0; at < length; at += 65_536)
    crypto.getRandomValues(bytes.subarray(at, at + 65_536));
  return bytes;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/**
 * Lets the engine run its timers and collect garbage between measurements; where the engine
 * lets the page ask for a collection (Chromium started with --expose-gc), it asks.
 */
async function settle(ms = 50) {
  (globalThis as { gc?: () => void }).gc?.();
  await new Promise((resolve) => setTimeout(resolve, ms));
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether the engine's Base64 and the chunked route agree here, on the same inputs as the unit tests. */
function selfCheck() {
  const mismatches: string[] = [];
  const sizes = [
    0,
    1,
    2,
    3,
    BASE64_CHUNK_BYTES - 1,
    BASE64_CHUNK_BYTES,
    BASE64_CHUNK_BYTES + 1,
    2 * BASE64_CHUNK_BYTES + 5,
    1_000_003,
  ];
  for (const size of sizes) {
    const bytes = randomBytes(size);
    const text = toBase64(bytes);
    if (text !== toBase64Chunked(bytes)) mismatches.push(`encoding of ${size} bytes`);
    if (!sameBytes(fromBase64(text), bytes) || !sameBytes(fromBase64Forgiving(text), bytes))
      mismatches.push(`decoding of ${size} bytes`);
  }
  const outcome = (decode: (text: string) => Uint8Array, text: string) => {
    try {
      return [...decode(text)].join(',');
    } catch {
      return 'error';
    }
  };
  for (const [label, text] of [...ACCEPTED_BASE64, ...REJECTED_BASE64]) {
    if (outcome(fromBase64, text) !== outcome(fromBase64Forgiving, text))
      mismatches.push(`decoding ${label}`);
  }
  return { userAgent: navigator.userAgent, native: hasNativeBase64(), mismatches };
}

async function derivation(rounds: number) {
  const times: number[] = [];
  for (let round = 0; round < rounds; round++) {
    clearKeyCache();
    const salt = randomBytes(16);
    times.push(await timed(() => deriveVaultKey(PASSCODE, salt)));
  }
  clearKeyCache();
  return { ms: median(times) };
}

/** The least any implementation must do: one derivation, AES-GCM both ways, the engine's Base64 both ways. */
async function floorSealOpen(data: Uint8Array<ArrayBuffer>) {
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const material = await crypto.subtle.importKey(
    'raw',
    new TextEncoder().encode(PASSCODE),
    'PBKDF2',
    false,
    ['deriveKey'],
  );
  const key = await crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 100_000 },
    material,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, data);
  const text = (Uint8Array.prototype as unknown as NativeBase64).toBase64.call(
    new Uint8Array(sealed),
  );
  const back = (Uint8Array as unknown as NativeBase64Constructor).fromBase64(text);
  const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, back);
  if (opened.byteLength !== data.length || toHex(salt).length !== 32)
    throw new Error('floor round trip lost bytes');
}

async function oursSealOpen(data: Uint8Array<ArrayBuffer>) {
  clearKeyCache();
  const sealed: SealedPayload = await sealPayload(data, PASSCODE);
  const opened = await openPayload(sealed, PASSCODE, 'buffer');
  if (opened.length !== data.length) throw new Error('seal and open lost bytes');
}

/** Each timing covers `repeat` runs, so that short runs stay well above the engine's clock resolution. */
async function sealOpen(mib: number, rounds: number, repeat = 1) {
  const data = randomBytes(mib * MiB);
  await oursSealOpen(data);
  await floorSealOpen(data);
  const ours: number[] = [];
  const floor: number[] = [];
  for (let round = 0; round < rounds; round++) {
    // alternate which runs first, so neither always meets the other's garbage
    const pair = round % 2 === 0 ? [oursSealOpen, floorSealOpen] : [floorSealOpen, oursSealOpen];
    for (const run of pair) {
      await settle();
      const ms = await timed(async () => {
        for (let i = 0; i < repeat; i++) await run(data);
      });
      (run === oursSealOpen ? ours : floor).push(ms / repeat);
    }
  }
  clearKeyCache();
  // best of the rounds: other work on the machine only ever adds time, so the fastest run of
  // each is the fairest estimate of what the code itself costs
  const best = (times: number[]) => Math.min(...times);
  return {
    oursMs: best(ours),
    floorMs: best(floor),
    ratio: best(ours) / best(floor),
    oursMedianMs: median(ours),
    floorMedianMs: median(floor),
  };
}

// ---- store --------------------------------------------------------------------------------

const runId = Date.now().toString(36);
const vaultNames = { full: `Full vault ${runId}`, empty: `Empty vault ${runId}` };
type Which = keyof typeof vaultNames;
const lists: Record<Which, VaultItem[]> = { full: [], empty: [] };
let itemCounter = 0;

function payloadOf(bytes: Uint8Array): SealedPayload {
  return {
    ciphertext: toBase64(bytes),
    salt: toHex(randomBytes(16)),
    iv: toHex(randomBytes(12)),
    algorithm: 'AES-GCM-256',
    iterations: 100000,
    tagLength: 128,
  };
}

function newItem(
  vaultName: string,
  name: string,
  category: VaultItem['category'],
  contentBytes: number,
): VaultItem {
  itemCounter += 1;
  return {
    id: `tavrin-${runId}${itemCounter.toString(36)}`,
    vaultName,
    name,
    category,
    mimeType: category === 'Text' ? 'text/plain' : 'application/octet-stream',
    size: contentBytes,
    // the content is sealed elsewhere; the store only sees Base64 of the right length
    encryptedPayload: payloadOf(randomBytes(contentBytes + 16)),
    createdAt: new Date().toISOString(),
  };
}

/** One vault holding `totalMiB` of files, added as the importer adds them, and one empty vault. */
async function storeSetup(totalMiB: number, fileMiB: number) {
  const start = performance.now();
  for (const name of Object.values(vaultNames)) {
    await saveVault({
      name,
      canary: payloadOf(randomBytes(44)),
      biometricEnrollment: false,
      createdAt: new Date().toISOString(),
    });
  }
  for (let i = 0; i < totalMiB / fileMiB; i++) {
    await addItem(
      vaultNames.full,
      newItem(vaultNames.full, `file-${i}.bin`, 'File', fileMiB * MiB),
    );
  }
  lists.full = await listItems(vaultNames.full);
  lists.empty = await listItems(vaultNames.empty);
  const storedMiB = lists.full.reduce((sum, item) => sum + item.size, 0) / MiB;
  return { storedMiB, items: lists.full.length, ms: performance.now() - start };
}

/** Adds small items (2 KiB files) to one of the two vaults one after another, as an import does; ms per item. */
async function storeAdd(which: Which, count: number) {
  await settle(10);
  const items = Array.from({ length: count }, () =>
    newItem(vaultNames[which], 'small.txt', 'File', 2048),
  );
  const ms = await timed(async () => {
    for (const item of items) await addItem(vaultNames[which], item);
  });
  lists[which] = [...lists[which], ...items];
  return { ms: ms / count };
}

/** Takes the small items of the add benchmark out again, untimed: the full vault holds its files, the empty one nothing. */
async function storeTrim() {
  lists.full = lists.full.filter((item) => item.category !== 'File' || item.size > 2048);
  await replaceItems(vaultNames.full, lists.full);
  await replaceItems(vaultNames.empty, []);
  lists.empty = [];
}

/** Saves an edited note `count` times, as the note editor does: the whole list is replaced; ms per save. */
async function storeReplace(which: Which, count: number) {
  await settle(10);
  const vaultName = vaultNames[which];
  const ms = await timed(async () => {
    for (let i = 0; i < count; i++) {
      const previous = lists[which].find((item) => item.category === 'Text');
      const note = {
        ...newItem(vaultName, `note ${itemCounter}`, 'Text', 600),
        ...(previous ? { id: previous.id } : {}),
      };
      const next = previous
        ? lists[which].map((item) => (item === previous ? note : item))
        : [...lists[which], note];
      await replaceItems(vaultName, next);
      lists[which] = next;
    }
  });
  return { ms: ms / count };
}

/** Reads a file's worth of bytes and seals it, as an import of that file does; keeps nothing. */
async function memorySeal(mib: number) {
  const start = performance.now();
  const file = randomBytes(mib * MiB);
  const sealed = await sealPayload(file, PASSCODE);
  clearKeyCache();
  return {
    ms: performance.now() - start,
    ciphertextLength: sealed.ciphertext.length,
    fileLength: file.length,
  };
}

/**
 * The same with only what any sealer must do: the engine's AES-GCM and its Base64 of the result,
 * with the file held throughout, as the importer holds it.
 */
async function memoryFloor(mib: number) {
  const start = performance.now();
  const file = randomBytes(mib * MiB);
  const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: randomBytes(12) }, key, file);
  const text = (Uint8Array.prototype as unknown as NativeBase64).toBase64.call(
    new Uint8Array(sealed),
  );
  return { ms: performance.now() - start, ciphertextLength: text.length, fileLength: file.length };
}

declare global {
  interface Window {
    tkBench: Record<string, (...args: never[]) => unknown>;
  }
}

window.tkBench = {
  selfCheck,
  derivation,
  sealOpen,
  storeSetup,
  storeAdd,
  storeTrim,
  storeReplace,
  memorySeal,
  memoryFloor,
  settle,
  ...workspaceBench,
  ...previewBench,
};
document.getElementById('state')!.textContent = 'ready';

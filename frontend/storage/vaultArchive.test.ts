// @vitest-environment node
import { createHmac, pbkdf2Sync, webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { createPayloadSealer, type WebCrypto } from '../crypto/sealedPayload';
import {
  ARCHIVE_DAMAGED_MESSAGE,
  ARCHIVE_HEADER_BYTES,
  ARCHIVE_SIGNATURE,
  type ArchiveSink,
  createVaultArchiver,
  NOT_AN_ARCHIVE_MESSAGE,
  probeArchiveHeader,
  VaultArchiveError,
  type PayloadChecker,
  type VaultArchiveContents,
} from './vaultArchive';
import { listedOf, type ListedItem, type VaultItem, type VaultRecord } from './records';

const nodeCrypto = webcrypto as unknown as WebCrypto;
const sealer = createPayloadSealer(nodeCrypto);
const archiver = createVaultArchiver(nodeCrypto);
const PASSCODE = 'correct horse ✓ ';
const NOW = new Date('2026-12-16T09:30:00.000Z');

const plaintexts: Record<string, string | Uint8Array> = {
  'tavrin-a1': 'Buy milk\nand ünïcödé 🍞',
  'tavrin-b2': '{"username":"ada","password":" p4ss ","notes":""}',
  'tavrin-c3': new Uint8Array([0, 1, 2, 250, 255, 10, 13]),
};

async function makeItem(
  id: string,
  name: string,
  category: VaultItem['category'],
  data: string | Uint8Array,
  vaultName = 'Personal',
): Promise<VaultItem> {
  return {
    id,
    vaultName,
    name,
    category,
    mimeType: category === 'Credential' ? 'application/json' : 'application/octet-stream',
    size: typeof data === 'string' ? data.length : data.byteLength,
    encryptedPayload: await sealer.sealPayload(data, PASSCODE),
    createdAt: '2026-12-01T10:00:00.000Z',
  };
}

let record: VaultRecord;
let items: VaultItem[];
let archive: string;
let stranger: VaultItem;

beforeAll(async () => {
  record = {
    name: 'Personal',
    canary: await sealer.makeCanary(PASSCODE),
    biometricEnrollment: false,
    createdAt: '2026-11-30T08:00:00.000Z',
  };
  items = [
    await makeItem('tavrin-c3', 'photo.png', 'Image', plaintexts['tavrin-c3']),
    await makeItem('tavrin-a1', 'Groceries', 'Text', plaintexts['tavrin-a1']),
    await makeItem('tavrin-b2', 'Mail', 'Credential', plaintexts['tavrin-b2']),
  ];
  stranger = await makeItem('tavrin-b5', 'extra', 'Text', 'slipped in');
  archive = await archiver.buildVaultArchive(record, items, PASSCODE, NOW);
});

/** The body as a JSON value, for cases that rewrite it and seal it again as a forger would. */
function bodyOf(text: string): { exportedAt: string; vault: VaultRecord; items: VaultItem[] } {
  return JSON.parse(text.slice(text.indexOf('\n') + 1));
}

/** A header over `body` computed with Node's own PBKDF2 and HMAC: a second implementation. */
function sealBody(body: string, passcode = PASSCODE): string {
  const salt = Buffer.alloc(16, 7);
  const key = pbkdf2Sync(Buffer.from(passcode, 'utf8'), salt, 100_000, 32, 'sha256');
  const mac = createHmac('sha256', key).update(Buffer.from(body, 'utf8')).digest('hex');
  const header = {
    format: 'tavrin-kelmire-vault-archive',
    version: 1,
    integrity: {
      algorithm: 'HMAC-SHA-256',
      keyDerivation: 'PBKDF2-HMAC-SHA-256',
      iterations: 100000,
      salt: salt.toString('hex'),
      hmac: mac,
    },
  };
  return `${JSON.stringify(header)}\n${body}`;
}

function replaceOnce(text: string, find: string, replacement: string): string {
  const at = text.indexOf(find);
  if (at < 0) throw new Error(`fixture lacks ${find}`);
  return text.slice(0, at) + replacement + text.slice(at + find.length);
}

/** Changes one character at `offset` places past the first `anchor` in the text. */
function flipAfter(text: string, anchor: string, offset = 0): string {
  const at = text.indexOf(anchor) + anchor.length + offset;
  const flipped = text[at] === 'A' ? 'B' : 'A';
  return text.slice(0, at) + flipped + text.slice(at + 1);
}

async function failureOf(promise: Promise<unknown>): Promise<VaultArchiveError> {
  const failure = await promise.then(
    () => undefined,
    (error: unknown) => error,
  );
  expect(failure).toBeInstanceOf(VaultArchiveError);
  return failure as VaultArchiveError;
}

describe('a vault archive', () => {
  it('reads back the record and the items as stored, in id order, each payload intact', async () => {
    const progress = vi.fn();
    const read: VaultArchiveContents = await archiver.readVaultArchive(archive, PASSCODE, progress);

    expect(read.record).toEqual(record);
    const sorted = [...items].sort((a, b) => (a.id < b.id ? -1 : 1));
    expect(read.items).toEqual(sorted);
    expect(progress.mock.calls).toEqual([
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
    for (const item of read.items) {
      const expected = plaintexts[item.id];
      const opened = await sealer.openPayload(
        item.encryptedPayload,
        PASSCODE,
        typeof expected === 'string' ? 'string' : 'buffer',
      );
      expect(opened).toEqual(expected);
    }
  });

  it('is a compact header line, then the body with the fields in the store order', () => {
    const [headerLine] = archive.split('\n', 1);
    expect(headerLine.startsWith(ARCHIVE_SIGNATURE)).toBe(true);
    expect(headerLine).toMatch(
      /^\{"format":"tavrin-kelmire-vault-archive","version":1,"integrity":\{"algorithm":"HMAC-SHA-256","keyDerivation":"PBKDF2-HMAC-SHA-256","iterations":100000,"salt":"[0-9a-f]{32}","hmac":"[0-9a-f]{64}"\}\}$/,
    );
    const body = archive.slice(headerLine.length + 1);
    expect(body.endsWith('}\n')).toBe(true);
    const parsed = bodyOf(archive);
    expect(Object.keys(parsed)).toEqual(['exportedAt', 'vault', 'items']);
    expect(parsed.exportedAt).toBe('2026-12-16T09:30:00.000Z');
    expect(Object.keys(parsed.vault)).toEqual([
      'name',
      'canary',
      'biometricEnrollment',
      'createdAt',
    ]);
    expect(Object.keys(parsed.items[0])).toEqual([
      'id',
      'vaultName',
      'name',
      'category',
      'mimeType',
      'size',
      'encryptedPayload',
      'createdAt',
    ]);
    expect(Object.keys(parsed.items[0].encryptedPayload)).toEqual([
      'ciphertext',
      'salt',
      'iv',
      'algorithm',
      'iterations',
      'tagLength',
    ]);
  });

  it('draws a fresh salt for its code each time', async () => {
    const again = await archiver.buildVaultArchive(record, items, PASSCODE, NOW);
    expect(again.split('\n', 1)[0]).not.toBe(archive.split('\n', 1)[0]);
    expect(again.slice(again.indexOf('\n'))).toBe(archive.slice(archive.indexOf('\n')));
  });

  it('from listed items read one at a time, is the archive of the whole items, read in id order', async () => {
    const byId = new Map(items.map((entry) => [entry.id, entry]));
    const read = vi.fn((entry: ListedItem) => Promise.resolve(byId.get(entry.id)!));
    const listed = items.map(listedOf);
    const built = await archiver.buildVaultArchive(record, { listed, read }, PASSCODE, NOW);
    expect(built.slice(built.indexOf('\n'))).toBe(archive.slice(archive.indexOf('\n')));
    expect(read.mock.calls.map(([entry]) => entry.id)).toEqual([
      'tavrin-a1',
      'tavrin-b2',
      'tavrin-c3',
    ]);
    expect(await archiver.readVaultArchive(built, PASSCODE)).toEqual(
      await archiver.readVaultArchive(archive, PASSCODE),
    );
    // an item the store gives back as another's is never archived under the listed one
    const swapped = { listed, read: () => Promise.resolve(items[0]) };
    await expect(archiver.buildVaultArchive(record, swapped, PASSCODE, NOW)).rejects.toThrow(
      'changed while the archive was being made',
    );
  });

  it('holds an empty vault', async () => {
    const empty = await archiver.buildVaultArchive(record, [], PASSCODE, NOW);
    expect(await archiver.readVaultArchive(empty, PASSCODE)).toEqual({ record, items: [] });
  });

  it('is not built under a passcode the vault does not open, nor from items it could not read back', async () => {
    await expect(archiver.buildVaultArchive(record, items, 'not it', NOW)).rejects.toThrow(
      'The passcode does not open vault "Personal".',
    );
    await expect(archiver.buildVaultArchive(record, items, '', NOW)).rejects.toThrow(
      'Master passcode is required for encryption.',
    );
    const foreign = { ...items[0], vaultName: 'Work' };
    await expect(archiver.buildVaultArchive(record, [foreign], PASSCODE, NOW)).rejects.toThrow(
      'belongs to vault "Work"',
    );
    await expect(
      archiver.buildVaultArchive(
        record,
        [items[0], { ...items[1], id: items[0].id }],
        PASSCODE,
        NOW,
      ),
    ).rejects.toThrow(`Two items share the id "${items[0].id}".`);
  });
});

describe('a vault archive made in pieces', () => {
  // one source of "random" bytes for both builds, so the salt of their codes is the same
  const fixedRandom: WebCrypto = {
    subtle: nodeCrypto.subtle,
    getRandomValues: <T extends ArrayBufferView | null>(array: T) => {
      if (array) new Uint8Array(array.buffer, array.byteOffset, array.byteLength).fill(0x5a);
      return array;
    },
  };
  const fixed = createVaultArchiver(fixedRandom);

  /** A sink that keeps what it is given, as a file would: the header line, then the pieces. */
  function keepingSink() {
    const pieces: Uint8Array[] = [];
    const sink: ArchiveSink<Uint8Array<ArrayBuffer>> = {
      piece: async (bytes) => {
        pieces.push(bytes.slice());
        bytes.fill(0); // the writer must not count on a piece it handed on
      },
      finish: async (header) =>
        new Uint8Array(await new Blob([header, ...(pieces as BlobPart[])]).arrayBuffer()),
    };
    return { sink, pieces };
  }

  // multi-byte characters in names and texts, so that pieces cut them between their bytes
  let wide: VaultItem[];
  beforeAll(async () => {
    wide = [
      ...items,
      await makeItem('tavrin-d4', 'ünïcödé 🍞 ✓', 'Text', '€'.repeat(3000)),
      await makeItem('tavrin-e5', 'big', 'File', new Uint8Array(70_000).fill(200)),
    ];
  });

  it.each([1, 3, 64, 4096, 1 << 20])(
    'in pieces of %i bytes is byte for byte the one-shot build',
    async (pieceBytes) => {
      const whole = new TextEncoder().encode(
        await fixed.buildVaultArchive(record, wide, PASSCODE, NOW),
      );
      const { sink, pieces } = keepingSink();
      const written = await fixed.writeVaultArchive(record, wide, PASSCODE, NOW, sink, pieceBytes);
      expect(written).toEqual(whole);
      expect(whole.indexOf(0x0a) + 1).toBe(ARCHIVE_HEADER_BYTES);
      // every piece full but the last
      expect(pieces.slice(0, -1).every((piece) => piece.length === pieceBytes)).toBe(true);
      expect(pieces.at(-1)!.length).toBeGreaterThan(0);
      expect(pieces.at(-1)!.length).toBeLessThanOrEqual(pieceBytes);
    },
  );

  it('reads back whole, an empty vault too, under a fresh salt each time', async () => {
    const first = keepingSink();
    const written = await archiver.writeVaultArchive(record, wide, PASSCODE, NOW, first.sink, 999);
    const read = await archiver.readVaultArchive(written, PASSCODE);
    expect(read.items.map((item) => item.id)).toEqual(wide.map((item) => item.id).sort());
    const second = keepingSink();
    const again = await archiver.writeVaultArchive(record, wide, PASSCODE, NOW, second.sink);
    expect(again.subarray(0, ARCHIVE_HEADER_BYTES)).not.toEqual(
      written.subarray(0, ARCHIVE_HEADER_BYTES),
    );
    const empty = await archiver.writeVaultArchive(record, [], PASSCODE, NOW, keepingSink().sink);
    expect(await archiver.readVaultArchive(empty, PASSCODE)).toEqual({ record, items: [] });
  });

  it('from items read several at a time is the same file, each item read once and in order', async () => {
    // many small items and a few listed as large files, so that both bounds of a read count
    const many = [...wide];
    for (let n = 0; n < 70; n++) {
      many.push({
        ...items[n % 3],
        id: `tavrin-m${String(n).padStart(2, '0')}`,
        size: n % 9 === 0 ? 3 << 20 : n,
      });
    }
    const byId = new Map(many.map((entry) => [entry.id, entry]));
    const batches: string[][] = [];
    const readSeveral = (several: readonly ListedItem[]) => {
      batches.push(several.map((entry) => entry.id));
      return several.map((entry) => Promise.resolve(byId.get(entry.id)!));
    };
    const read = () => Promise.reject(new Error('read alone'));
    const listed = many.map(listedOf);
    const whole = await fixed.writeVaultArchive(
      record,
      many,
      PASSCODE,
      NOW,
      keepingSink().sink,
      4096,
    );
    const { sink } = keepingSink();
    const written = await fixed.writeVaultArchive(
      record,
      { listed, read, readSeveral },
      PASSCODE,
      NOW,
      sink,
      4096,
    );
    expect(written).toEqual(whole);
    expect(batches.flat()).toEqual(many.map((entry) => entry.id).sort());
    for (const batch of batches) {
      const listedBytes = batch.reduce((sum, id) => sum + byId.get(id)!.size, 0);
      expect(batch.length).toBeLessThanOrEqual(32);
      if (batch.length > 1)
        expect(listedBytes - byId.get(batch.at(-1)!)!.size).toBeLessThan(2 << 20);
    }

    // a read that fails, or an item given back as another, ends the file where its turn comes
    for (const [reason, answer] of [
      [
        'the disk failed',
        (id: string) =>
          id === 'tavrin-m40'
            ? Promise.reject(new Error('the disk failed'))
            : Promise.resolve(byId.get(id)!),
      ],
      [
        'changed while the archive was being made',
        (id: string) => Promise.resolve(byId.get(id === 'tavrin-m40' ? 'tavrin-m41' : id)!),
      ],
    ] as const) {
      const finish = vi.fn(async () => new Uint8Array());
      const failing = {
        listed,
        read,
        readSeveral: (several: readonly ListedItem[]) => several.map((entry) => answer(entry.id)),
      };
      await expect(
        fixed.writeVaultArchive(
          record,
          failing,
          PASSCODE,
          NOW,
          { piece: async () => undefined, finish },
          4096,
        ),
      ).rejects.toThrow(reason);
      expect(finish).not.toHaveBeenCalled();
    }
  });

  it('stops at a refused piece and never finishes, nor starts under a wrong passcode', async () => {
    const given: number[] = [];
    const finish = vi.fn(async () => 'done');
    const refusing: ArchiveSink<string> = {
      piece: async (bytes) => {
        given.push(bytes.length);
        if (given.length === 2) throw new Error('the disk is full');
      },
      finish,
    };
    await expect(
      archiver.writeVaultArchive(record, wide, PASSCODE, NOW, refusing, 1000),
    ).rejects.toThrow('the disk is full');
    expect(finish).not.toHaveBeenCalled();
    // one piece may be on its way when the refusal is heard, never more
    expect(given.length).toBeLessThanOrEqual(3);
    given.length = 0;
    await expect(
      archiver.writeVaultArchive(record, wide, 'not it', NOW, refusing, 1000),
    ).rejects.toThrow('The passcode does not open vault "Personal".');
    expect(given).toEqual([]);
  });
});

describe('a vault archive proven side by side', () => {
  /** A checker of two lanes whose answers the test hands out, in any order. */
  function heldChecker(fails: (ciphertext: string) => boolean = () => false) {
    const waiting: { ciphertext: string; resolve: () => void; reject: (e: Error) => void }[] = [];
    const checker: PayloadChecker = {
      size: 2,
      check: (payload) =>
        new Promise<void>((resolve, reject) =>
          waiting.push({ ciphertext: payload.ciphertext, resolve, reject }),
        ),
    };
    const answer = async (at: number) => {
      await vi.waitUntil(() => waiting.length > at);
      const [entry] = waiting.splice(at, 1);
      if (fails(entry.ciphertext)) entry.reject(new Error('Decryption integrity failure.'));
      else entry.resolve();
    };
    return { checker, waiting, answer };
  }

  it('tells the progress in the order of the items, whichever check ends first', async () => {
    const progress = vi.fn();
    const { checker, waiting, answer } = heldChecker();
    const reading = archiver.readVaultArchive(archive, PASSCODE, progress, undefined, checker);
    await vi.waitUntil(() => waiting.length === 3);
    // the last item first, then the second: nothing can be told before the first is proven
    await answer(2);
    await answer(1);
    expect(progress).not.toHaveBeenCalled();
    await answer(0);
    await reading;
    expect(progress.mock.calls).toEqual([
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
  });

  it('a payload that does not open is damage, though the ones after it opened', async () => {
    const progress = vi.fn();
    const second = bodyOf(archive).items[1].encryptedPayload.ciphertext;
    const { checker, answer } = heldChecker((ciphertext) => ciphertext === second);
    const reading = failureOf(
      archiver.readVaultArchive(archive, PASSCODE, progress, undefined, checker),
    );
    await answer(2);
    await answer(0);
    await answer(0);
    expect((await reading).message).toBe(ARCHIVE_DAMAGED_MESSAGE);
    expect(progress.mock.calls).toEqual([[1, 3]]);
  });
});

describe('a changed archive is refused with one message', () => {
  // Each case changes what an attacker or a bad disk could change without the passcode.
  const tamperings: [string, (text: string) => string][] = [
    ['a byte of a payload', (t) => flipAfter(t, '"id":"tavrin-b2"', 100)],
    ['a byte of an item name', (t) => replaceOnce(t, '"name":"Groceries"', '"name":"Groceriez"')],
    ['a byte of the vault record', (t) => replaceOnce(t, '"2026-11-30T08', '"2026-11-30T09')],
    ['a byte of the export time', (t) => replaceOnce(t, '"2026-12-16T09:30', '"2026-12-16T09:31')],
    ['a digit of the header code', (t) => flipAfter(t, '"hmac":"', 5)],
    ['a digit of the header salt', (t) => flipAfter(t, '"salt":"', 0)],
    [
      'the header iteration count',
      (t) => replaceOnce(t, '"iterations":100000,"salt"', '"iterations":1,"salt"'),
    ],
    [
      'an item dropped',
      (t) => {
        const body = bodyOf(t);
        body.items.splice(1, 1);
        return t.slice(0, t.indexOf('\n') + 1) + JSON.stringify(body) + '\n';
      },
    ],
    [
      'an item added',
      (t) => {
        const body = bodyOf(t);
        body.items.splice(2, 0, stranger);
        return t.slice(0, t.indexOf('\n') + 1) + JSON.stringify(body) + '\n';
      },
    ],
    [
      'two items swapped',
      (t) => {
        const body = bodyOf(t);
        [body.items[0], body.items[1]] = [body.items[1], body.items[0]];
        return t.slice(0, t.indexOf('\n') + 1) + JSON.stringify(body) + '\n';
      },
    ],
    ['the last line feed cut off', (t) => t.slice(0, -1)],
    ['truncated in the middle', (t) => t.slice(0, Math.floor(t.length / 2))],
    ['truncated after the header', (t) => t.slice(0, t.indexOf('\n') + 1)],
    ['truncated inside the header', (t) => t.slice(0, t.indexOf('\n') - 3)],
    ['a line feed added at the end', (t) => t + '\n'],
    ['carriage returns before the line feeds', (t) => t.replaceAll('\n', '\r\n')],
  ];

  it.each(tamperings)('%s', async (_label, tamper) => {
    const changed = tamper(archive);
    expect(changed).not.toBe(archive);
    const failure = await failureOf(archiver.readVaultArchive(changed, PASSCODE));
    expect(failure.kind).toBe('damaged');
    expect(failure.message).toBe(ARCHIVE_DAMAGED_MESSAGE);
  });

  it.each([
    ['a wrong passcode', 'correct horse ✓'],
    ['another case', 'Correct horse ✓ '],
    ['an empty passcode', ''],
  ])('%s gives the same message', async (_label, passcode) => {
    const failure = await failureOf(archiver.readVaultArchive(archive, passcode));
    expect(failure.message).toBe(ARCHIVE_DAMAGED_MESSAGE);
  });

  it('reports no progress for an archive whose code does not hold', async () => {
    const progress = vi.fn();
    await failureOf(
      archiver.readVaultArchive(flipAfter(archive, '"id":"tavrin-c3"', 120), PASSCODE, progress),
    );
    expect(progress).not.toHaveBeenCalled();
  });
});

describe('an archive forged by someone who knows the passcode is still checked', () => {
  // The code holds in each of these; what the body says must hold as well.
  const forgeries: [string, (body: ReturnType<typeof bodyOf>) => string][] = [
    ['a body that is not JSON', () => 'not json at all\n'],
    ['a body that is a JSON list', () => '[]\n'],
    ['no items list', (b) => JSON.stringify({ exportedAt: b.exportedAt, vault: b.vault })],
    [
      'an item of another vault',
      (b) =>
        JSON.stringify({
          ...b,
          items: b.items.map((i, n) => (n === 1 ? { ...i, vaultName: 'Work' } : i)),
        }),
    ],
    [
      'two items with one id',
      (b) => JSON.stringify({ ...b, items: [b.items[0], b.items[0], b.items[2]] }),
    ],
    [
      'items out of id order',
      (b) => JSON.stringify({ ...b, items: [b.items[1], b.items[0], b.items[2]] }),
    ],
    [
      'a payload that does not open',
      (b) => {
        const [first, ...rest] = b.items;
        const payload = { ...first.encryptedPayload, iv: rest[0].encryptedPayload.iv };
        return JSON.stringify({ ...b, items: [{ ...first, encryptedPayload: payload }, ...rest] });
      },
    ],
    [
      'a payload with an odd-length salt',
      (b) => {
        const [first, ...rest] = b.items;
        const payload = { ...first.encryptedPayload, salt: first.encryptedPayload.salt.slice(1) };
        return JSON.stringify({ ...b, items: [{ ...first, encryptedPayload: payload }, ...rest] });
      },
    ],
    [
      'an unknown category',
      (b) => JSON.stringify({ ...b, items: [{ ...b.items[0], category: 'Folder' }] }),
    ],
    ['a negative size', (b) => JSON.stringify({ ...b, items: [{ ...b.items[0], size: -1 }] })],
    [
      'a vault without a name',
      (b) => JSON.stringify({ ...b, vault: { ...b.vault, name: '' }, items: [] }),
    ],
    [
      'a canary of another vault',
      (b) => JSON.stringify({ ...b, vault: { ...b.vault, canary: b.items[0].encryptedPayload } }),
    ],
  ];

  it.each(forgeries)('%s', async (_label, forge) => {
    const forged = sealBody(forge(bodyOf(archive)));
    const failure = await failureOf(archiver.readVaultArchive(forged, PASSCODE));
    expect(failure.message).toBe(ARCHIVE_DAMAGED_MESSAGE);
  });

  it('and the same body sealed the same way, unchanged, reads', async () => {
    const resealed = sealBody(archive.slice(archive.indexOf('\n') + 1));
    expect((await archiver.readVaultArchive(resealed, PASSCODE)).items).toHaveLength(3);
  });
});

describe('a file that is not an archive', () => {
  it.each([
    ['empty', ''],
    ['a PNG signature', '\x89PNG\r\n\x1a\n'],
    ['other JSON', '{"name":"Personal"}\n{}\n'],
    ['another format', '{"format":"something-else","version":1}\n{}\n'],
    ['the header not at the very start', ` ${ARCHIVE_SIGNATURE}"version":1}\n{}\n`],
  ])('%s says so before any passcode is used', async (_label, text) => {
    const failure = await failureOf(archiver.readVaultArchive(text, PASSCODE));
    expect(failure.kind).toBe('not-an-archive');
    expect(failure.message).toBe(NOT_AN_ARCHIVE_MESSAGE);
  });

  it('a later version is named as such', async () => {
    const later = replaceOnce(archive, '"version":1,', '"version":2,');
    const failure = await failureOf(archiver.readVaultArchive(later, PASSCODE));
    expect(failure.kind).toBe('unsupported-version');
    expect(failure.message).toBe('unsupported archive version: 2');
  });

  it('a huge first line is refused without reading it through', async () => {
    const huge = ARCHIVE_SIGNATURE + '"pad":"' + 'x'.repeat(20_000_000) + '"}\n{}\n';
    const subtle = { importKey: vi.fn(), deriveKey: vi.fn(), verify: vi.fn() };
    const watched = createVaultArchiver({
      subtle,
      getRandomValues: vi.fn(),
    } as unknown as WebCrypto);
    const failure = await failureOf(watched.readVaultArchive(huge, PASSCODE));
    expect(failure.message).toBe(ARCHIVE_DAMAGED_MESSAGE);
    expect(subtle.importKey).not.toHaveBeenCalled();
  });
});

describe("an archive's header probed alone", () => {
  /** A picked file that records which of its bytes were read. */
  function pickedFile(text: string): { file: Blob; read: [number, number][] } {
    const whole = new Blob([text]);
    const read: [number, number][] = [];
    const file = {
      size: whole.size,
      slice(start = 0, end = whole.size) {
        read.push([start, Math.min(end, whole.size)]);
        return whole.slice(start, end);
      },
    };
    Object.setPrototypeOf(file, Blob.prototype);
    return { file: file as Blob, read };
  }

  it.each([
    ['a sound archive', () => archive, null],
    ['no archive', () => '{"name":"Personal"}\n{}\n', NOT_AN_ARCHIVE_MESSAGE],
    [
      'a later version',
      () => replaceOnce(archive, '"version":1,', '"version":2,'),
      'unsupported archive version: 2',
    ],
    [
      'a damaged header',
      () => replaceOnce(archive, '"hmac":"', '"hmac":"0'),
      ARCHIVE_DAMAGED_MESSAGE,
    ],
    ['a changed body (only the passcode finds it)', () => archive.replace(/.$/s, ' '), null],
  ])('%s, from its first kilobytes alone', async (_label, text, message) => {
    const { file, read } = pickedFile(text());
    const probed = probeArchiveHeader(file);
    if (message === null) await expect(probed).resolves.toBeUndefined();
    else expect((await failureOf(probed)).message).toBe(message);
    for (const [start, end] of read) expect(end - start).toBeLessThanOrEqual(3 + 4096 + 1);
    expect(read.length).toBeGreaterThan(0);
  });
});

describe('the worked example in docs/archive-format.md', () => {
  it('reads with the passcode it shows', async () => {
    const doc = readFileSync(new URL('../../docs/archive-format.md', import.meta.url), 'utf8');
    const passcode = /Passcode: `([^`]+)`/.exec(doc)?.[1];
    const example = /```text\n(\{"format":"tavrin-kelmire-vault-archive"[^]*?\n)```/.exec(doc)?.[1];
    expect(passcode).toBeDefined();
    expect(example).toBeDefined();
    const read = await archiver.readVaultArchive(example!, passcode!);
    expect(read.items.map((item) => item.category)).toEqual(['Text', 'Credential', 'File']);
  });
});

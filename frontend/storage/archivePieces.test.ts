import { describe, expect, it } from 'vitest';
import { codeInPlace } from '../crypto/pieceCoder';
import type { SealedPayload } from '../crypto/sealedPayload';
import { itemInStoreOrder, PieceWriter, type ArchiveSink } from './archivePieces';
import type { VaultItem } from './records';

const payload: SealedPayload = {
  ciphertext: 'q83vASNFZ4mrze8BI0VniQ==',
  salt: '00112233445566778899aabbccddeeff',
  iv: '000102030405060708090a0b',
  algorithm: 'AES-GCM-256',
  iterations: 100000,
  tagLength: 128,
};

const item: VaultItem = {
  id: 'tavrin-a1',
  vaultName: 'Personal',
  name: 'Groceries',
  category: 'Text',
  mimeType: 'text/plain',
  size: 16,
  encryptedPayload: payload,
  createdAt: '2026-12-01T10:00:00.000Z',
};

/** The item with some members replaced, as a damaged or odd store could hand it over. */
const changed = (members: object, sealed: object = {}) =>
  ({
    ...item,
    ...members,
    encryptedPayload: { ...payload, ...sealed },
  }) as unknown as VaultItem;

// A long ciphertext, so that it runs over many pieces
const LONG = 'AbC+/09='.repeat(700);

// What the store might hold that JSON has to escape, or that is not one byte a character
const awkward: [string, VaultItem][] = [
  ['a plain item', item],
  ['quotes and backslashes in the name', changed({ name: 'say "hi" \\ C:\\tmp\\' })],
  ['control characters', changed({ name: 'tab\there\nline\u0000nul\u001f\u007f' })],
  ['characters beyond ASCII and the BMP', changed({ name: 'ünïcödé € 🍞🔐 ✓', vaultName: 'Ω' })],
  ['lone surrogates', changed({ name: 'a\ud800b', id: '\udc00x\ud83d' })],
  ['a long ciphertext', changed({}, { ciphertext: LONG })],
  ['an empty ciphertext', changed({}, { ciphertext: '' })],
  ['an escape at the start', changed({}, { ciphertext: `"${LONG}` })],
  ['a control character in the middle', changed({}, { ciphertext: `${LONG}\n${LONG}` })],
  ['a backslash at the end', changed({}, { ciphertext: `${LONG}\\` })],
  ['non-ASCII in the ciphertext', changed({}, { ciphertext: `${LONG}é🍞${LONG}` })],
  ['a lone surrogate in the ciphertext', changed({}, { ciphertext: `${LONG}\udbff` })],
  ['a pair cut by a lone one', changed({}, { ciphertext: `AB\ud83d\ud83d\udd10CD` })],
  ['no ciphertext', changed({}, { ciphertext: undefined })],
  ['a ciphertext that is no text', changed({}, { ciphertext: 12345 })],
  ['members left out', changed({ mimeType: undefined, createdAt: undefined })],
  [
    'every listed member left out',
    changed({
      id: undefined,
      vaultName: undefined,
      name: undefined,
      category: undefined,
      mimeType: undefined,
      size: undefined,
    }),
  ],
  [
    'every sealing member but the text left out',
    { ...item, encryptedPayload: { ciphertext: LONG } } as unknown as VaultItem,
  ],
  [
    'numbers JSON writes otherwise',
    changed({ size: Number.NaN, createdAt: -0 }, { iterations: Infinity }),
  ],
  [
    'a date and a nested value',
    changed({ createdAt: new Date(Date.UTC(2026, 11, 1)), name: { a: [1, 'x"'] } }),
  ],
];

/** Everything handed to the sink, in order, with every piece the writer's size but the last. */
async function written(pieceBytes: number, write: (writer: PieceWriter<void>) => Promise<void>) {
  const pieces: Uint8Array[] = [];
  const sink: ArchiveSink<void> = {
    piece: async (bytes) => {
      pieces.push(bytes.slice());
      bytes.fill(0); // the writer must not count on a piece it handed on
    },
    finish: async () => undefined,
  };
  const writer = new PieceWriter(pieceBytes, codeInPlace(new Uint8Array(32)), sink);
  await write(writer);
  await writer.end();
  expect(pieces.slice(0, -1).every((piece) => piece.length === pieceBytes)).toBe(true);
  return new Uint8Array(await new Blob(pieces as BlobPart[]).arrayBuffer());
}

describe("an item written into a backup's pieces", () => {
  it.each(awkward)('is the bytes of its JSON text: %s', async (_, awkwardItem) => {
    const expected = new TextEncoder().encode(`,${JSON.stringify(itemInStoreOrder(awkwardItem))}`);
    // pieces that cut characters of two, three and four bytes, and one larger than the item
    for (const pieceBytes of [1, 2, 3, 5, 64, 1 << 16]) {
      const bytes = await written(pieceBytes, (writer) => writer.addItem(',', awkwardItem));
      expect(bytes, `pieces of ${pieceBytes} bytes`).toEqual(expected);
    }
  });

  it('follows the text before it without a gap, items one after another', async () => {
    const items = awkward.map(([, awkwardItem]) => awkwardItem);
    const expected = new TextEncoder().encode(
      `{"items":[${items.map((one) => JSON.stringify(itemInStoreOrder(one))).join(',')}]}`,
    );
    for (const pieceBytes of [7, 4096]) {
      const bytes = await written(pieceBytes, async (writer) => {
        await writer.add('{"items":[');
        for (const [index, one] of items.entries()) await writer.addItem(index ? ',' : '', one);
        await writer.add(']}');
      });
      expect(bytes).toEqual(expected);
    }
  });
});

describe('text written into pieces', () => {
  it.each([
    ['ASCII', 'plain text'],
    ['characters of two, three and four bytes', 'é€🍞'.repeat(40)],
    ['lone surrogates, which TextEncoder writes as U+FFFD', 'a\ud800b\udfffc'],
  ])('is its UTF-8, cut anywhere: %s', async (_, text) => {
    for (const pieceBytes of [1, 2, 3, 4, 5, 1000]) {
      const bytes = await written(pieceBytes, (writer) => writer.add(text));
      expect(bytes).toEqual(new TextEncoder().encode(text));
    }
  });
});

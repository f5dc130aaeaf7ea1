// Makes the archives the command-line tool is tested on, with the page's own export code (run
// through Vite's module runner, so the TypeScript is the very source the page is built from).
//
//   node tests/archive/make_archives.mjs OUT_DIR     the test fixtures, see below
//   node tests/archive/make_archives.mjs --example   a small archive on standard output
//
// OUT_DIR receives:
//   passcode              the passcode of every archive, exactly, without a line feed
//   sample.tkvault        a note, a credential, a file, an image and an empty note
//   sample/<id>           the plaintext of each of its items, byte for byte
//   hostile.tkvault       items whose names try to leave the output folder or clash
//   hostile/<id>          their plaintexts
//   large.tkvault         six items of 8 MiB each, more than the tool is given to hold
//   large.sha256          "<id> <SHA-256 of its plaintext>" per line
//   refused/<case>.tkvault  copies of sample.tkvault, each changed in one way that must be
//                         refused: tampered without the passcode, or forged with it
import { createHash, createHmac, pbkdf2Sync, randomBytes, webcrypto } from 'node:crypto';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const root = fileURLToPath(new URL('../..', import.meta.url));
const load = async (path) =>
  (await runnerImport(join(root, path), { configFile: false, logLevel: 'silent' })).module;
const { createPayloadSealer } = await load('frontend/crypto/sealedPayload.ts');
const { createVaultArchiver } = await load('frontend/storage/vaultArchive.ts');

const sealer = createPayloadSealer(webcrypto);
const archiver = createVaultArchiver(webcrypto);

/** Builds a vault of `contents` ([id, name, category, mimeType, data]) and its archive. */
async function makeArchive(vaultName, passcode, contents, now) {
  const record = {
    name: vaultName,
    canary: await sealer.makeCanary(passcode),
    biometricEnrollment: false,
    createdAt: '2026-12-01T08:00:00.000Z',
  };
  const items = [];
  for (const [id, name, category, mimeType, data] of contents) {
    items.push({
      id,
      vaultName,
      name,
      category,
      mimeType,
      size: typeof data === 'string' ? data.length : data.byteLength,
      encryptedPayload: await sealer.sealPayload(data, passcode),
      createdAt: '2026-12-02T09:15:30.250Z',
    });
  }
  return archiver.buildVaultArchive(record, items, passcode, now);
}

function credential(username, password, notes) {
  return JSON.stringify({ username, password, notes });
}

if (process.argv[2] === '--example') {
  const text = await makeArchive(
    'Example',
    'correct horse battery staple',
    [
      ['tavrin-1note', 'Hello', 'Text', 'text/plain', 'Hello, archive.'],
      ['tavrin-2cred', 'Mail', 'Credential', 'application/json', credential('ada', 's3cret', '')],
      ['tavrin-3file', 'hi.txt', 'File', 'text/plain', new TextEncoder().encode('hi\n')],
    ],
    new Date('2026-12-16T12:00:00.000Z'),
  );
  process.stdout.write(text);
  process.exit(0);
}

const out = process.argv[2];
if (!out) {
  console.error('usage: make_archives.mjs OUT_DIR | --example');
  process.exit(2);
}
rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'refused'), { recursive: true });

// spaces at both ends and a non-ASCII letter: the tool must take the line exactly
const passcode = ' pass phrase ✓ ';
writeFileSync(join(out, 'passcode'), passcode);
const now = new Date('2026-12-16T12:00:00.000Z');

const everyByte = Uint8Array.from({ length: 256 }, (_, i) => i);
const pngLike = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]);
const sample = [
  ['tavrin-a1', 'Groceries', 'Text', 'text/plain', 'Milk\nBread 🍞\r\nÜmlaut\u0000end'],
  [
    'tavrin-b2',
    'Mail login',
    'Credential',
    'application/json',
    credential('ada', ' p "w" \\ ', 'two\nlines'),
  ],
  ['tavrin-c3', 'every byte.bin', 'File', 'application/octet-stream', everyByte],
  ['tavrin-d4', 'photo.png', 'Image', 'image/png', pngLike],
  ['tavrin-e5', 'Empty', 'Text', 'text/plain', ''],
];
const hostile = [
  ['tavrin-h01', '../../escape.txt', 'File', 'text/plain', 'escape'],
  ['tavrin-h02', '/etc/passwd', 'File', 'text/plain', 'absolute'],
  ['tavrin-h03', 'dir\\sub/inner.bin', 'File', 'text/plain', 'separators'],
  ['tavrin-h04', '..', 'File', 'text/plain', 'dot dot'],
  ['tavrin-h05', '.', 'File', 'text/plain', 'dot'],
  ['tavrin-h06', '', 'File', 'text/plain', 'empty name'],
  ['tavrin-h07', 'x'.repeat(996) + '.bin', 'File', 'text/plain', 'long'],
  ['tavrin-h08', 'bell\u0007new\nline\ttab\u001b[31m.txt', 'File', 'text/plain', 'controls'],
  ['tavrin-h09', 'same.bin', 'File', 'text/plain', 'first of two'],
  ['tavrin-h10', 'same.bin', 'Image', 'image/png', 'second of two'],
  ['tavrin-h11', 'notes/../../up', 'Text', 'text/plain', 'a note'],
  ['tavrin-h12', 'é'.repeat(300), 'Credential', 'application/json', credential('', 'x', '')],
  // a lone surrogate, which the page's JSON writer escapes as \ud800
  ['tavrin-h13', 'lone \ud800 half.txt', 'File', 'text/plain', 'half a character'],
  // characters that hide text: "invoice\u202egnp.exe" shows as "invoiceexe.png"
  ['tavrin-h14', 'invoice\u202egnp.exe', 'File', 'text/plain', 'right to left'],
  ['tavrin-h15', 'next\u0085line\u2028sep.txt', 'File', 'text/plain', 'C1 and a separator'],
];

async function writeVault(name, contents) {
  const text = await makeArchive('Personal', passcode, contents, now);
  writeFileSync(join(out, `${name}.tkvault`), text);
  mkdirSync(join(out, name));
  for (const [id, , , , data] of contents) writeFileSync(join(out, name, id), data);
  return text;
}

const archive = await writeVault('sample', sample);
await writeVault('hostile', hostile);

const large = Array.from({ length: 6 }, (_, n) => [
  `tavrin-l${n}`,
  `large ${n}.bin`,
  'File',
  'application/octet-stream',
  randomBytes(8 << 20),
]);
writeFileSync(join(out, 'large.tkvault'), await makeArchive('Large', passcode, large, now));
writeFileSync(
  join(out, 'large.sha256'),
  large
    .map(([id, , , , data]) => `${id} ${createHash('sha256').update(data).digest('hex')}\n`)
    .join(''),
);

// ---- the refused copies ---------------------------------------------------------------------
const lineEnd = archive.indexOf('\n');
const headerLine = archive.slice(0, lineEnd);
const bodyText = archive.slice(lineEnd + 1);
const body = () => JSON.parse(bodyText);
const withBody = (value) => `${headerLine}\n${JSON.stringify(value)}\n`;

/** A header over `text` from Node's own PBKDF2 and HMAC: what someone with the passcode could write. */
function forge(text) {
  const salt = Buffer.alloc(16, 9);
  const key = pbkdf2Sync(Buffer.from(passcode, 'utf8'), salt, 100_000, 32, 'sha256');
  const hmac = createHmac('sha256', key).update(text, 'utf8').digest('hex');
  const header = JSON.parse(headerLine);
  header.integrity = { ...header.integrity, salt: salt.toString('hex'), hmac };
  return `${JSON.stringify(header)}\n${text}`;
}

function flipAfter(anchor, offset) {
  const at = archive.indexOf(anchor) + anchor.length + offset;
  return archive.slice(0, at) + (archive[at] === 'A' ? 'B' : 'A') + archive.slice(at + 1);
}

function replaceOnce(find, replacement) {
  if (!archive.includes(find)) throw new Error(`the sample lacks ${find}`);
  return archive.replace(find, replacement);
}

const other = await sealer.sealPayload('slipped in', passcode);
const refused = {
  'payload-byte': flipAfter('"id":"tavrin-c3"', 150),
  'item-name-byte': replaceOnce('"name":"Groceries"', '"name":"Groceriez"'),
  'vault-record-byte': replaceOnce('"createdAt":"2026-12-01T08', '"createdAt":"2026-12-01T07'),
  'header-hmac-byte': flipAfter('"hmac":"', 7),
  'header-salt-byte': flipAfter('"salt":"', 3),
  'item-dropped': withBody({ ...body(), items: body().items.filter((_, n) => n !== 2) }),
  'item-added': withBody({
    ...body(),
    items: [...body().items, { ...body().items[0], id: 'tavrin-z9', encryptedPayload: other }],
  }),
  'items-swapped': withBody({
    ...body(),
    items: [body().items[1], body().items[0], ...body().items.slice(2)],
  }),
  'truncated-half': archive.slice(0, Math.floor(archive.length / 2)),
  'truncated-last-byte': archive.slice(0, -1),
  'truncated-after-header': archive.slice(0, lineEnd + 1),
  'truncated-in-header': archive.slice(0, lineEnd - 5),
  'forged-body-not-json': forge('this is not JSON\n'),
  'forged-item-of-another-vault': forge(
    JSON.stringify({
      ...body(),
      items: body().items.map((item, n) => (n ? item : { ...item, vaultName: 'Work' })),
    }) + '\n',
  ),
  'forged-duplicate-id': forge(
    JSON.stringify({ ...body(), items: [body().items[0], ...body().items] }) + '\n',
  ),
  'forged-out-of-order': forge(
    JSON.stringify({
      ...body(),
      items: [body().items[1], body().items[0], ...body().items.slice(2)],
    }) + '\n',
  ),
  'forged-payload-does-not-open': forge(
    JSON.stringify({
      ...body(),
      items: body().items.map((item, n) =>
        n === 3 ? { ...item, encryptedPayload: { ...item.encryptedPayload, iv: other.iv } } : item,
      ),
    }) + '\n',
  ),
  'forged-canary-of-another-passcode': forge(
    JSON.stringify({
      ...body(),
      vault: { ...body().vault, canary: await sealer.makeCanary('other') },
    }) + '\n',
  ),
};
for (const [name, text] of Object.entries(refused)) {
  if (text === archive) throw new Error(`the refused copy ${name} is unchanged`);
  writeFileSync(join(out, 'refused', `${name}.tkvault`), text);
}
console.log(`archives written to ${out}`);

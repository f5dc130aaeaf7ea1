// Writes the corpus of archive files that both readers are held to: the page's reader
// (frontend/storage/vaultArchiveCorpus.test.ts) and the command-line tool (archive_corpus_test),
// and the fuzzer starts from. Each file has its verdict and message in corpus.json. The files
// are kept in the repository; this script is how they were made, and makes them anew:
//
//   node tests/archive/make_corpus.mjs       rewrites tests/archive/corpus/
//
// Payloads are sealed by the page's own code; bodies and headers are put together here, byte
// by byte where a case needs JSON that no writer would produce, and the code over each body is
// computed with Node's own PBKDF2 and HMAC, as someone with the passcode could.
import { createCipheriv, createHmac, pbkdf2Sync, randomBytes, webcrypto } from 'node:crypto';
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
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
const out = join(root, 'tests/archive/corpus');

// short enough to sit inside a std::string of its own: the tool must keep it in wiped memory
const PASSCODE = 'Sh0rt ✓';
const VAULT = 'Corpus';
const DAMAGED = 'wrong passcode or damaged archive';
const NOT_AN_ARCHIVE = 'not a vault archive';
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

async function item(id, name, category, mimeType, data, vaultName = VAULT) {
  return {
    id,
    vaultName,
    name,
    category,
    mimeType,
    size: typeof data === 'string' ? new TextEncoder().encode(data).length : data.length,
    encryptedPayload: await sealer.sealPayload(data, PASSCODE),
    createdAt: '2026-12-02T09:15:30.250Z',
  };
}

const record = {
  name: VAULT,
  canary: await sealer.makeCanary(PASSCODE),
  biometricEnrollment: false,
  createdAt: '2026-12-01T08:00:00.000Z',
};
const items = [
  await item('tavrin-a1', 'Note', 'Text', 'text/plain', 'Hello, corpus.'),
  await item(
    'tavrin-b2',
    'Mail',
    'Credential',
    'application/json',
    JSON.stringify({ username: 'ada', password: 's3cret', notes: '' }),
  ),
  await item('tavrin-c3', 'hi.txt', 'File', 'text/plain', new Uint8Array([104, 105, 10])),
];
const exported = Buffer.from(
  await archiver.buildVaultArchive(record, items, PASSCODE, new Date('2026-12-16T12:00:00.000Z')),
);
const bodyValue = () => ({
  exportedAt: '2026-12-16T12:00:00.000Z',
  vault: structuredClone(record),
  items: structuredClone(items),
});

// ---- building files ---------------------------------------------------------------------------

const HEADER_START =
  '{"format":"tavrin-kelmire-vault-archive","version":1,"integrity":{"algorithm":"HMAC-SHA-256",' +
  '"keyDerivation":"PBKDF2-HMAC-SHA-256","iterations":100000,';

/** The header this version writes for `body` (bytes), sealed under `passcode`. */
function headerFor(body, passcode = PASSCODE) {
  const salt = randomBytes(16);
  const key = pbkdf2Sync(Buffer.from(passcode, 'utf8'), salt, 100_000, 32, 'sha256');
  const hmac = createHmac('sha256', key).update(body).digest('hex');
  return `${HEADER_START}"salt":"${salt.toString('hex')}","hmac":"${hmac}"}}`;
}

/** A whole archive over `body` (text or bytes), its header changed by `header` if given. */
function sealed(body, { header = (line) => line, passcode = PASSCODE, before = '' } = {}) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8');
  return Buffer.concat([
    Buffer.from(before, 'latin1'),
    Buffer.from(header(headerFor(bytes, passcode)) + '\n', 'utf8'),
    bytes,
  ]);
}

const json = (value) => JSON.stringify(value) + '\n';

/** The body with one item changed by `change`. */
function withItem(index, change) {
  const body = bodyValue();
  body.items[index] = change(body.items[index]);
  return json(body);
}

function replaceOnce(text, find, replacement) {
  if (!text.includes(find)) throw new Error(`the corpus body lacks ${find}`);
  return text.replace(find, replacement);
}

const exportedText = exported.toString('utf8');
const headerLine = exportedText.slice(0, exportedText.indexOf('\n'));
const exportedBody = exportedText.slice(headerLine.length + 1);
/** The page's export with its header line changed, the body as it was. */
const reheaded = (change) => Buffer.from(`${change(headerLine)}\n${exportedBody}`, 'utf8');
const versioned = (version) =>
  reheaded((line) => line.replace('"version":1,', `"version":${version},`));

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);

/** A payload sealed by Node with an IV of `ivBytes` bytes; it opens, but is not of the format. */
function payloadWithIv(data, ivBytes, saltBytes = 16) {
  const salt = randomBytes(saltBytes);
  const iv = randomBytes(ivBytes);
  const key = pbkdf2Sync(Buffer.from(PASSCODE, 'utf8'), salt, 100_000, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const bytes = Buffer.concat([cipher.update(data), cipher.final(), cipher.getAuthTag()]);
  return {
    ciphertext: bytes.toString('base64'),
    salt: salt.toString('hex'),
    iv: iv.toString('hex'),
    algorithm: 'AES-GCM-256',
    iterations: 100000,
    tagLength: 128,
  };
}

/** A body text whose items have these ids, in this order (payloads from the base items). */
function withIds(ids, vaultName = VAULT, itemVaultName = vaultName) {
  const body = bodyValue();
  body.vault.name = vaultName;
  body.items = ids.map((id, n) => ({ ...items[n], id, vaultName: itemVaultName }));
  return json(body);
}

const verified = (count, vault = VAULT) => ({ verdict: 'verified', vault, items: count });
const refused = (message = DAMAGED) => ({ verdict: 'refused', message });

// [file, what it shows, bytes, expected]
const cases = [
  // ---- the page's own export and forms of it that a reader takes ----------------------------
  ['page-export', 'an archive as the page writes it', exported, verified(3)],
  [
    'bom',
    'one UTF-8 byte-order mark before the header is passed over',
    Buffer.concat([BOM, exported]),
    verified(3),
  ],
  [
    'empty-vault',
    'a vault without items',
    sealed(json({ ...bodyValue(), items: [] })),
    verified(0),
  ],
  [
    'body-trailing-white-space',
    'white space after the body is still JSON',
    sealed(json(bodyValue()) + ' \t\r\n'),
    verified(3),
  ],
  [
    'duplicate-members-last-wins',
    'of two members of one name the last counts, as JSON.parse keeps it',
    sealed(
      replaceOnce(
        replaceOnce(json(bodyValue()), '{"exportedAt"', '{"items":"not a list","exportedAt"'),
        '"name":"Note"',
        '"name":5,"name":"Note"',
      ),
    ),
    verified(3),
  ],
  [
    'number-forms',
    'numbers are read as numbers: -0, 1.4e1, 1.0e5 and 128.0 are whole',
    sealed(
      json(bodyValue())
        .replace('"size":3,', '"size":-0,')
        .replace('"size":14,', '"size":1.4e1,')
        .replace(`"size":${items[1].size},`, `"size":${items[1].size}E+0,`)
        .replace('"iterations":100000,"tagLength":128}', '"iterations":1.0e5,"tagLength":128.0}'),
    ),
    verified(3),
  ],
  [
    'unknown-members-and-depth',
    'members of other names are passed over, at any depth, __proto__ among them',
    sealed(
      replaceOnce(
        replaceOnce(
          json(bodyValue()),
          '{"exportedAt"',
          `{"__proto__":{"items":[]},"deep":${nested(50_000)},"exportedAt"`,
        ),
        '"mimeType":"text/plain"',
        '"mimeType":"text/plain","tags":{"a":[1,{"b":null}]}',
      ),
    ),
    verified(3),
  ],
  [
    'escapes-in-ciphertext',
    "a ciphertext's text may use JSON escapes and Base64 white space",
    sealed(
      json(bodyValue()).replace(
        /"ciphertext":"([^"]*)"/g,
        (_match, text) =>
          `"ciphertext":"\\n${text.replaceAll('/', '\\/').replaceAll('A', '\\u0041').replaceAll('=', '\\u003d')}\\u0020"`,
      ),
    ),
    verified(3),
  ],
  [
    'base64-without-padding',
    'Base64 without its final padding is read, as atob reads it',
    sealed(
      withItem(2, (i) => ({
        ...i,
        encryptedPayload: {
          ...i.encryptedPayload,
          ciphertext: i.encryptedPayload.ciphertext.replace(/=+$/, ''),
        },
      })),
    ),
    verified(3),
  ],
  [
    'payload-hex-in-capitals',
    "a payload's salt and IV may be written in capitals",
    sealed(
      withItem(1, (i) => ({
        ...i,
        encryptedPayload: {
          ...i.encryptedPayload,
          salt: i.encryptedPayload.salt.toUpperCase(),
          iv: i.encryptedPayload.iv.toUpperCase(),
        },
      })),
    ),
    verified(3),
  ],
  [
    'lone-surrogate-ids-in-order',
    'ids order by UTF-16 code units: a lone \\ud800 before \\ue000',
    sealed(withIds(['tavrin-\ud800', 'tavrin-\ue000', 'tavrin-\uffff'])),
    verified(3),
  ],
  [
    'lone-surrogate-vault-name',
    'a vault name with a lone surrogate, matched exactly by its items',
    sealed(withIds(['tavrin-a1', 'tavrin-b2', 'tavrin-c3'], 'Corpus \udc00')),
    verified(3, 'Corpus \ufffd'),
  ],

  // ---- not an archive ---------------------------------------------------------------------------
  [
    'bom-twice',
    'a second byte-order mark is not passed over',
    Buffer.concat([BOM, BOM, exported]),
    refused(NOT_AN_ARCHIVE),
  ],
  ['empty', 'an empty file', Buffer.alloc(0), refused(NOT_AN_ARCHIVE)],
  [
    'png',
    'a PNG image',
    Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex'),
    refused(NOT_AN_ARCHIVE),
  ],
  [
    'utf16',
    'the archive re-encoded as UTF-16 with its byte-order mark',
    Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(exportedText, 'utf16le')]),
    refused(NOT_AN_ARCHIVE),
  ],
  [
    'space-first',
    'a space before the header',
    Buffer.concat([Buffer.from(' '), exported]),
    refused(NOT_AN_ARCHIVE),
  ],
  [
    'other-json',
    'JSON of another kind',
    Buffer.from('{"name":"Personal"}\n{}\n'),
    refused(NOT_AN_ARCHIVE),
  ],

  // ---- the header: versions -----------------------------------------------------------------
  ['version-2', 'a later version', versioned('2'), refused('unsupported archive version: 2')],
  [
    'version-2e0',
    'a later version written as 2e0',
    versioned('2e0'),
    refused('unsupported archive version: 2'),
  ],
  [
    'version-largest',
    'the largest version there can be',
    versioned('9007199254740991'),
    refused('unsupported archive version: 9007199254740991'),
  ],
  [
    'version-twice',
    'of two versions the last counts',
    reheaded((line) => line.slice(0, -1) + ',"version":3}'),
    refused('unsupported archive version: 3'),
  ],
  [
    'version-1e400',
    'a version too large for a number is no version',
    versioned('1e400'),
    refused(),
  ],
  ['version-fraction', 'a version that is not whole', versioned('2.5'), refused()],
  ['version-zero', 'version 0', versioned('0'), refused()],
  ['version-negative', 'a negative version', versioned('-1'), refused()],
  ['version-past-safe', 'a version past 2^53 - 1', versioned('9007199254740993'), refused()],
  ['version-text', 'a version given as text', versioned('"1"'), refused()],
  [
    'version-1.0',
    'version 1 written otherwise than this version writes it',
    versioned('1.0'),
    refused(),
  ],

  // ---- the header: its one form -------------------------------------------------------------
  [
    'header-extra-member',
    'a member the header does not have',
    reheaded((line) => line.slice(0, -1) + ',"note":"x"}'),
    refused(),
  ],
  [
    'header-extra-integrity-member',
    'a member the integrity block does not have',
    reheaded((line) => line.replace('"integrity":{', '"integrity":{"rounds":1,')),
    refused(),
  ],
  [
    'header-spaced',
    'white space in the header',
    reheaded((line) => line.replace('"version":1,', '"version": 1,')),
    refused(),
  ],
  [
    'header-reordered',
    "the header's members in another order",
    reheaded((line) =>
      line.replace(
        '"algorithm":"HMAC-SHA-256","keyDerivation":"PBKDF2-HMAC-SHA-256"',
        '"keyDerivation":"PBKDF2-HMAC-SHA-256","algorithm":"HMAC-SHA-256"',
      ),
    ),
    refused(),
  ],
  [
    'header-code-in-capitals',
    'the header code in capitals',
    reheaded((line) =>
      line.replace(/"hmac":"([0-9a-f]+)"/, (_m, hex) => `"hmac":"${hex.toUpperCase()}"`),
    ),
    refused(),
  ],
  [
    'header-carriage-return',
    'a carriage return ending the header line',
    reheaded((line) => line + '\r'),
    refused(),
  ],
  [
    'header-4096-bytes',
    'a header line of exactly 4096 bytes is read',
    (() => {
      const start = '{"format":"tavrin-kelmire-vault-archive","version":2,"pad":"';
      return Buffer.from(start + 'x'.repeat(4096 - start.length - 2) + '"}\n{}\n');
    })(),
    refused('unsupported archive version: 2'),
  ],
  [
    'header-4097-bytes',
    'a header line of 4097 bytes is not',
    (() => {
      const start = '{"format":"tavrin-kelmire-vault-archive","version":2,"pad":"';
      return Buffer.from(start + 'x'.repeat(4097 - start.length - 2) + '"}\n{}\n');
    })(),
    refused(),
  ],
  [
    'header-long-in-bytes',
    'the bound counts bytes: 2100 two-byte letters are 4200 of them',
    Buffer.from(
      '{"format":"tavrin-kelmire-vault-archive","version":2,"pad":"' +
        'é'.repeat(2100) +
        '"}\n{}\n',
    ),
    refused(),
  ],
  [
    'header-not-utf8',
    'a header that is not UTF-8',
    Buffer.concat([
      Buffer.from('{"format":"tavrin-kelmire-vault-archive","version":2,"pad":"'),
      Buffer.from([0xff]),
      Buffer.from('"}\n{}\n'),
    ]),
    refused(),
  ],

  // ---- the body -------------------------------------------------------------------------------
  [
    'lone-surrogate-ids-out-of-order',
    '\\ue000 then a lone \\ud800 is out of order (and \\ufffd would not be)',
    sealed(withIds(['tavrin-\ue000', 'tavrin-\ud800'])),
    refused(),
  ],
  [
    'lone-surrogate-is-not-the-replacement',
    'an item of vault "Corpus \\udc00" is not of vault "Corpus \\ufffd"',
    sealed(withIds(['tavrin-a1', 'tavrin-b2', 'tavrin-c3'], 'Corpus \udc00', 'Corpus \ufffd')),
    refused(),
  ],
  [
    'duplicate-members-last-wrong',
    'a good items list followed by a wrong one',
    sealed(replaceOnce(json(bodyValue()), ']}\n', '],"items":5}\n')),
    refused(),
  ],
  ['body-not-json', 'a body that is not JSON', sealed('this is not JSON\n'), refused()],
  ['body-a-list', 'a body that is a JSON list', sealed('[]\n'), refused()],
  ['body-trailing-text', 'text after the body', sealed(json(bodyValue()) + 'x'), refused()],
  [
    'body-not-utf8',
    'a name that is not UTF-8, the code over the bytes as they stand',
    sealed(Buffer.from(json(bodyValue()).replace('"name":"Note"', '"name":"No\u00fe"'), 'latin1')),
    refused(),
  ],
  [
    'body-not-utf8-code-over-replacement',
    'the same, the code over the text a forgiving decoder would make of it',
    (() => {
      const raw = Buffer.from(
        json(bodyValue()).replace('"name":"Note"', '"name":"No\u00fe"'),
        'latin1',
      );
      const replaced = Buffer.from(raw.toString('utf8'), 'utf8');
      return Buffer.concat([Buffer.from(headerFor(replaced) + '\n'), raw]);
    })(),
    refused(),
  ],
  [
    'size-1e400',
    'a size too large for a number',
    sealed(json(bodyValue()).replace('"size":14', '"size":1e400')),
    refused(),
  ],
  [
    'size-fraction',
    'a size that is not whole',
    sealed(json(bodyValue()).replace('"size":14', '"size":2.5')),
    refused(),
  ],
  [
    'size-text',
    'a size given as text',
    sealed(json(bodyValue()).replace('"size":14', '"size":"14"')),
    refused(),
  ],
  [
    'size-past-safe',
    'a size past 2^53 - 1',
    sealed(json(bodyValue()).replace('"size":14', '"size":9007199254740992')),
    refused(),
  ],
  [
    'category-unknown',
    'a category there is not',
    sealed(withItem(0, (i) => ({ ...i, category: 'Folder' }))),
    refused(),
  ],
  [
    'vault-name-empty',
    'a vault without a name',
    sealed(json({ ...bodyValue(), vault: { ...record, name: '' }, items: [] })),
    refused(),
  ],
  [
    'payload-iv-16-bytes',
    'a payload with an IV of 16 bytes, though it opens',
    sealed(withItem(0, (i) => ({ ...i, encryptedPayload: payloadWithIv('Hello, corpus.', 16) }))),
    refused(),
  ],
  [
    'payload-salt-8-bytes',
    'a payload with a salt of 8 bytes, though it opens',
    sealed(
      withItem(0, (i) => ({ ...i, encryptedPayload: payloadWithIv('Hello, corpus.', 12, 8) })),
    ),
    refused(),
  ],
  [
    'payload-ciphertext-empty',
    'a payload without ciphertext',
    sealed(
      withItem(0, (i) => ({ ...i, encryptedPayload: { ...i.encryptedPayload, ciphertext: '' } })),
    ),
    refused(),
  ],
  [
    'payload-base64-padding-inside',
    'Base64 with padding inside it',
    sealed(
      withItem(0, (i) => ({
        ...i,
        encryptedPayload: {
          ...i.encryptedPayload,
          ciphertext: 'AAAA=' + i.encryptedPayload.ciphertext,
        },
      })),
    ),
    refused(),
  ],
  [
    'payload-base64-url-alphabet',
    'Base64 of the URL alphabet',
    sealed(
      withItem(0, (i) => ({
        ...i,
        encryptedPayload: {
          ...i.encryptedPayload,
          ciphertext: i.encryptedPayload.ciphertext.replace(/[+/]/g, '-') + '-',
        },
      })),
    ),
    refused(),
  ],
  [
    'canary-with-bom',
    'a canary that opens to a byte-order mark and the canary text',
    sealed(
      json({
        ...bodyValue(),
        vault: {
          ...record,
          canary: await sealer.sealPayload('\ufeffTAVRIN_KELMIRE_CANARY_SEALED', PASSCODE),
        },
      }),
    ),
    refused(),
  ],
  [
    'item-of-another-vault',
    'an item of another vault',
    sealed(withItem(1, (i) => ({ ...i, vaultName: 'Work' }))),
    refused(),
  ],
  [
    'ids-repeated',
    'two items of one id',
    sealed(withIds(['tavrin-a1', 'tavrin-a1', 'tavrin-c3'])),
    refused(),
  ],
  [
    'ids-out-of-order',
    'items out of id order',
    sealed(withIds(['tavrin-b2', 'tavrin-a1', 'tavrin-c3'])),
    refused(),
  ],
  [
    'other-passcode',
    'an archive under another passcode',
    sealed(json(bodyValue()), { passcode: 'other' }),
    refused(),
  ],

  // ---- changed copies -------------------------------------------------------------------------
  [
    'crlf',
    'line feeds turned into carriage return and line feed',
    Buffer.from(exportedText.replaceAll('\n', '\r\n')),
    refused(),
  ],
  ['truncated', 'cut in the middle', exported.subarray(0, exported.length >> 1), refused()],
  [
    'truncated-last-byte',
    'without its last line feed',
    exported.subarray(0, exported.length - 1),
    refused(),
  ],
  [
    'truncated-in-header',
    'cut inside the header',
    exported.subarray(0, headerLine.length - 5),
    refused(),
  ],
  [
    'payload-byte-changed',
    'one character of a payload changed',
    (() => {
      const copy = Buffer.from(exported);
      const at = copy.indexOf('"ciphertext":"', copy.indexOf('"id":"tavrin-b2"')) + 20;
      copy[at] = copy[at] === 0x41 ? 0x42 : 0x41;
      return copy;
    })(),
    refused(),
  ],
];

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
const manifest = { passcode: PASSCODE, cases: [] };
for (const [name, about, bytes, expected] of cases) {
  const file = `${name}.tkvault`;
  writeFileSync(join(out, file), bytes);
  manifest.cases.push({ file, about, ...expected });
}
writeFileSync(join(out, 'corpus.json'), JSON.stringify(manifest, null, 2) + '\n');
if (readdirSync(out).length !== cases.length + 1) throw new Error('two cases share a file name');
console.log(`${cases.length} archives written to ${out}`);

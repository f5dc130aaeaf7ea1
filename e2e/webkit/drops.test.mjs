// Files dragged from another program onto the window reach the page as an ordinary drop
// event carrying the files, with their names, sizes, bytes and times; a QR picture dropped on a
// credential's one-time-code field is decoded by the engine into the address it holds.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { stat, utimes, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  pageOrigin,
  repoRoot,
  sleep,
  startDragSource,
  dragWithPointer,
  useDisplay,
  waitFor,
  windowGeometry,
} from './harness.mjs';
import { createVault, pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after);

// The test page accepts drops on its left half only, as a drop zone would, and records what
// every drop carried.
const installDropZone = `
  window.__drops = [];
  window.__fetched = [];
  const pageFetch = window.fetch;
  window.fetch = (input, init) => (__fetched.push(String(input)), pageFetch(input, init));
  const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
  addEventListener('dragover', (e) => { if (e.clientX < innerWidth / 2) e.preventDefault(); });
  addEventListener('drop', async (e) => {
    e.preventDefault();
    const files = [];
    for (const file of e.dataTransfer.files) {
      files.push({
        name: file.name,
        size: file.size,
        type: file.type,
        lastModified: file.lastModified,
        sha256: hex(await crypto.subtle.digest('SHA-256', await file.arrayBuffer())),
      });
    }
    __drops.push({ x: Math.round(e.clientX), y: Math.round(e.clientY), files });
  });`;

async function makeFile(folder, name, bytes, mtime) {
  const path = join(folder, name);
  await writeFile(path, bytes);
  await utimes(path, mtime, mtime);
  const info = await stat(path);
  return {
    path,
    expected: {
      name,
      size: bytes.length,
      lastModified: Math.floor(info.mtimeMs),
      sha256: createHash('sha256').update(bytes).digest('hex'),
    },
  };
}

test('files dragged from another program arrive in the page drop handler whole, once', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const files = [
    await makeFile(
      profile.root,
      'Résumé ✓ 2024.bin',
      randomBytes(300_000),
      new Date('2021-03-04T05:06:07.891Z'),
    ),
    await makeFile(
      profile.root,
      'notes.txt',
      Buffer.from('line one\nline two\n'),
      new Date('2023-11-12T10:00:00.250Z'),
    ),
    await makeFile(
      profile.root,
      'empty.dat',
      Buffer.alloc(0),
      new Date('2020-01-01T00:00:00.000Z'),
    ),
  ];
  const app = await f.launch({ profile });
  await app.session.execute(installDropZone);
  const source = await startDragSource(
    h.display,
    files.map((file) => file.path),
  );
  f.defer(() => source.stop());
  const target = await windowGeometry(h.display, await app.windowId());

  await dragWithPointer(h.display, source.center, { x: target.x + 150, y: target.y + 300 });
  const [drop] = await waitFor(
    async () => {
      const drops = await app.session.execute('return __drops');
      return drops.length ? drops : null;
    },
    { timeout: 15_000, what: 'the drop to reach the page' },
  );

  assert.ok(
    Math.abs(drop.x - 151) <= 2 && Math.abs(drop.y - 301) <= 2,
    `dropped at ${drop.x},${drop.y}`,
  );
  assert.deepEqual(
    drop.files.map(({ type, ...rest }) => rest),
    files.map((file) => file.expected),
  );
  assert.equal(drop.files.find((file) => file.name === 'notes.txt').type, 'text/plain');
  assert.equal(await app.session.url(), `${pageOrigin}/index.html`);

  // each file could be read once: its address is spent
  const again = await app.session.evaluate(`async () => {
    const spent = __fetched.filter((url) => /^tavrin:\\/\\/app\\.localhost\\/__drop\\/[0-9a-f]{32}$/.test(url));
    return { count: spent.length, statuses: await Promise.all(spent.map(async (url) => (await fetch(url)).status)) };
  }`);
  assert.deepEqual(again, { count: files.length, statuses: files.map(() => 404) });
});

test('drops that carry no file for the page leave the page in place and bring no files', async (t) => {
  const cases = [
    {
      name: 'a file dropped where the page takes none',
      item: (p) => join(p.root, 'stray.txt'),
      at: { x: 650, y: 300 },
      drops: [],
    },
    {
      name: 'a web link dropped on the drop zone',
      item: () => 'https://example.com/elsewhere',
      at: { x: 150, y: 300 },
      drops: [{ files: [] }],
    },
  ];
  for (const c of cases) {
    const f = h.fixture(t);
    const profile = await f.profile();
    await makeFile(profile.root, 'stray.txt', Buffer.from('stray'), new Date());
    const app = await f.launch({ profile });
    await app.session.execute(installDropZone);
    await app.session.execute(`window.__stayed = true;`);
    const source = await startDragSource(h.display, [c.item(profile)]);
    f.defer(() => source.stop());
    const target = await windowGeometry(h.display, await app.windowId());

    await dragWithPointer(h.display, source.center, { x: target.x + c.at.x, y: target.y + c.at.y });
    await waitFor(() => source.output().includes('drag-end'), {
      timeout: 15_000,
      what: `the drag to end (${c.name})`,
    });
    await sleep(1_000);
    const drops = await app.session.execute('return __drops.map((d) => ({ files: d.files }))');
    assert.deepEqual(drops, c.drops, c.name);
    // a drop the page refused is never read into it
    assert.deepEqual(await app.session.execute('return __fetched'), [], c.name);
    assert.equal(await app.session.url(), `${pageOrigin}/index.html`, c.name);
    assert.equal(await app.session.execute('return window.__stayed'), true, c.name);
    await f.cleanup();
  }
});

test('a QR picture dragged from another program onto the one-time-code field gives its address', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);
  await createVault(page, 'Codes', 'correct horse');
  await page.click('#btn-add-credential');
  await page.waitShown('#input-credential-otp');
  await app.session.execute(
    `document.getElementById('input-credential-otp').scrollIntoView({ block: 'center' });`,
  );
  await sleep(500); // the editor's entrance
  const field = await page.state('#input-credential-otp', 'rect');
  const source = await startDragSource(h.display, [
    join(repoRoot, 'frontend/onetime/qrPictures/totp.png'),
  ]);
  f.defer(() => source.stop());
  const target = await windowGeometry(h.display, await app.windowId());

  await dragWithPointer(h.display, source.center, {
    x: target.x + Math.round(field.x + field.width / 2),
    y: target.y + Math.round(field.y + field.height / 2),
  });
  // decoded by the engine's own image decoders, under the page's content-security policy
  await page.waitFor(
    async () => (await page.state('#input-credential-otp', 'value')) !== '',
    'the address in the field',
  );
  assert.equal(
    await page.state('#input-credential-otp', 'value'),
    'otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example',
  );
  assert.equal(await app.session.url(), `${pageOrigin}/index.html`);

  await page.type('#input-credential-title', 'Example');
  await page.type('#input-credential-username', 'alice@example.org');
  await page.type('#input-credential-password', 'pw');
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
  await page.click('[id^="btn-open-item-"]');
  await page.waitFor(
    async () => /^\d{3} \d{3}$/.test(await page.text('#otp-code')),
    'the code of the saved credential',
  );
});

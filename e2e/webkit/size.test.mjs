// A file larger than the import takes, picked or dropped in the real program, is refused
// before any of it is read, with an alert that names it, the limit and why; the window stays
// usable and what the vault held before is intact.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  dragWithPointer,
  run,
  startDragSource,
  useDisplay,
  waitFor,
  windowGeometry,
} from './harness.mjs';
import { createVault, pageOf, saveScreen, storedItems } from './pageProbes.mjs';

const h = useDisplay(before, after);

const HUGE = 'huge film.mkv';
const KEPT = 'kept notes.txt';
const KEPT_TEXT = 'what was stored before stays';

// Every read of a file's contents by the page, and every address it fetches.
const watchReads = `
  window.__reads = [];
  window.__fetched = [];
  for (const method of ['arrayBuffer', 'bytes', 'text', 'stream', 'slice']) {
    const read = Blob.prototype[method];
    if (!read) continue;
    Blob.prototype[method] = function (...args) {
      __reads.push(this.name ?? '(blob)');
      return read.apply(this, args);
    };
  }
  const pageFetch = window.fetch;
  window.fetch = (input, init) => (__fetched.push(String(input)), pageFetch(input, init));`;

async function expectRefusal(app, page, what) {
  await page.waitShown('#custom-dialog-overlay');
  assert.equal(await page.text('#custom-dialog-title'), 'File Too Large', what);
  const message = await page.text('#custom-dialog-message');
  for (const part of [`"${HUGE}"`, '1024.0 MB', 'at most 256 MB', 'memory']) {
    assert.ok(message.includes(part), `${what}: "${part}" in "${message}"`);
  }
  await saveScreen(app, `size-refused-${what}-800`);
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-overlay', false);
}

/** The window still works: the item stored before opens with its text, and searching works. */
async function expectUsable(app, page, what) {
  const [kept] = (await storedItems(app.session)).filter((item) => item.name === KEPT);
  assert.ok(kept, what);
  await page.click(`#btn-open-item-${kept.id}`);
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) === KEPT_TEXT,
    `${what}: the earlier item opened`,
  );
  await page.click('#btn-preview-close');
  await page.waitShown('#file-preview-modal-overlay', false);
  assert.deepEqual(
    (await storedItems(app.session)).map((item) => item.name),
    [KEPT],
    `${what}: nothing else stored`,
  );
  await page.waitText('SECURE MOUNTED DIRECTORIES (1)');
}

test('a 1 GiB file picked or dropped is refused unread, and everything else keeps working', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const huge = join(profile.root, HUGE);
  await run('truncate', ['-s', '1G', huge]);
  const kept = join(profile.root, KEPT);
  await writeFile(kept, KEPT_TEXT);

  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, 'Size_Limit', 'a long enough passcode');
  const picker = await session.findElement('#workspace-native-file-picker');
  await session.sendKeys(picker, kept);
  await page.waitText(`Encrypted & stored [${KEPT}]`);
  await session.execute(watchReads);

  // picked
  await session.sendKeys(picker, huge);
  await expectRefusal(app, page, 'picked');
  assert.deepEqual(await session.execute('return __reads'), [], 'the picked file was read');
  await expectUsable(app, page, 'after the pick');

  // dropped from another program onto the drop zone
  await session.execute(`window.__reads = []; window.__fetched = [];`);
  await session.execute(
    `document.getElementById('file-dropzone').scrollIntoView({ block: 'center' });`,
  );
  const zone = await page.state('#file-dropzone', 'rect');
  const source = await startDragSource(h.display, [huge]);
  f.defer(() => source.stop());
  const target = await windowGeometry(h.display, await app.windowId());
  await dragWithPointer(h.display, source.center, {
    x: Math.round(target.x + zone.x + zone.width / 2),
    y: Math.round(target.y + zone.y + zone.height / 2),
  });
  await expectRefusal(app, page, 'dropped');
  assert.deepEqual(await session.execute('return __reads'), [], 'the dropped file was read');
  assert.deepEqual(
    await session.execute('return __fetched'),
    [],
    'the drop delivery fetched the file',
  );
  await expectUsable(app, page, 'after the drop');
  await waitFor(() => source.output().includes('drag-end'), { what: 'the drag to end' });
});

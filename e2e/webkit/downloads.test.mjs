// Files the page saves (an <a download> of a blob, as the file viewer's export does) land in
// the user's Download folder and never replace a file that is there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { useDisplay, waitFor } from './harness.mjs';

const h = useDisplay(before, after);

function download(app, name, text) {
  return app.session.execute(
    `const [name, text] = arguments;
     const url = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));
     const a = document.createElement('a');
     a.href = url;
     a.download = name;
     document.body.append(a);
     a.click();
     a.remove();
     setTimeout(() => URL.revokeObjectURL(url), 60000);`,
    [name, text],
  );
}

/** {file name: contents} of `folder` once it holds `count` files and no download in progress. */
async function settledFiles(folder, count) {
  return waitFor(
    async () => {
      const names = await readdir(folder).catch(() => []);
      if (
        names.length !== count ||
        names.some((n) => n.endsWith('.wkdownload') || n.startsWith('.'))
      )
        return null;
      const files = {};
      for (const name of names) files[name] = await readFile(join(folder, name), 'utf8');
      return files;
    },
    { timeout: 15_000, what: `${count} files in ${folder}` },
  );
}

test('a download lands in the configured Download folder, and one of the same name never overwrites', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Fetched' });
  const folder = join(profile.home, 'Fetched');
  await mkdir(folder);
  await writeFile(join(folder, 'report.txt'), 'already here');
  const app = await f.launch({ profile });

  // two at once: each must get a name of its own
  await download(app, 'report.txt', 'first export');
  await download(app, 'report.txt', 'second export');
  const files = await settledFiles(folder, 3);
  assert.equal(files['report.txt'], 'already here');
  assert.deepEqual(
    new Set([files['report (1).txt'], files['report (2).txt']]),
    new Set(['first export', 'second export']),
  );

  await download(app, 'report.txt', 'third export');
  assert.equal((await settledFiles(folder, 4))['report (3).txt'], 'third export');

  // the program keeps its profile private, but an export is the user's own document
  const userMode = 0o666 & ~process.umask();
  for (const name of ['report (1).txt', 'report (2).txt', 'report (3).txt']) {
    await waitFor(async () => ((await stat(join(folder, name))).mode & 0o777) === userMode, {
      what: `${name} to get the mode ${userMode.toString(8)}`,
    });
  }
});

test('the Download folder is made when missing, and the home folder serves when none is configured', async (t) => {
  const cases = [
    {
      name: 'configured but missing',
      downloadDir: '$HOME/Not Yet/Downloads',
      folder: (p) => join(p.home, 'Not Yet/Downloads'),
    },
    { name: 'none configured', downloadDir: undefined, folder: (p) => p.home },
  ];
  for (const c of cases) {
    const f = h.fixture(t);
    const profile = await f.profile({ downloadDir: c.downloadDir });
    const app = await f.launch({ profile });
    const before = new Set(await readdir(c.folder(profile)).catch(() => []));
    await download(app, 'vault-export.bin', `exported: ${c.name}`);
    const files = await settledFiles(c.folder(profile), before.size + 1);
    assert.equal(files['vault-export.bin'], `exported: ${c.name}`, c.name);
    await f.cleanup();
  }
});

test('a suggested name from the page cannot put the file anywhere but in the Download folder', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads/inner' });
  const folder = join(profile.home, 'Downloads/inner');
  const app = await f.launch({ profile });
  const hostile = [
    '../outside.txt',
    '../../../escape.txt',
    '.bashrc',
    'dir/sub\\name.txt',
    '..',
    '   ',
  ];
  for (const [i, name] of hostile.entries()) await download(app, name, `hostile ${i}`);
  const files = await settledFiles(folder, hostile.length);
  assert.deepEqual(Object.values(files).sort(), hostile.map((_, i) => `hostile ${i}`).sort());
  assert.ok(
    Object.keys(files).every((name) => !name.startsWith('.') && !name.includes('/')),
    Object.keys(files).join(' | '),
  );
  assert.deepEqual(await readdir(join(profile.home, 'Downloads')), ['inner']);
  assert.deepEqual((await readdir(profile.home)).sort(), ['Downloads']);
});

// Files the page saves (an <a download> of a blob, as the file viewer's export does) land in
// the user's Download folder and never replace a file that is there.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { run, useDisplay, waitFor } from './harness.mjs';
import { createVault, openVaultMenu, pageOf, takeAlert } from './pageProbes.mjs';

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

/**
 * {file name: contents} of `folder` once it holds `count` files and no download in progress. The
 * host makes each file, empty, as soon as it picks the name, before the engine writes into it: an
 * empty file is one still being written (no download here is empty).
 */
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
      if (Object.values(files).some((text) => text === '')) return null;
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

/**
 * Saves `text` as `name` the way the page does, and resolves to what the host reports: whether
 * it tells the page at all, and the report's fields.
 */
function downloadReported(app, name, text) {
  return app.session.evaluate(
    `async (name, text) => {
       const reports = !document.dispatchEvent(new Event('tavrin-host-downloads', { cancelable: true }));
       const url = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));
       const report = new Promise((resolve) => {
         document.addEventListener('tavrin-host-download', function listen(event) {
           const detail = JSON.parse(event.detail);
           if (detail.url !== url) return;
           document.removeEventListener('tavrin-host-download', listen);
           resolve(detail);
         });
       });
       const a = document.createElement('a');
       a.href = url;
       a.download = name;
       document.body.append(a);
       a.click();
       a.remove();
       const detail = await report;
       URL.revokeObjectURL(url);
       return { reports, state: detail.state, fileName: detail.fileName, reason: detail.reason };
     }`,
    name,
    text,
  );
}

/** A tmpfs of `size` mounted on `folder` for the test: a Download folder that fills up. */
async function smallFileSystem(f, folder, size) {
  await mkdir(folder, { recursive: true });
  await run('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', folder]);
  f.defer(() => run('umount', ['-l', folder]).catch(() => {}));
}

test('the page hears when a download is written, under its final name, or why it was not', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const folder = join(profile.home, 'Downloads');
  await mkdir(folder);
  await writeFile(join(folder, 'report.txt'), 'already here');
  const app = await f.launch({ profile });

  const written = await downloadReported(app, 'report.txt', 'the export');
  assert.deepEqual(written, {
    reports: true,
    state: 'finished',
    fileName: 'report (1).txt',
    reason: '',
  });
  // the report comes when the file is complete on disk
  assert.equal(await readFile(join(folder, 'report (1).txt'), 'utf8'), 'the export');

  // a Download folder without room: the report says so, and no partial file is left behind
  const full = join(profile.home, 'Full');
  await smallFileSystem(f, full, '64k');
  // the Download folder is read at start: a second profile points at the full one
  const second = await f.profile({ downloadDir: full });
  const failedApp = await f.launch({ profile: second });
  const failed = await downloadReported(failedApp, 'big.bin', 'x'.repeat(1024 * 1024));
  assert.equal(failed.reports, true);
  assert.equal(failed.state, 'failed');
  assert.equal(failed.fileName, 'big.bin');
  assert.match(failed.reason, /space|write/i);
  assert.deepEqual(
    (await readdir(full)).filter((name) => !name.startsWith('.')),
    [],
    'nothing of the failed download stays in the folder',
  );
});

/** Clicks `css` and gives the alert that follows (its title and message), then closes it. */
async function alertAfter(page, css) {
  await page.click(css);
  return takeAlert(page);
}

test('an export into a Download folder without room says so and logs no success', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const folder = join(profile.home, 'Downloads');
  await smallFileSystem(f, folder, '64k');
  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  await createVault(page, 'Full_Folder', 'pass phrase');
  // a text file well over the folder's room, chosen as the file picker would hand it over
  await app.session.execute(
    `const input = document.getElementById('workspace-native-file-picker');
     const transfer = new DataTransfer();
     transfer.items.add(new File(['line of text\\n'.repeat(20000)], 'big notes.txt', { type: 'text/plain' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await page.waitShown('[id^="btn-open-item-"]');

  await openVaultMenu(page);
  const backup = await alertAfter(page, '#btn-export-backup');
  assert.equal(backup.title, 'Backup Error');
  assert.match(
    backup.message,
    /^"Full_Folder\.tkvault" could not be saved in the Download folder: there is not enough free space in /,
  );
  assert.ok(!(await page.bodyText()).includes('Sealed backup exported'));

  await page.click('[id^="btn-open-item-"]');
  await page.waitShown('#btn-preview-export');
  const copy = await alertAfter(page, '#btn-preview-export');
  assert.equal(copy.title, 'Export Failed');
  assert.match(copy.message, /^"big notes\.txt" could not be saved in the Download folder: /);
  assert.ok(!(await page.bodyText()).includes('Unlocked Export Complete!'));
  assert.deepEqual(
    (await readdir(folder)).filter((name) => !name.startsWith('.')),
    [],
  );
});

test('a Download folder named in Latin-1 bytes: without room the backup says so, names the file and can be tried again; with room it is written there', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  // "Téléchargements" as a system set to Latin-1 wrote it: bytes that are not UTF-8, which node
  // can only name as a Buffer
  const latin1 = Buffer.from('T\xe9l\xe9chargements', 'latin1');
  const folder = Buffer.concat([Buffer.from(`${profile.home}/`), latin1]);
  await mkdir(folder);
  await writeFile(
    join(profile.configHome, 'user-dirs.dirs'),
    Buffer.concat([Buffer.from('XDG_DOWNLOAD_DIR="$HOME/'), latin1, Buffer.from('"\n')]),
  );
  // the only entry of the home folder, so a glob names it to the shell without its bytes in text
  const inHome = (command) =>
    run('sh', ['-c', `${command} "$1"/T*chargements`, 'sh', profile.home]);
  await inHome('mount -t tmpfs -o size=64k tmpfs');
  f.defer(() => inHome('umount -l').catch(() => {}));
  const filler = Buffer.concat([folder, Buffer.from('/filler')]);
  await writeFile(filler, Buffer.alloc(1024 * 1024)).catch((error) =>
    assert.equal(error.code, 'ENOSPC'),
  );

  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  await createVault(page, 'Latin_Folder', 'pass phrase');
  for (let attempt = 1; attempt <= 2; attempt += 1) {
    await openVaultMenu(page);
    const backup = await alertAfter(page, '#btn-export-backup');
    assert.equal(backup.title, 'Backup Error', `attempt ${attempt}`);
    assert.match(
      backup.message,
      /^"Latin_Folder\.tkvault" could not be saved in the Download folder: there is not enough free space in \S*\/T\uFFFDl\uFFFDchargements /,
      `attempt ${attempt}`,
    );
    // the menu's item is back for another try
    await openVaultMenu(page);
    assert.equal(await page.state('#btn-export-backup', 'disabled'), false);
    assert.equal((await page.text('#btn-export-backup')).trim(), 'EXPORT SEALED BACKUP');
  }
  assert.ok(!(await page.bodyText()).includes('Sealed backup exported'));
  assert.deepEqual(await readdir(folder), ['filler'], 'nothing of the failed backups stays');

  // with room again the backup lands in that folder, under its readable name
  await rm(filler);
  await openVaultMenu(page);
  await page.click('#btn-export-backup');
  await page.waitText('Sealed backup exported: Latin_Folder.tkvault (0 items)');
  assert.deepEqual(await readdir(folder), ['Latin_Folder.tkvault']);
});

// The Debian package as a user gets it: built with CPack, unpacked into a folder of its own
// and started from there, so nothing of the build tree can stand in for a missing piece.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readdir, readlink, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

import { program, repoRoot, run, useDisplay, waitFor, windowTitle, x } from './harness.mjs';

const h = useDisplay(before, after);

test('the unpacked package runs on its own and shows the launchpad', async (t) => {
  const work = await mkdtemp(join(tmpdir(), 'tavrin-package-'));
  t.after(() => rm(work, { recursive: true, force: true }));

  const out = join(work, 'out');
  await run(
    'cpack',
    ['-G', 'DEB', '--config', join(dirname(program), 'CPackConfig.cmake'), '-B', out],
    {
      timeout: 300_000,
    },
  );
  const debs = (await readdir(out)).filter((name) => name.endsWith('.deb'));
  assert.deepEqual(debs, ['tavrin-kelmire_2.1.0_amd64.deb']);
  const root = join(work, 'root');
  await run('dpkg-deb', ['-x', join(out, debs[0]), root]);
  const unpacked = join(root, 'usr/bin/tavrin-kelmire');

  const f = h.fixture(t);
  const app = await f.launch({
    profile: await f.profile(),
    extraEnv: { TAVRIN_E2E_PROGRAM: unpacked },
  });
  assert.equal(await readlink(`/proc/${await app.pid()}/exe`), unpacked);

  assert.equal(await app.session.title(), windowTitle);
  // the window carries the application icon that is built into the program
  const icon = (
    await x(h.display, 'xprop', ['-id', await app.windowId(), '_NET_WM_ICON'])
  ).toString();
  assert.match(icon, /Icon \(32 x 32\)/, icon.slice(0, 200));
  const launchpad = await waitFor(
    () =>
      app.session.execute(`
        const create = document.getElementById('btn-navigate-create-vault');
        return create && { heading: document.querySelector('h1')?.textContent, create: create.textContent.trim() };
      `),
    { timeout: 15_000, what: 'the launchpad' },
  );
  assert.match(launchpad.heading, /Tavrin\s*Kelmire/);
  assert.ok(launchpad.create.length > 0);

  const screens = join(repoRoot, 'artifacts/webkit/screens');
  await mkdir(screens, { recursive: true });
  await app.pageScreenshot(join(screens, 'package-launchpad.png'));
});

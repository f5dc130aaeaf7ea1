// Starting, stopping and starting again: exit statuses, the profile that outlives a run,
// and what the program refuses to open.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { connect } from 'node:net';

import {
  freePort,
  startProgramDirectly,
  useDisplay,
  waitFor,
  withTimeout,
  windowTitle,
  x,
} from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

async function visibleWindows() {
  const out = await x(h.display, 'xdotool', [
    'search',
    '--onlyvisible',
    '--name',
    `^${windowTitle}$`,
  ]).catch(() => Buffer.from(''));
  return out.toString().split('\n').filter(Boolean);
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.setTimeout(1_000);
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
    socket.on('timeout', () => {
      socket.destroy();
      resolve(false);
    });
  });
}

test('without a display the program says that running it failed, and why, and exits with 101', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const cases = [
    { name: 'neither DISPLAY nor WAYLAND_DISPLAY', display: undefined, cause: /DISPLAY/ },
    {
      name: 'a DISPLAY that nobody serves',
      display: { env: { DISPLAY: ':4242' } },
      cause: /:4242/,
    },
  ];
  for (const c of cases) {
    const program = startProgramDirectly({ display: c.display, profile });
    f.defer(() => program.stop());
    const { code } = await withTimeout(
      program.exited,
      15_000,
      `the program to give up (${c.name})`,
    );
    assert.equal(code, 101, `${c.name}: ${program.output()}`);
    assert.match(program.output(), /^Running the application failed: .+/m, c.name);
    assert.match(program.output(), c.cause, c.name);
  }
});

test('closing the window ends the program with status 0', async (t) => {
  const closers = [
    {
      name: 'Alt+F4 through the window manager',
      close: async (app) =>
        x(h.display, 'xdotool', [
          'windowactivate',
          '--sync',
          await app.windowId(),
          'key',
          'alt+F4',
        ]),
    },
    { name: 'deleting the WebDriver session', close: (app) => app.session.delete() },
  ];
  for (const closer of closers) {
    const f = h.fixture(t);
    const app = await f.launch({ profile: await f.profile() });
    await closer.close(app);
    assert.equal(await app.exitStatus(), 0, closer.name);
    await waitFor(async () => (await visibleWindows()).length === 0, {
      what: `the window to go (${closer.name})`,
    });
  }
});

test('what the page stores is there again after the program is closed and started on the same profile', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const first = await f.launch({ profile });
  await first.session.evaluate(`async () => {
    localStorage.setItem('e2e-kept', 'déjà vu ✓');
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('e2e-persistence', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('things', { keyPath: 'id' });
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('things', 'readwrite');
      tx.objectStore('things').put({ id: 'a', bytes: new Uint8Array([0, 1, 254, 255]), text: 'sealed' });
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }`);
  await first.session.delete();
  assert.equal(await first.exitStatus(), 0);
  assert.ok(
    (await readdir(profile.profileFolder)).length > 0,
    'the web view keeps its storage in the profile folder',
  );

  const second = await f.launch({ profile });
  const found = await second.session.evaluate(`async () => {
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open('e2e-persistence', 1);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const record = await new Promise((resolve, reject) => {
      const get = db.transaction('things').objectStore('things').get('a');
      get.onsuccess = () => resolve(get.result);
      get.onerror = () => reject(get.error);
    });
    db.close();
    return { kept: localStorage.getItem('e2e-kept'), bytes: record && [...record.bytes], text: record?.text };
  }`);
  assert.deepEqual(found, { kept: 'déjà vu ✓', bytes: [0, 1, 254, 255], text: 'sealed' });
});

test('without --automation the program opens no remote inspector, whatever the environment asks', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const [inspectorPort, httpInspectorPort] = [await freePort(), await freePort()];
  const program = startProgramDirectly({
    display: h.display,
    profile,
    extraEnv: {
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${httpInspectorPort}`,
    },
  });
  f.defer(() => program.stop());
  const [windowId] = await waitFor(
    async () => {
      const windows = await visibleWindows();
      return windows.length ? windows : null;
    },
    { timeout: 20_000, what: 'the window' },
  );
  // WebKit would listen from the creation of the web view on; watch for a while after it shows
  const watchUntil = Date.now() + 3_000;
  while (Date.now() < watchUntil) {
    assert.equal(await canConnect(inspectorPort), false, 'WEBKIT_INSPECTOR_SERVER was honoured');
    assert.equal(
      await canConnect(httpInspectorPort),
      false,
      'WEBKIT_INSPECTOR_HTTP_SERVER was honoured',
    );
    await new Promise((r) => setTimeout(r, 250));
  }

  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId, 'key', 'alt+F4']);
  const { code } = await withTimeout(program.exited, 15_000, 'the program to end');
  assert.equal(code, 0);
});

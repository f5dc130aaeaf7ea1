// What a user meets when starting the program again: the window at the size and state it was
// closed at, and, while the program runs, a second start that brings its window forward
// instead of opening another one on the same vaults.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join, relative } from 'node:path';

import {
  applicationId,
  pageProcesses,
  sleep,
  startProcess,
  startProgramDirectly,
  useDisplay,
  waitFor,
  windowGeometry,
  windowTitle,
  x,
} from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

const stateFile = (profile) => join(profile.configHome, applicationId, 'window-state.ini');

/** Every entry under the profile's folders, with its size and time of change. */
async function snapshot(profile) {
  const entries = [];
  const walk = async (folder) => {
    for (const name of await readdir(folder).catch(() => [])) {
      const path = join(folder, name);
      const info = await stat(path).catch(() => null);
      if (!info) continue;
      entries.push(`${relative(profile.root, path)} ${info.size} ${info.mtimeMs}`);
      if (info.isDirectory()) await walk(path);
    }
  };
  for (const folder of [profile.dataHome, profile.cacheHome, profile.configHome]) {
    await walk(folder);
  }
  return entries.sort();
}

/** The program's windows on the display that are shown. */
async function shownWindows() {
  const out = await x(h.display, 'xdotool', [
    'search',
    '--onlyvisible',
    '--name',
    `^${windowTitle}$`,
  ]).catch(() => Buffer.from(''));
  return out.toString().trim().split('\n').filter(Boolean);
}

async function isMaximised(windowId) {
  const state = (await x(h.display, 'xprop', ['-id', windowId, '_NET_WM_STATE'])).toString();
  return state.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

/** A double click on the title bar, which toggles maximised under openbox. */
async function toggleMaximised(windowId) {
  // where the window's inside starts on the screen; the title bar is just above it
  const info = (await x(h.display, 'xwininfo', ['-id', windowId])).toString();
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  await x(h.display, 'xdotool', [
    'mousemove',
    String(read('Absolute upper-left X') + Math.round(read('Width') / 2)),
    String(read('Absolute upper-left Y') - 8),
    'click',
    '--repeat',
    '2',
    '--delay',
    '100',
    '1',
  ]);
}

test('the window reopens at the size and maximised state it was closed at; a damaged file gives 800 x 600', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();

  const first = await f.launch({ profile });
  assert.deepEqual(await first.innerSize(), { width: 800, height: 600 });
  await x(h.display, 'xdotool', ['windowsize', '--sync', await first.windowId(), '1000', '700']);
  await waitFor(async () => (await first.session.execute('return innerWidth')) === 1000, {
    what: 'the page to be 1000 px wide',
  });
  await first.session.delete();
  assert.equal(await first.exitStatus(), 0);
  // kept in the configuration folder, never in the profile of the vaults
  assert.match(await readFile(stateFile(profile), 'utf8'), /width=1000\nheight=700\n/);
  const profileFiles = (await snapshot(profile)).filter((entry) => !entry.startsWith('config'));
  assert.ok(
    profileFiles.every((entry) => !entry.includes('window-state')),
    profileFiles.join('\n'),
  );

  const second = await f.launch({ profile });
  assert.deepEqual(await second.innerSize(), { width: 1000, height: 700 });
  assert.equal(await second.session.execute('return innerWidth'), 1000);
  const windowId = await second.windowId();
  await x(h.display, 'xdotool', ['windowsize', '--sync', windowId, '1050', '720']);
  await waitFor(async () => (await second.session.execute('return innerWidth')) === 1050, {
    what: 'the page to be 1050 px wide',
  });
  await toggleMaximised(windowId);
  await waitFor(() => isMaximised(windowId), { what: 'the window to be maximised' });
  await second.session.delete();
  assert.equal(await second.exitStatus(), 0);
  // the size to go back to stays the one the user chose, not the maximised one
  assert.equal(
    await readFile(stateFile(profile), 'utf8'),
    '[window]\nwidth=1050\nheight=720\nmaximized=true\n',
  );

  const third = await f.launch({ profile });
  const thirdId = await third.windowId();
  await waitFor(() => isMaximised(thirdId), { what: 'the window to open maximised' });
  assert.ok((await third.innerSize()).width > 1050);
  await toggleMaximised(thirdId);
  await waitFor(async () => !(await isMaximised(thirdId)), { what: 'the window to unmaximise' });
  await waitFor(
    async () => JSON.stringify(await third.innerSize()) === '{"width":1050,"height":720}',
    { what: 'the window back at 1050 x 720' },
  );
  await third.stop();

  for (const damaged of ['[window]\nwidth=99999\nheight=700\n', '\u0000\u0001garbage', '']) {
    await writeFile(stateFile(profile), damaged);
    const app = await f.launch({ profile });
    assert.deepEqual(await app.innerSize(), { width: 800, height: 600 }, JSON.stringify(damaged));
    await app.stop();
  }
});

/** A session bus of the test's own, as a desktop session has one. */
async function startSessionBus(f, profile) {
  const socket = join(profile.root, 'bus');
  const bus = startProcess('dbus-daemon', [
    '--session',
    '--nofork',
    '--print-address=1',
    `--address=unix:path=${socket}`,
  ]);
  f.defer(() => bus.stop());
  await waitFor(() => bus.output().includes('unix:path='), { what: 'the session bus' });
  return bus.output().trim().split('\n')[0];
}

/**
 * Starts the program as the desktop does (no WebDriver) and waits until its window shows the
 * page and the profile has settled.
 */
async function startFromDesktop(f, profile, extraEnv) {
  const program = startProgramDirectly({ display: h.display, profile, extraEnv });
  f.defer(() => program.stop());
  await waitFor(async () => (await shownWindows()).length === 1, {
    timeout: 30_000,
    what: 'the first window',
  });
  const [windowId] = await shownWindows();
  const pages = await waitFor(
    async () => {
      const pids = await pageProcesses(program.pid);
      return pids.length ? pids : null;
    },
    { timeout: 30_000, what: 'the page process' },
  );
  let before = await snapshot(profile);
  await waitFor(
    async () => {
      await sleep(1_000);
      const now = await snapshot(profile);
      const still = JSON.stringify(now) === JSON.stringify(before);
      before = now;
      return still;
    },
    { timeout: 30_000, what: 'the profile to settle' },
  );
  return { program, windowId, pages };
}

/**
 * Starts the program again (with `args`) and watches it until it ends (at most `timeout` ms):
 * did it ever start a page process?
 */
async function secondStart(f, profile, extraEnv, timeout = 30_000, args = []) {
  const second = startProgramDirectly({ display: h.display, profile, extraEnv, args });
  f.defer(() => second.stop());
  let pageProcessSeen = false;
  const deadline = Date.now() + timeout;
  while (!second.hasEnded()) {
    if ((await pageProcesses(second.pid)).length) pageProcessSeen = true;
    if (Date.now() > deadline) {
      await second.stop();
      assert.fail(`the second start did not end (page process: ${pageProcessSeen})`);
    }
    await sleep(20);
  }
  return { ...(await second.exited), pageProcessSeen, output: second.output() };
}

test('a second start raises the running window and ends, with no page process and no change to the profile', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const env = { DBUS_SESSION_BUS_ADDRESS: await startSessionBus(f, profile) };
  const first = await startFromDesktop(f, profile, env);
  await x(h.display, 'xdotool', ['windowminimize', '--sync', first.windowId]);
  await waitFor(async () => (await shownWindows()).length === 0, { what: 'the window to hide' });
  const profileBefore = await snapshot(profile);

  const second = await secondStart(f, profile, env);
  assert.equal(second.code, 0, second.output);
  assert.equal(second.pageProcessSeen, false);

  await waitFor(
    async () => JSON.stringify(await shownWindows()) === JSON.stringify([first.windowId]),
    { what: 'the first window to be shown again, and no other' },
  );
  await waitFor(
    async () =>
      (await x(h.display, 'xdotool', ['getactivewindow'])).toString().trim() === first.windowId,
    { what: 'the first window to have the focus' },
  );
  assert.deepEqual(await pageProcesses(first.program.pid), first.pages);
  assert.deepEqual(await snapshot(profile), profileBefore);
  assert.equal(first.program.hasEnded(), false);

  // once the first window is closed, the next start opens a window of its own
  await x(h.display, 'xdotool', ['windowactivate', '--sync', first.windowId, 'key', 'alt+F4']);
  assert.equal((await first.program.exited).code, 0);
  await startFromDesktop(f, profile, env);
});

test('without a session bus a second start says the program is open and ends; the profile stays as it was', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const first = await startFromDesktop(f, profile, {});
  const profileBefore = await snapshot(profile);

  const ending = secondStart(f, profile, {});
  // the second start's small dialog, the only other window
  const dialog = await waitFor(
    async () => (await shownWindows()).find((id) => id !== first.windowId),
    { timeout: 30_000, what: 'the dialog of the second start' },
  );
  const { width, height } = await windowGeometry(h.display, dialog);
  assert.ok(width < 800 && height < 300, `a dialog, not a window: ${width} x ${height}`);
  await x(h.display, 'xdotool', ['windowactivate', '--sync', dialog, 'key', 'Return']);
  const second = await ending;
  assert.equal(second.code, 0, second.output);
  assert.equal(second.pageProcessSeen, false);
  assert.deepEqual(await shownWindows(), [first.windowId]);
  assert.deepEqual(await pageProcesses(first.program.pid), first.pages);
  assert.deepEqual(await snapshot(profile), profileBefore);
});

test('a program started by a WebDriver opens a window of its own beside a running one', async (t) => {
  // a test and a user's program on one session bus never find each other
  const f = h.fixture(t);
  const profile = await f.profile();
  const env = { DBUS_SESSION_BUS_ADDRESS: await startSessionBus(f, profile) };
  const first = await startFromDesktop(f, profile, env);
  const driven = await f.launch({ profile: await f.profile(), extraEnv: env });
  assert.equal(await driven.session.title(), windowTitle);
  assert.equal((await shownWindows()).length, 2);
  assert.equal(first.program.hasEnded(), false);
});

test('a program started for a WebDriver is refused a profile another program has open, and gets it once that one has ended', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const env = { DBUS_SESSION_BUS_ADDRESS: await startSessionBus(f, profile) };
  const cases = [
    {
      name: 'a program from the desktop',
      start: async () => (await startFromDesktop(f, profile, env)).program,
    },
    { name: 'a driven program', start: async () => f.launch({ profile, extraEnv: env }) },
  ];
  for (const c of cases) {
    const first = await c.start();
    // as a WebDriver starts it, without the driver: it must end by itself, with no window to answer
    const second = await secondStart(f, profile, env, 30_000, ['--automation']);
    assert.equal(second.code, 0, `${c.name}: ${second.output}`);
    assert.match(second.output, /already open on this profile/, c.name);
    assert.equal(second.pageProcessSeen, false, c.name);
    assert.equal((await shownWindows()).length, 1, c.name);
    await first.stop();
  }

  // a driven program started at once after one that was closed gets the profile
  const closed = await f.launch({ profile, extraEnv: env });
  await closed.session.delete();
  const next = await f.launch({ profile, extraEnv: env });
  assert.equal(await next.session.title(), windowTitle);
  assert.equal(await closed.exitStatus(), 0);
});

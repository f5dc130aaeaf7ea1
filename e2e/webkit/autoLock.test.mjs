// The automatic locks in the real program. The program gets a session bus of its own and a second
// bus as its system bus; python3-dbusmock plays logind on the system bus and the GNOME and
// freedesktop screen savers on the session bus. A lock that the host asks for is the lock
// button's lock: the workspace goes, the editor closes, the copied password leaves the clipboard.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  KEY,
  applicationId,
  run,
  sleep,
  startProcess,
  useDisplay,
  waitFor,
  x,
} from './harness.mjs';
import { createVault, pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const PASSCODE = 'correct horse';
const VAULT = 'Desk_Vault';
const SESSION_ID = 'c7';
const PRODUCT = 'Tavrin Kelmire';

// ---- buses and mocks ---------------------------------------------------------------------------

async function startBus(f, profile, name) {
  const bus = startProcess('dbus-daemon', [
    '--session',
    '--nofork',
    '--print-address=1',
    `--address=unix:path=${join(profile.root, name)}`,
  ]);
  f.defer(() => bus.stop());
  await waitFor(() => bus.output().includes('unix:path='), { what: `the ${name} bus` });
  return bus.output().trim().split('\n')[0];
}

function busCall(address, destination, path, method, ...args) {
  return run('gdbus', [
    'call',
    '--address',
    address,
    '--dest',
    destination,
    '--object-path',
    path,
    '--method',
    method,
    ...args,
  ]).then((out) => out.toString());
}

async function startMock(f, env, args, name, address) {
  const mock = startProcess('/usr/bin/python3', ['-m', 'dbusmock', ...args], {
    env: { ...process.env, ...env },
  });
  f.defer(() => mock.stop());
  await waitFor(
    async () =>
      (
        await busCall(
          address,
          'org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner',
          name,
        )
      ).includes('true'),
    { what: `the mock ${name}` },
  );
}

/** A desktop: its session bus with both screen savers, a system bus with logind and a session. */
async function startDesktop(f, profile) {
  const session = await startBus(f, profile, 'session-bus');
  const system = await startBus(f, profile, 'system-bus');
  await startMock(
    f,
    { DBUS_SYSTEM_BUS_ADDRESS: system },
    ['--system', '--template', 'logind'],
    'org.freedesktop.login1',
    system,
  );
  await startMock(
    f,
    { DBUS_SESSION_BUS_ADDRESS: session },
    ['--template', 'gnome_screensaver'],
    'org.gnome.ScreenSaver',
    session,
  );
  await startMock(
    f,
    { DBUS_SESSION_BUS_ADDRESS: session },
    ['org.freedesktop.ScreenSaver', '/org/freedesktop/ScreenSaver', 'org.freedesktop.ScreenSaver'],
    'org.freedesktop.ScreenSaver',
    session,
  );
  await busCall(
    system,
    'org.freedesktop.login1',
    '/org/freedesktop/login1',
    'org.freedesktop.DBus.Mock.AddSession',
    SESSION_ID,
    'seat0',
    '1000',
    'ana',
    'true',
  );
  const emit = (address, name, path, iface, signal, value) =>
    busCall(
      address,
      name,
      path,
      'org.freedesktop.DBus.Mock.EmitSignal',
      iface,
      signal,
      'b',
      `[<${value}>]`,
    );
  return {
    system,
    env: {
      DBUS_SESSION_BUS_ADDRESS: session,
      DBUS_SYSTEM_BUS_ADDRESS: system,
      XDG_SESSION_ID: SESSION_ID,
    },
    /** The program's delay inhibitors, as logind lists them. */
    async inhibitors() {
      const listed = await busCall(
        system,
        'org.freedesktop.login1',
        '/org/freedesktop/login1',
        'org.freedesktop.login1.Manager.ListInhibitors',
      );
      return listed.split(`'${PRODUCT}'`).length - 1;
    },
    sessionLock: () =>
      busCall(
        system,
        'org.freedesktop.login1',
        `/org/freedesktop/login1/session/${SESSION_ID}`,
        'org.freedesktop.login1.Session.Lock',
      ),
    sleep: (sleeping) =>
      emit(
        system,
        'org.freedesktop.login1',
        '/org/freedesktop/login1',
        'org.freedesktop.login1.Manager',
        'PrepareForSleep',
        sleeping,
      ),
    gnomeScreenSaver: (active) =>
      busCall(
        session,
        'org.gnome.ScreenSaver',
        '/org/gnome/ScreenSaver',
        'org.gnome.ScreenSaver.SetActive',
        String(active),
      ),
    freedesktopScreenSaver: (active) =>
      emit(
        session,
        'org.freedesktop.ScreenSaver',
        '/org/freedesktop/ScreenSaver',
        'org.freedesktop.ScreenSaver',
        'ActiveChanged',
        active,
      ),
  };
}

// ---- the page ----------------------------------------------------------------------------------

const isOpen = (app) =>
  app.session.execute(`return !!document.getElementById('btn-disconnect-vault');`);

async function unlock(page) {
  await page.click(`#btn-unseal-vault-${VAULT}`);
  await page.type('#input-unlock-password', PASSCODE + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

/** Opens the settings from the launchpad or the workspace's sidebar. */
async function openSettings(app, page) {
  const fromWorkspace = await isOpen(app);
  await page.click(fromWorkspace ? '#btn-open-settings' : '#btn-launchpad-settings');
  await page.waitShown('#settings-modal-overlay');
  await page.waitShown('#input-lock-screen');
}

async function settingsShown(app) {
  return app.session.execute(`
    const field = (id) => document.getElementById(id);
    return {
      onScreenLock: field('input-lock-screen').checked,
      onSuspend: field('input-lock-suspend').checked,
      onIdle: field('input-lock-idle').checked,
      idleMinutes: field('input-idle-minutes').value,
      onMinimise: field('input-lock-minimise').checked,
      clipboardSeconds: field('input-clipboard-seconds').value,
      damaged: !!field('settings-damaged'),
    };`);
}

const FLAG_FIELDS = {
  onScreenLock: '#input-lock-screen',
  onSuspend: '#input-lock-suspend',
  onIdle: '#input-lock-idle',
  onMinimise: '#input-lock-minimise',
};

/** Sets the dialog's fields as the user does (clicks and typing), then saves. */
async function chooseSettings(app, page, wanted) {
  await openSettings(app, page);
  const shown = await settingsShown(app);
  for (const [key, css] of Object.entries(FLAG_FIELDS)) {
    if (key in wanted && shown[key] !== wanted[key]) await page.click(css);
  }
  for (const [key, css] of [
    ['idleMinutes', '#input-idle-minutes'],
    ['clipboardSeconds', '#input-clipboard-seconds'],
  ]) {
    if (!(key in wanted)) continue;
    await app.session.execute(`document.querySelector(arguments[0]).select();`, [css]);
    await page.type(css, `${KEY.BACKSPACE}${wanted[key]}`);
  }
  await page.click('#btn-settings-save');
  await page.waitShown('#settings-modal-overlay', false);
}

const EVERY_LOCK = { onScreenLock: true, onSuspend: true, onMinimise: true };

/** What the clipboard holds as text, or null when nobody offers it. */
async function clipboardText() {
  try {
    return (
      await x(h.display, 'xclip', ['-selection', 'clipboard', '-o'], { timeout: 5_000 })
    ).toString();
  } catch {
    return null;
  }
}

// ---- the triggers ------------------------------------------------------------------------------

const TRIGGERS = [
  {
    name: "logind's Lock of this session",
    fire: (desk) => desk.sessionLock(),
    undo: async () => {},
  },
  {
    name: 'PrepareForSleep(true)',
    fire: (desk) => desk.sleep(true),
    undo: (desk) => desk.sleep(false),
  },
  {
    name: "GNOME's screen saver coming on",
    fire: (desk) => desk.gnomeScreenSaver(true),
    undo: (desk) => desk.gnomeScreenSaver(false),
  },
  {
    name: "the freedesktop screen saver's ActiveChanged(true)",
    fire: (desk) => desk.freedesktopScreenSaver(true),
    undo: (desk) => desk.freedesktopScreenSaver(false),
  },
  {
    name: 'minimising the window',
    async fire(_desk, app) {
      this.window = await app.windowId();
      await x(h.display, 'xdotool', ['windowminimize', '--sync', this.window]);
    },
    async undo() {
      await x(h.display, 'xdotool', ['windowactivate', '--sync', this.window]);
    },
  },
];

test('with the settings on, a session lock, a suspend, either screen saver and a minimised window each lock the open vault within a second', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const desk = await startDesktop(f, profile);
  const app = await f.launch({ profile, extraEnv: desk.env });
  const page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);
  assert.equal(await desk.inhibitors(), 0, 'the suspend lock is off in a new profile');

  await chooseSettings(app, page, EVERY_LOCK);
  for (const trigger of TRIGGERS) {
    await t.test(trigger.name, async () => {
      if (!(await isOpen(app))) await unlock(page);
      // the sleep waits for the lock while a vault is open
      await waitFor(async () => (await desk.inhibitors()) === 1, { what: 'the delay inhibitor' });

      // an editor open with a copied password: the lock closes the one and clears the other
      await page.click('#btn-add-credential');
      await page.type('#input-credential-password', 'Tr0ub4dor&3');
      await page.click('#btn-copy-password');
      await waitFor(async () => (await clipboardText()) === 'Tr0ub4dor&3', { what: 'the copy' });

      const fired = Date.now();
      await trigger.fire(desk, app);
      await waitFor(async () => !(await isOpen(app)), { what: 'the lock', interval: 25 });
      const tookMs = Date.now() - fired;
      assert.ok(tookMs < 1000, `locked after ${tookMs} ms`);
      t.diagnostic(`${trigger.name}: locked after ${tookMs} ms`);
      await trigger.undo(desk, app);

      await page.waitText(`SECURE VOLUMES (1)`);
      assert.equal(await page.state('#credential-modal-overlay'), null);
      assert.equal(await clipboardText(), null);
      await waitFor(async () => (await desk.inhibitors()) === 0, {
        what: 'the delay inhibitor to be released at the lock',
      });
    });
  }
  assert.match(await app.stderr(), /Locking: the session was locked/);
});

test('a new profile locks on none of them and holds the sleep back for nothing', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const desk = await startDesktop(f, profile);
  const app = await f.launch({ profile, extraEnv: desk.env });
  const page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);

  await openSettings(app, page);
  assert.deepEqual(await settingsShown(app), {
    onScreenLock: false,
    onSuspend: false,
    onIdle: false,
    idleMinutes: '15',
    onMinimise: false,
    clipboardSeconds: '30',
    damaged: false,
  });
  await page.click('#btn-settings-cancel');
  await page.waitShown('#settings-modal-overlay', false);

  for (const trigger of TRIGGERS) {
    await trigger.fire(desk, app);
    await sleep(1500);
    await trigger.undo(desk, app);
    assert.equal(await isOpen(app), true, `${trigger.name} left the vault open`);
  }
  assert.equal(await desk.inhibitors(), 0);
  assert.doesNotMatch(await app.stderr(), /Locking:/);
});

test('without any bus the program starts and works; the settings survive a restart, and a damaged file gives the defaults and says so', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const noBus = {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(profile.root, 'no-session-bus')}`,
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(profile.root, 'no-system-bus')}`,
  };
  const settingsFile = join(profile.configHome, applicationId, 'lock-settings.ini');

  let app = await f.launch({ profile, extraEnv: noBus });
  let page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);
  await chooseSettings(app, page, {
    onScreenLock: true,
    onIdle: true,
    idleMinutes: 90,
    clipboardSeconds: 12,
  });
  await page.click('#btn-disconnect-vault');
  await page.waitText('SECURE VOLUMES (1)');
  const stderr = await app.stderr();
  for (const unheard of [
    /Screen locks are not heard: no session bus/,
    /suspends are not heard: no system bus/,
  ]) {
    assert.equal(
      stderr.split('\n').filter((line) => unheard.test(line)).length,
      1,
      `${unheard} once`,
    );
  }
  assert.equal(
    await readFile(settingsFile, 'utf8'),
    '[lock]\nscreen-lock=true\nsuspend=false\nidle=true\nidle-minutes=90\nminimise=false\nclipboard-seconds=12\n',
  );
  await app.stop();

  app = await f.launch({ profile, extraEnv: noBus });
  page = pageOf(app.session);
  await openSettings(app, page);
  assert.deepEqual(await settingsShown(app), {
    onScreenLock: true,
    onSuspend: false,
    onIdle: true,
    idleMinutes: '90',
    onMinimise: false,
    clipboardSeconds: '12',
    damaged: false,
  });
  // a value out of its range is refused in the dialog, and nothing is changed
  await app.session.execute(`document.querySelector('#input-idle-minutes').select();`);
  await page.type('#input-idle-minutes', KEY.BACKSPACE + '241');
  await page.click('#btn-settings-save');
  await page.waitText('from 1 to 240');
  assert.equal(await page.state('#input-idle-minutes', 'focused'), true);
  await page.click('#btn-settings-cancel');
  assert.match(await readFile(settingsFile, 'utf8'), /idle-minutes=90/);
  await app.stop();

  await writeFile(settingsFile, '[lock]\nscreen-lock=true\nidle-minutes=forever\n');
  app = await f.launch({ profile, extraEnv: noBus });
  page = pageOf(app.session);
  await openSettings(app, page);
  assert.deepEqual(await settingsShown(app), {
    onScreenLock: false,
    onSuspend: false,
    onIdle: false,
    idleMinutes: '15',
    onMinimise: false,
    clipboardSeconds: '30',
    damaged: true,
  });
  await page.waitText('The saved settings could not be read, so these are the defaults.');
  assert.match(await app.stderr(), /The lock settings in .* could not be read/);
  // saving replaces the damaged file
  await page.click('#btn-settings-save');
  await page.waitShown('#settings-modal-overlay', false);
  assert.match(await readFile(settingsFile, 'utf8'), /^\[lock\]\nscreen-lock=false\n/);
  await unlock(page);
});

test('the idle lock comes at its time after the last input in the window, and not before', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const desk = await startDesktop(f, profile);
  const app = await f.launch({ profile, extraEnv: desk.env });
  const page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);
  await chooseSettings(app, page, { onIdle: true, idleMinutes: 1 });

  // the pointer moved in the window: the minute starts again from here
  const id = await app.windowId();
  await x(h.display, 'xdotool', ['mousemove', '--window', id, '200', '200']);
  await x(h.display, 'xdotool', ['mousemove', '--window', id, '240', '220']);
  const lastInput = Date.now();

  await sleep(50_000);
  assert.equal(await isOpen(app), true, 'open 50 s after the last input');
  await waitFor(async () => !(await isOpen(app)), {
    what: 'the idle lock',
    timeout: 20_000,
    interval: 100,
  });
  const idleMs = Date.now() - lastInput;
  t.diagnostic(`locked ${idleMs} ms after the last input`);
  assert.ok(idleMs >= 59_000 && idleMs < 62_000, `locked ${idleMs} ms after the last input`);
  assert.match(await app.stderr(), /Locking: the window was not used for the chosen time/);
});

test('a copy leaves the clipboard after the seconds chosen in the settings', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const noBus = {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(profile.root, 'no-session-bus')}`,
    DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(profile.root, 'no-system-bus')}`,
  };
  const app = await f.launch({ profile, extraEnv: noBus });
  const page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);
  await chooseSettings(app, page, { clipboardSeconds: 5 });

  await page.click('#btn-add-credential');
  await page.type('#input-credential-password', 'Tr0ub4dor&3');
  await page.click('#btn-copy-password');
  await waitFor(async () => (await clipboardText()) === 'Tr0ub4dor&3', { what: 'the copy' });
  const copied = Date.now();
  await sleep(3_500);
  assert.equal(await clipboardText(), 'Tr0ub4dor&3', 'still there before its 5 seconds');
  await waitFor(async () => (await clipboardText()) === null, {
    what: 'the copy to leave',
    timeout: 10_000,
    interval: 100,
  });
  const keptMs = Date.now() - copied;
  t.diagnostic(`the copy left after ${keptMs} ms`);
  assert.ok(keptMs >= 4_500 && keptMs < 7_000, `the copy left after ${keptMs} ms`);
});

test("without XDG_SESSION_ID the session is the one logind names for the program's process", async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const desk = await startDesktop(f, profile);
  const manager = ['org.freedesktop.login1', '/org/freedesktop/login1'];
  await busCall(
    desk.system,
    ...manager,
    'org.freedesktop.DBus.Mock.AddMethod',
    'org.freedesktop.login1.Manager',
    'GetSessionByPID',
    'u',
    'o',
    `ret = '/org/freedesktop/login1/session/${SESSION_ID}'`,
  );
  const app = await f.launch({ profile, extraEnv: { ...desk.env, XDG_SESSION_ID: '' } });
  const page = pageOf(app.session);
  await createVault(page, VAULT, PASSCODE);
  await chooseSettings(app, page, { onScreenLock: true });

  const calls = await busCall(desk.system, ...manager, 'org.freedesktop.DBus.Mock.GetCalls');
  assert.match(calls, new RegExp(`'GetSessionByPID', \\[<uint32 ${await app.pid()}>\\]`));
  assert.doesNotMatch(calls, /'GetSession',/);
  await desk.sessionLock();
  await waitFor(async () => !(await isOpen(app)), { what: 'the lock', interval: 25 });
});

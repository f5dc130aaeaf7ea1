// Drives the real program under a virtual X display of its own through WebKitWebDriver.
//
// Every test gets a fresh profile (HOME and the XDG folders in a temporary folder), so the
// user's own vaults are never touched. Every wait is bounded, and every process started here
// runs in a process group of its own that teardown kills whole.
//
// The program is found through TAVRIN_PROGRAM (default: build/tavrin-kelmire).

import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, mkdir, readFile, readdir, rm, writeFile, chmod, access } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const program = resolve(
  process.env.TAVRIN_PROGRAM ?? join(repoRoot, 'build/tavrin-kelmire'),
);
export const testTools = resolve(
  process.env.TAVRIN_TEST_TOOLS ?? join(dirname(program), 'tests/host/tools'),
);
export const applicationId = 'com.tavrinkelmire.Vault';
export const pageOrigin = 'tavrin://app.localhost';
export const windowTitle = 'Tavrin Kelmire';

// ---------------------------------------------------------------------------------------------
// Small utilities

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Rejects with `what` when `promise` does not settle within `ms`. */
export async function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

/** Polls `probe` until it returns a truthy value (which is returned) or the time is up. */
export async function waitFor(
  probe,
  { timeout = 10_000, interval = 100, what = 'a condition' } = {},
) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      throw new Error(
        `timed out after ${timeout} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`,
      );
    }
    await sleep(interval);
  }
}

export async function exists(path) {
  try {
    await access(path);
    return true;
  } catch {
    return false;
  }
}

/** Runs a command to completion (bounded) and gives its standard output. */
export function run(command, args, { env = process.env, timeout = 15_000 } = {}) {
  return new Promise((resolvePromise, reject) => {
    execFile(
      command,
      args,
      { env, timeout, maxBuffer: 64 << 20, encoding: 'buffer' },
      (error, stdout, stderr) => {
        if (error) {
          error.message += `\n${stderr.toString()}`;
          reject(error);
        } else {
          resolvePromise(stdout);
        }
      },
    );
  });
}

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

// ---------------------------------------------------------------------------------------------
// Processes: each in its own group, all killed at the latest when this test process exits

const liveGroups = new Set();
process.on('exit', () => {
  for (const pid of liveGroups) killGroup(pid, 'SIGKILL');
});

function killGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // already gone
  }
}

/**
 * Starts `command` in a new process group. The result has `exited` (a promise of
 * {code, signal}), `hasEnded()`, `output()` (what it wrote so far) and `stop()` (kills the
 * whole group).
 */
export function startProcess(
  command,
  args,
  { env = process.env, stdio = ['ignore', 'pipe', 'pipe'] } = {},
) {
  const child = spawn(command, args, { env, stdio, detached: true });
  liveGroups.add(child.pid);
  let output = '';
  child.stdout?.on('data', (d) => (output += d));
  child.stderr?.on('data', (d) => (output += d));
  const exited = new Promise((resolvePromise) => {
    child.on('exit', (code, signal) => resolvePromise({ code, signal }));
    child.on('error', (error) => resolvePromise({ code: null, signal: null, error }));
  });
  let stopped = false;
  let ended = false;
  exited.then(() => (ended = true));
  return {
    child,
    pid: child.pid,
    exited,
    hasEnded: () => ended,
    output: () => output,
    async stop() {
      if (stopped) return;
      stopped = true;
      killGroup(child.pid, 'SIGTERM');
      const done = await Promise.race([exited.then(() => true), sleep(2_000).then(() => false)]);
      killGroup(child.pid, 'SIGKILL');
      if (!done) await Promise.race([exited, sleep(2_000)]);
      liveGroups.delete(child.pid);
    },
  };
}

/** Every process below `root`, read from /proc. */
export async function descendants(root) {
  const parents = new Map();
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, 'utf8').catch(() => '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.length > 1) parents.set(Number(name), Number(fields[1]));
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    for (const [child, parent] of parents) {
      if (parent === pid) {
        found.push(child);
        queue.push(child);
      }
    }
  }
  return found;
}

/** Every process of the program: the driver's whole tree, the engine's processes included. */
export async function processTree(rootPid) {
  const parents = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.length > 1) parents.set(Number(entry), Number(fields[1]));
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

/** SIGKILL to every process of the program at once, as a crash or an out-of-memory kill. */
export async function killProgram(app) {
  const pids = await processTree(app.driver.pid);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await waitFor(
    async () => {
      const alive = await Promise.all(
        pids.map((pid) =>
          readFile(`/proc/${pid}/stat`, 'utf8')
            .then((s) => !/\) Z /.test(s))
            .catch(() => false),
        ),
      );
      return alive.every((a) => !a);
    },
    { what: 'every process of the program to be gone', timeout: 10_000 },
  );
}

/**
 * The live processes of the engine (network, web and other WebKit processes, the sandbox's bwrap)
 * of the program started with the run folder `runDir`: they carry it in their environment, also
 * once the program has ended and they belong to nobody.
 */
async function engineProcesses(runDir) {
  const mark = `TAVRIN_E2E_RUN_DIR=${runDir}`;
  const found = [];
  for (const name of await readdir('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const [command, environment, stat] = await Promise.all(
      ['cmdline', 'environ', 'stat'].map((file) =>
        readFile(`/proc/${name}/${file}`, 'utf8').catch(() => ''),
      ),
    );
    if (!/\/(WebKit\w*Process|bwrap)$/.test(command.split('\0')[0])) continue;
    if (!environment.split('\0').includes(mark) || /\) Z /.test(stat)) continue;
    found.push(Number(name));
  }
  return found;
}

/** The page processes (WebKitWebProcess) that the program `programPid` started. */
export async function pageProcesses(programPid) {
  const pids = [];
  for (const pid of await descendants(programPid)) {
    const command = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    if (command.split('\0')[0].endsWith('WebKitWebProcess')) pids.push(pid);
  }
  return pids;
}

// ---------------------------------------------------------------------------------------------
// The display: a private Xvfb, optionally with the openbox window manager

/**
 * Starts an Xvfb of its own (even when DISPLAY is set, so nothing shows on a real desktop).
 * With `windowManager: true` openbox runs on it too (needed for closing with Alt+F4).
 */
export async function startDisplay({ windowManager = false, screen = '1280x1024x24' } = {}) {
  const xvfb = startProcess(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'],
    {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    },
  );
  const displayNumber = await withTimeout(
    new Promise((resolvePromise, reject) => {
      let text = '';
      xvfb.child.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolvePromise(text.trim());
      });
      xvfb.exited.then(({ code }) => reject(new Error(`Xvfb ended (${code}): ${xvfb.output()}`)));
    }),
    15_000,
    'Xvfb to start',
  ).catch(async (error) => {
    await xvfb.stop();
    throw error;
  });
  const display = `:${displayNumber}`;
  const env = { DISPLAY: display };
  let wm;
  if (windowManager) {
    wm = startProcess('openbox', ['--sm-disable'], { env: { ...process.env, ...env } });
    await waitFor(
      async () =>
        (
          await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], {
            env: { ...process.env, ...env },
          })
        )
          .toString()
          .includes('window id'),
      { timeout: 15_000, what: 'openbox to manage the display' },
    );
  }
  return {
    display,
    env,
    async stop() {
      await wm?.stop();
      await xvfb.stop();
    },
  };
}

/** Runs an X tool against `display`. */
export function x(display, command, args, options = {}) {
  return run(command, args, {
    ...options,
    env: { ...process.env, DISPLAY: display.display ?? display },
  });
}

// ---------------------------------------------------------------------------------------------
// The profile: a fresh HOME and XDG folders per test

/**
 * A fresh user: HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME in a temporary folder.
 * `downloadDir` (optional) is written to user-dirs.dirs as XDG_DOWNLOAD_DIR; the folder is
 * not created.
 */
export async function createProfile({ downloadDir } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'tavrin-e2e-'));
  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  const cacheHome = join(root, 'cache');
  const configHome = join(root, 'config');
  await Promise.all(
    [home, dataHome, cacheHome, configHome].map((d) => mkdir(d, { recursive: true })),
  );
  if (downloadDir !== undefined) {
    await writeFile(join(configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloadDir}"\n`);
  }
  return {
    root,
    home,
    dataHome,
    cacheHome,
    configHome,
    /** Where the web view keeps the page's storage. */
    profileFolder: join(dataHome, applicationId),
    env: {
      HOME: home,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: cacheHome,
      XDG_CONFIG_HOME: configHome,
      XDG_RUNTIME_DIR: root,
    },
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

/** The environment the program runs in: the test's own, minus anything of the real desktop. */
export function programEnvironment(display, profile, extra = {}) {
  const env = { ...process.env };
  for (const name of [
    'DISPLAY',
    'WAYLAND_DISPLAY',
    'XAUTHORITY',
    'DBUS_SESSION_BUS_ADDRESS',
    'WEBKIT_INSPECTOR_SERVER',
    'WEBKIT_INSPECTOR_HTTP_SERVER',
  ]) {
    delete env[name];
  }
  const x11 = display ? { ...display.env, GDK_BACKEND: 'x11' } : {};
  // No bus unless a test brings its own: an address that leads nowhere, since without one GLib
  // would start a session bus of its own through dbus-launch (which python3-dbusmock brings in),
  // and the machine's system bus is not the test's either.
  const nowhere = `unix:path=${profile.env.XDG_RUNTIME_DIR}/no-bus-here`;
  const buses = { DBUS_SESSION_BUS_ADDRESS: nowhere, DBUS_SYSTEM_BUS_ADDRESS: nowhere };
  return { ...env, ...x11, ...profile.env, ...buses, NO_AT_BRIDGE: '1', ...extra };
}

// ---------------------------------------------------------------------------------------------
// A minimal WebDriver client

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

async function request(base, method, path, body, timeout = 30_000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeout),
  });
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`WebDriver ${method} ${path}: ${response.status} ${text}`);
  }
  if (!response.ok || json.value?.error) {
    const { error, message } = json.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error ?? response.status}: ${message ?? text}`);
  }
  return json.value;
}

/** WebDriver's codes for the keys the tests press, as `sendKeys` and `type` take them. */
export const KEY = Object.freeze({
  RELEASE: '\uE000', // lets go of every modifier held
  BACKSPACE: '\uE003',
  TAB: '\uE004',
  ENTER: '\uE007',
  SHIFT: '\uE008',
  CONTROL: '\uE009',
  ESCAPE: '\uE00C',
});

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
    this.path = `/session/${id}`;
  }

  static async create(base, capabilities, timeout = 30_000) {
    const value = await request(
      base,
      'POST',
      '/session',
      { capabilities: { alwaysMatch: capabilities } },
      timeout,
    );
    return new WebDriverSession(base, value.sessionId);
  }

  call(method, path, body, timeout) {
    return request(this.base, method, this.path + path, body, timeout);
  }

  /** Runs `script` (a function body) in the page; `arguments[i]` are `args`. */
  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  /** Runs `script` in the page; it finishes by calling `arguments[arguments.length - 1](value)`. */
  executeAsync(script, args = [], timeout = 30_000) {
    return this.call('POST', '/execute/async', { script, args }, timeout + 5_000);
  }

  /** Awaits an async function given as source text, e.g. `async (a) => { ... }`. */
  evaluate(asyncFunction, ...args) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve((${asyncFunction})(...Array.from(arguments).slice(0, -1)))
         .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
      args,
    ).then((result) => {
      if (result && 'error' in result) throw new Error(`in the page: ${result.error}`);
      return result?.value;
    });
  }

  async findElement(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    if (!value?.[ELEMENT]) throw new Error(`WebDriver found no element reference for ${css}`);
    return value[ELEMENT];
  }

  async findElements(css) {
    const values = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return values.map((v) => v[ELEMENT]);
  }

  /** The element that has the keyboard focus (the body when none has). */
  async activeElement() {
    const value = await this.call('GET', '/element/active');
    return value?.[ELEMENT] ?? null;
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  sendKeys(element, text) {
    return this.call('POST', `/element/${element}/value`, { text });
  }

  elementText(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  title() {
    return this.call('GET', '/title');
  }

  url() {
    return this.call('GET', '/url');
  }

  /** A PNG of the page, as a Buffer. */
  async screenshot() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  delete() {
    return request(this.base, 'DELETE', this.path, undefined, 15_000);
  }
}

// ---------------------------------------------------------------------------------------------
// The program

/**
 * A wrapper that WebKitWebDriver starts in place of the program, so that the test can see
 * the program's exit status, its standard error and its process id.
 */
async function writeRecorder(runDir) {
  const path = join(runDir, 'run-program.sh');
  await writeFile(
    path,
    `#!/bin/sh
"$TAVRIN_E2E_PROGRAM" "$@" 2>"$TAVRIN_E2E_RUN_DIR/stderr" &
child=$!
echo $child >"$TAVRIN_E2E_RUN_DIR/pid"
wait $child
echo $? >"$TAVRIN_E2E_RUN_DIR/status.tmp"
mv "$TAVRIN_E2E_RUN_DIR/status.tmp" "$TAVRIN_E2E_RUN_DIR/status"
`,
  );
  await chmod(path, 0o755);
  return path;
}

let runCounter = 0;

/**
 * Starts the program on `display` with `profile`, driven by a WebKitWebDriver of its own.
 * Waits for the page to be loaded (the root mounted). The result:
 *   session            the WebDriver session
 *   exitStatus(ms)     the program's exit status once it has ended
 *   stderr()           what the program wrote to standard error
 *   windowId()         the X id of the program's window
 *   innerSize()        {width, height} of the window's inner area (X geometry)
 *   screenshot(path)   an X screenshot of the window into `path` (PNG)
 *   pageScreenshot(path) the page as the web view draws it into `path` (PNG)
 *   stop()             ends everything that is still running (idempotent)
 */
export async function launchProgram({ display, profile, extraEnv = {}, waitForRoot = true } = {}) {
  const runDir = join(profile.root, `run-${++runCounter}`);
  await mkdir(runDir, { recursive: true });
  const recorder = await writeRecorder(runDir);
  const port = await freePort();
  const env = programEnvironment(display, profile, {
    TAVRIN_E2E_PROGRAM: program,
    TAVRIN_E2E_RUN_DIR: runDir,
    ...extraEnv,
  });
  const driver = startProcess('WebKitWebDriver', [`--port=${port}`], { env });
  const base = `http://127.0.0.1:${port}`;
  let session;
  const app = {
    display,
    profile,
    runDir,
    driver,
    get session() {
      return session;
    },
    async pid() {
      return Number(
        (
          await waitFor(() => readFile(join(runDir, 'pid'), 'utf8'), {
            what: 'the program to start',
          })
        ).trim(),
      );
    },
    async exitStatus(timeout = 15_000) {
      const text = await waitFor(() => readFile(join(runDir, 'status'), 'utf8'), {
        timeout,
        what: 'the program to end',
      });
      // The engine's processes end a moment after the window's (on a busy machine, after the
      // status is in): the network process closes the page's storage, removing its -shm and
      // -wal files, only then. Whoever reads the profile next must find it at rest.
      await waitFor(async () => (await engineProcesses(runDir)).length === 0, {
        timeout,
        what: 'the engine processes of the program to end',
      });
      return Number(text.trim());
    },
    async hasEnded() {
      return exists(join(runDir, 'status'));
    },
    async stderr() {
      return readFile(join(runDir, 'stderr'), 'utf8').catch(() => '');
    },
    async windowId() {
      const ids = await waitFor(
        async () => {
          const out = (
            await x(display, 'xdotool', [
              'search',
              '--onlyvisible',
              '--name',
              `^${windowTitle}$`,
            ]).catch(() => Buffer.from(''))
          )
            .toString()
            .trim();
          return out ? out.split('\n') : null;
        },
        { what: 'the program window to show' },
      );
      if (ids.length === 1) return ids[0];
      // a drag leaves small helper windows of GTK's with the same title: take the largest
      const sized = await Promise.all(
        ids.map(async (id) => {
          const { width, height } = await windowGeometry(display, id);
          return { id, area: width * height };
        }),
      );
      return sized.reduce((best, next) => (next.area > best.area ? next : best)).id;
    },
    async innerSize() {
      const info = (await x(display, 'xwininfo', ['-id', await this.windowId()])).toString();
      return {
        width: Number(/Width:\s+(\d+)/.exec(info)[1]),
        height: Number(/Height:\s+(\d+)/.exec(info)[1]),
      };
    },
    async screenshot(path) {
      await x(display, 'import', ['-window', await this.windowId(), path]);
      return path;
    },
    async pageScreenshot(path) {
      // With compositing, X holds only the window's background and WebDriver hands out the last
      // composited frame: let the newest state reach it first. Without compositing, WebDriver
      // answers only after the view's next paint, which a still page never makes, while X holds
      // the drawn page.
      if (!(await session.execute(`return matchMedia('(-webkit-transform-3d)').matches`))) {
        return this.screenshot(path);
      }
      await session.evaluate(`async () => {
        for (let frame = 0; frame < 3; frame += 1) await new Promise((resolve) => requestAnimationFrame(resolve));
      }`);
      await writeFile(path, await session.screenshot());
      return path;
    },
    async stop() {
      if (session && !(await this.hasEnded())) await session.delete().catch(() => {});
      session = undefined;
      await driver.stop();
      const pidText = await readFile(join(runDir, 'pid'), 'utf8').catch(() => '');
      if (pidText && !(await this.hasEnded())) {
        try {
          process.kill(Number(pidText), 'SIGKILL');
        } catch {
          // gone already
        }
      }
    },
  };
  try {
    await waitFor(() => request(base, 'GET', '/status', undefined, 2_000), {
      timeout: 15_000,
      what: 'WebKitWebDriver to listen',
    });
    session = await WebDriverSession.create(base, {
      'webkitgtk:browserOptions': { binary: recorder, args: ['--automation'] },
    });
    if (waitForRoot) {
      await waitFor(
        () =>
          session.execute(
            `return document.readyState === 'complete' && !!document.getElementById('root') && document.getElementById('root').childElementCount > 0;`,
          ),
        { timeout: 20_000, what: 'the page to mount its root' },
      );
    }
  } catch (error) {
    // a time-out of fetch is a DOMException, whose message cannot be changed
    const detail = `\nprogram stderr:\n${await app.stderr()}\ndriver output:\n${driver.output()}`;
    await app.stop();
    throw new Error(`${error.message}${detail}`, { cause: error });
  }
  return app;
}

/** Starts the program directly (no WebDriver), e.g. to see it fail. */
export function startProgramDirectly({ display, profile, args = [], extraEnv = {} }) {
  return startProcess(program, args, { env: programEnvironment(display, profile, extraEnv) });
}

/**
 * One display for a test file, and per-test fixtures on it. At the top level of a file:
 *   const h = useDisplay(before, after, { windowManager: true });
 * and in a test:
 *   const f = h.fixture(t);
 *   const profile = await f.profile({ downloadDir });
 *   const app = await f.launch({ profile });
 * Whatever a fixture made is stopped and removed after the test, newest first.
 */
export function useDisplay(before, after, options = {}) {
  const state = { display: undefined };
  before(async () => {
    state.display = await startDisplay(options);
  });
  after(async () => {
    await state.display?.stop();
  });
  return {
    get display() {
      return state.display;
    },
    fixture(t) {
      const cleanups = [];
      const cleanup = async () => {
        while (cleanups.length) await cleanups.pop()();
      };
      t.after(cleanup);
      return {
        /** Stops and removes what the fixture made so far (also done after the test). */
        cleanup,
        async profile(profileOptions) {
          const profile = await createProfile(profileOptions);
          cleanups.push(() => profile.remove());
          return profile;
        },
        async launch(launchOptions) {
          const app = await launchProgram({ display: state.display, ...launchOptions });
          cleanups.push(() => app.stop());
          return app;
        },
        /** Registers a cleanup of the test's own. */
        defer(cleanup) {
          cleanups.push(cleanup);
        },
      };
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Dragging files in from another program

/**
 * Starts the test drag source (a GTK window offering `files` as text/uri-list) at screen
 * position `at` and waits until it is on screen.
 */
export async function startDragSource(display, files, at = { x: 900, y: 100 }) {
  const env = { ...process.env, ...display.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
  const source = startProcess(join(testTools, 'drag-source'), [`--at=${at.x},${at.y}`, ...files], {
    env,
  });
  await waitFor(() => source.output().includes('ready'), {
    timeout: 15_000,
    what: 'the drag source window',
  });
  const id = (
    await waitFor(async () =>
      (await x(display, 'xdotool', ['search', '--onlyvisible', '--name', '^tavrin drag source$']))
        .toString()
        .trim(),
    )
  ).split('\n')[0];
  return { ...source, windowId: id, center: { x: at.x + 100, y: at.y + 100 } };
}

/** Where the window `id` is on screen: {x, y, width, height}. */
export async function windowGeometry(display, id) {
  const out = (await x(display, 'xdotool', ['getwindowgeometry', '--shell', id])).toString();
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(out)[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

/**
 * A real pointer drag from `from` to `to` (screen coordinates) in small steps, as a hand
 * would do it, so that both programs take part in the X drag-and-drop protocol.
 */
export async function dragWithPointer(display, from, to, steps = 12) {
  const args = [
    'mousemove',
    String(from.x),
    String(from.y),
    'sleep',
    '0.2',
    'mousedown',
    '1',
    'sleep',
    '0.1',
  ];
  for (let i = 1; i <= steps; i++) {
    const px = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const py = Math.round(from.y + ((to.y - from.y) * i) / steps);
    args.push('mousemove', String(px), String(py), 'sleep', '0.05');
  }
  args.push('mousemove', String(to.x + 1), String(to.y + 1), 'sleep', '0.3', 'mouseup', '1');
  await x(display, 'xdotool', args, { timeout: 20_000 });
}

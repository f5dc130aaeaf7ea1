// The program's window against a bare WebKitGTK window (bench/window/bare_window.c, drawing and
// sandboxed as the program is: it takes the program's own engine choices) and against KeePassXC's
// main window when it is installed, each measured from outside by bench/window/window_probe.c:
// the first frame on screen (for the program, its own picture of the launchpad), the launchpad
// usable (its controls drawn: the page's muted text colour on screen), idle CPU with the window
// focused and with another window focused, PSS; and idle CPU with the program showing a
// vault of 100 items (prepared once through WebKitWebDriver by bench/prepareWorkspace.mjs, then
// opened by pointer and keyboard in each run by bench/window/openVault.mjs), and with one of its
// credentials open, its one-time code counting down. Runs alternate,
// after one warm-up run each; figures are medians. Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runWindowBench.mjs <program> <bare window> <probe>   (scripts/bench.sh
// builds the two helpers and provides a display)
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const [program, bare, probe] = process.argv.slice(2);
if (!probe) {
  console.error('usage: node bench/runWindowBench.mjs <program> <bare window> <probe>');
  process.exit(2);
}
// the first frame's single runs spread by a fifth either way: eleven alternating runs at least
const ROUNDS = Number(process.env.BENCH_WINDOW_ROUNDS ?? 11);
const SETTLE_S = 2;
const IDLE_S = 4;

const fixed = (value, digits = 2) => Number(value).toFixed(digits);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
function report(name, value, goal, holds, detail) {
  if (detail) console.log(`#   ${detail}`);
  console.log(`${name}: ${value} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

// The launchpad is usable once its controls are drawn: its muted text (theme.css's
// --color-text-muted, the volumes' heading and the notice) is on screen. The program's own first
// picture of the launchpad has none of it.
const LAUNCHPAD_USABLE = { PROBE_USABLE_RGB: '90a1b9', PROBE_USABLE_PIXELS: '150' };

function installed(command) {
  try {
    execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// All keep their profile on disk for the whole bench, as a user's does between starts.
const home = mkdtempSync(join(tmpdir(), 'tk-bench-window-'));
const subjects = {
  program: {
    command: [program],
    env: {
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      ...LAUNCHPAD_USABLE,
    },
  },
  bare: { command: [bare, join(home, 'bare')], env: {} },
};
// A native peer: KeePassXC's main window, with a home of its own (its settings, its lock file
// and its single-instance socket go there, so a KeePassXC the user has open plays no part).
const peerHome = join(home, 'keepassxc');
if (installed('keepassxc')) {
  for (const folder of ['config', 'data', 'cache', 'runtime', 'tmp'])
    mkdirSync(join(peerHome, folder), { recursive: true, mode: 0o700 });
  subjects.keepassxc = {
    command: ['keepassxc'],
    env: {
      HOME: peerHome,
      XDG_CONFIG_HOME: join(peerHome, 'config'),
      XDG_DATA_HOME: join(peerHome, 'data'),
      XDG_CACHE_HOME: join(peerHome, 'cache'),
      XDG_RUNTIME_DIR: join(peerHome, 'runtime'),
      TMPDIR: join(peerHome, 'tmp'),
    },
  };
}

// a profile of its own, so the launchpad measured above stays the empty one a new user sees
async function prepareWorkspace() {
  const env = {
    XDG_DATA_HOME: join(home, 'workspace-data'),
    XDG_CACHE_HOME: join(home, 'workspace-cache'),
  };
  const { stdout } = await run(
    process.execPath,
    [
      join(here, 'prepareWorkspace.mjs'),
      env.XDG_DATA_HOME,
      env.XDG_CACHE_HOME,
      join(home, 'workspace-scratch'),
    ],
    { timeout: 600_000 },
  );
  const { passcode, card, open } = JSON.parse(stdout.trim().split('\n').pop());
  subjects.workspace = {
    command: [program],
    env: {
      ...env,
      PROBE_AFTER_FRAME: `${JSON.stringify(process.execPath)} ${JSON.stringify(join(here, 'window', 'openVault.mjs'))}`,
      BENCH_VAULT_CARD: `${card.x},${card.y}`,
      BENCH_VAULT_PASSCODE: passcode,
      ...LAUNCHPAD_USABLE,
    },
  };
  // the same, then the credential opened: its one-time code counts down on screen
  subjects.code = {
    command: [program],
    env: { ...subjects.workspace.env, BENCH_OPEN_ITEM: `${open.x},${open.y}` },
  };
}

// A desktop session has its bus before any program starts. Each start gets a bus of its own,
// started before the clock: a program the user has open must not take over the measured start,
// and without any bus GLib would launch one for the first program that asks, inside its start
// (the program asks at once, for its single-instance check; the bare window only later, for the
// accessibility bus).
let buses = 0;
async function withSessionBus(work) {
  const socket = join(home, `bus-${++buses}`);
  const { stdout } = await run('dbus-daemon', [
    '--session',
    '--fork',
    '--print-pid',
    `--address=unix:path=${socket}`,
  ]);
  const pid = Number(stdout.trim());
  try {
    return await work(`unix:path=${socket}`);
  } finally {
    try {
      process.kill(pid);
    } catch {
      // ended already
    }
  }
}

async function measure(which) {
  const { command, env } = subjects[which];
  // settings of its own: a program the user has open must not have its window size changed by it
  const own = { XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home };
  const { stdout } = await withSessionBus((bus) =>
    run(probe, [String(SETTLE_S), String(IDLE_S), '--', ...command], {
      env: { ...process.env, ...own, ...env, DBUS_SESSION_BUS_ADDRESS: bus },
      timeout: 120_000,
    }),
  );
  return JSON.parse(stdout.trim());
}

try {
  await prepareWorkspace();
  const order = [
    'program',
    'bare',
    ...(subjects.keepassxc ? ['keepassxc'] : []),
    'workspace',
    'code',
  ];
  const runs = Object.fromEntries(order.map((which) => [which, []]));
  for (const which of order) await measure(which);
  for (let round = 0; round < ROUNDS; round++) {
    // each subject goes first in turn
    for (let i = 0; i < order.length; i++) {
      const which = order[(round + i) % order.length];
      runs[which].push(await measure(which));
    }
  }
  const of = (which, key) => median(runs[which].map((r) => r[key]));
  const spread = (which, key, digits) =>
    `${fixed(Math.min(...runs[which].map((r) => r[key])), digits)}–${fixed(Math.max(...runs[which].map((r) => r[key])), digits)}`;
  const medians = `medians of ${ROUNDS} alternating runs`;

  // median and range of one figure of one subject
  const stated = (which, key, digits, unit = '') =>
    `${fixed(of(which, key), digits)}${unit} (${spread(which, key, digits)})`;
  // a figure of `subject` over the bare window's, held against an upper limit
  const overBare = (name, subject, key, limit, detail) => {
    const ratio = of(subject, key) / of('bare', key);
    report(
      name,
      fixed(ratio),
      `≤ ${fixed(limit)}`,
      Number(fixed(ratio)) <= limit,
      `${detail}; ${medians}`,
    );
  };

  // the reference is usable at its first frame: its page is all it draws
  const usable = of('program', 'usableMs') / of('bare', 'firstFrameMs');
  report(
    'Launchpad usable, program over the bare window',
    fixed(usable),
    '≤ 1.05',
    Number(fixed(usable)) <= 1.05,
    `exec to the launchpad's controls on screen: ${stated('program', 'usableMs', 0, ' ms')} vs ` +
      `the bare window's first frame ${stated('bare', 'firstFrameMs', 0, ' ms')}; ${medians}`,
  );
  const firstPaint = `exec to the launchpad's look on screen (the program's own picture of it): ${stated('program', 'firstFrameMs', 0, ' ms')}`;
  if (subjects.keepassxc) {
    const ratio = of('program', 'firstFrameMs') / of('keepassxc', 'firstFrameMs');
    report(
      "First paint, program over KeePassXC's main window",
      fixed(ratio),
      '≤ 1.00',
      Number(fixed(ratio)) <= 1,
      `${firstPaint} vs KeePassXC's first frame ${stated('keepassxc', 'firstFrameMs', 0, ' ms')}; ${medians}`,
    );
  } else {
    console.log(`# ${firstPaint}; KeePassXC is not installed (scripts/setup.sh installs it)`);
    report("First paint, program over KeePassXC's main window", 'not measured', '≤ 1.00', false);
  }
  overBare(
    'window idle CPU focused on the launchpad, program over bare window',
    'program',
    'cpuFocused',
    1,
    `all processes over ${IDLE_S} s, % of one core: ${stated('program', 'cpuFocused', 1)} ` +
      `vs ${stated('bare', 'cpuFocused', 1)}`,
  );
  overBare(
    'window idle CPU focused on a workspace of 100 items, program over bare window',
    'workspace',
    'cpuFocused',
    1,
    `all processes over ${IDLE_S} s, % of one core: ${stated('workspace', 'cpuFocused', 1)} ` +
      `vs ${fixed(of('bare', 'cpuFocused'), 1)}; ` +
      `with another window focused ${fixed(of('workspace', 'cpuUnfocused'), 1)}`,
  );

  // at rest the window should cost next to nothing, as a native window does
  for (const [where, subject] of [
    ['the launchpad', 'program'],
    ['a workspace of 100 items', 'workspace'],
    ['a credential showing its one-time code', 'code'],
  ]) {
    const focused = of(subject, 'cpuFocused');
    report(
      `window idle CPU focused on ${where}, % of one core`,
      fixed(focused, 1),
      '≤ 3.0',
      Number(fixed(focused, 1)) <= 3,
      `all processes over ${IDLE_S} s (${spread(subject, 'cpuFocused', 1)}); ${medians}`,
    );
  }

  const unfocused = of('program', 'cpuUnfocused');
  report(
    'window idle CPU with another window focused, % of one core',
    fixed(unfocused, 1),
    '≤ 2.0',
    Number(fixed(unfocused, 1)) <= 2,
    `the launchpad under another focused window (${spread('program', 'cpuUnfocused', 1)}); ` +
      `the bare window there: ${fixed(of('bare', 'cpuUnfocused'), 1)}; ${medians}`,
  );

  overBare(
    'window PSS on the launchpad, program over bare window',
    'program',
    'pssMiB',
    1.2,
    `all processes: ${fixed(of('program', 'pssMiB'), 0)} MiB vs ${fixed(of('bare', 'pssMiB'), 0)} MiB`,
  );
} finally {
  rmSync(home, { recursive: true, force: true });
}

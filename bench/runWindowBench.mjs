// The program's window against a bare WebKitGTK window (bench/window/bare_window.c), each
// measured from outside by bench/window/window_probe.c: first frame on screen, idle CPU with the
// window focused and with another window focused, PSS; and idle CPU with the program showing a
// vault of 100 items (prepared once through WebKitWebDriver by bench/prepareWorkspace.mjs, then
// opened by pointer and keyboard in each run by bench/window/openVault.mjs). Runs alternate,
// after one warm-up run each; figures are medians. Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runWindowBench.mjs <program> <bare window> <probe>   (scripts/bench.sh
// builds the two helpers and provides a display)
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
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
const ROUNDS = Number(process.env.BENCH_WINDOW_ROUNDS ?? 7);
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

// Both keep their profile on disk for the whole bench, as a user's does between starts.
const home = mkdtempSync(join(tmpdir(), 'tk-bench-window-'));
const subjects = {
  program: {
    command: [program],
    env: { XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
  },
  bare: { command: [bare, join(home, 'bare')], env: {} },
};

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
  const { passcode, card } = JSON.parse(stdout.trim().split('\n').pop());
  subjects.workspace = {
    command: [program],
    env: {
      ...env,
      PROBE_AFTER_FRAME: `${JSON.stringify(process.execPath)} ${JSON.stringify(join(here, 'window', 'openVault.mjs'))}`,
      BENCH_VAULT_CARD: `${card.x},${card.y}`,
      BENCH_VAULT_PASSCODE: passcode,
    },
  };
}

async function measure(which) {
  const { command, env } = subjects[which];
  const { stdout } = await run(probe, [String(SETTLE_S), String(IDLE_S), '--', ...command], {
    env: { ...process.env, ...env },
    timeout: 120_000,
  });
  return JSON.parse(stdout.trim());
}

try {
  await prepareWorkspace();
  const runs = { program: [], bare: [], workspace: [] };
  const order = ['program', 'bare', 'workspace'];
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

  const frame = of('program', 'firstFrameMs') / of('bare', 'firstFrameMs');
  report(
    'window first frame on screen, program over bare window',
    fixed(frame),
    '≤ 1.00',
    Number(fixed(frame)) <= 1,
    `exec to the launchpad drawn on screen: ${fixed(of('program', 'firstFrameMs'), 0)} ms ` +
      `(${spread('program', 'firstFrameMs', 0)}) vs ${fixed(of('bare', 'firstFrameMs'), 0)} ms ` +
      `(${spread('bare', 'firstFrameMs', 0)}); ${medians}`,
  );

  const cpu = of('program', 'cpuFocused') / of('bare', 'cpuFocused');
  report(
    'window idle CPU focused on the launchpad, program over bare window',
    fixed(cpu),
    '≤ 1.00',
    Number(fixed(cpu)) <= 1,
    `all processes over ${IDLE_S} s, % of one core: ${fixed(of('program', 'cpuFocused'), 1)} ` +
      `(${spread('program', 'cpuFocused', 1)}) vs ${fixed(of('bare', 'cpuFocused'), 1)} ` +
      `(${spread('bare', 'cpuFocused', 1)}); ${medians}`,
  );
  const workspace = of('workspace', 'cpuFocused') / of('bare', 'cpuFocused');
  report(
    'window idle CPU focused on a workspace of 100 items, program over bare window',
    fixed(workspace),
    '≤ 1.00',
    Number(fixed(workspace)) <= 1,
    `all processes over ${IDLE_S} s, % of one core: ${fixed(of('workspace', 'cpuFocused'), 1)} ` +
      `(${spread('workspace', 'cpuFocused', 1)}) vs ${fixed(of('bare', 'cpuFocused'), 1)}; ` +
      `with another window focused ${fixed(of('workspace', 'cpuUnfocused'), 1)}; ${medians}`,
  );

  const unfocused = of('program', 'cpuUnfocused');
  report(
    'window idle CPU with another window focused, % of one core',
    fixed(unfocused, 1),
    '≤ 2.0',
    Number(fixed(unfocused, 1)) <= 2,
    `the launchpad under another focused window (${spread('program', 'cpuUnfocused', 1)}); ` +
      `the bare window there: ${fixed(of('bare', 'cpuUnfocused'), 1)}; ${medians}`,
  );

  const pss = of('program', 'pssMiB') / of('bare', 'pssMiB');
  report(
    'window PSS on the launchpad, program over bare window',
    fixed(pss),
    '≤ 1.20',
    Number(fixed(pss)) <= 1.2,
    `all processes: ${fixed(of('program', 'pssMiB'), 0)} MiB vs ${fixed(of('bare', 'pssMiB'), 0)} MiB; ${medians}`,
  );
} finally {
  rmSync(home, { recursive: true, force: true });
}

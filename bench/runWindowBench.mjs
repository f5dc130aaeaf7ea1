// The program's window against a bare WebKitGTK window (bench/window/bare_window.c), each
// measured from outside by bench/window/window_probe.c: first frame on screen, idle CPU with the
// window focused and with another window focused, PSS. Runs alternate between the two, after one
// warm-up run each; figures are medians. Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runWindowBench.mjs <program> <bare window> <probe>   (scripts/bench.sh
// builds the two helpers and provides a display)
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const [program, bare, probe] = process.argv.slice(2);
if (!probe) {
  console.error('usage: node bench/runWindowBench.mjs <program> <bare window> <probe>');
  process.exit(2);
}
const ROUNDS = Number(process.env.BENCH_WINDOW_ROUNDS ?? 5);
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

async function measure(which) {
  const { command, env } = subjects[which];
  const { stdout } = await run(probe, [String(SETTLE_S), String(IDLE_S), '--', ...command], {
    env: { ...process.env, ...env },
    timeout: 120_000,
  });
  return JSON.parse(stdout.trim());
}

try {
  const runs = { program: [], bare: [] };
  await measure('program');
  await measure('bare');
  for (let round = 0; round < ROUNDS; round++) {
    for (const which of round % 2 ? ['bare', 'program'] : ['program', 'bare']) {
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
  console.log(
    '#   idle CPU focused on a workspace of 100 items: not measured, the workspace has no item list yet',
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

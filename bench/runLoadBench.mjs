// Large vaults in the real program, as a user meets them: vaults of 1,000 and 5,000 items of every
// kind and one of 500 MiB of files (125 files of 4 MiB), made in the program's own profile
// (e2e/webkit/loadProfile.mjs); the unlock of the first two against its floor (one derivation and
// reading the records, timed in the page), five times each; then one round in each: unlock (from the Return key to the first
// cards on screen), the slowest keystroke of a search to the next frame, a note saved (from the
// click to the editor closed on screen), with the peak PSS of all the program's processes over
// the round. Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runLoadBench.mjs   (after the program's build; BENCH_LOAD_MIB sets the files' MiB)
import { createProfile, launchProgram, startDisplay } from '../e2e/webkit/harness.mjs';
import {
  makeLoadVaults,
  unlockFloor,
  unlockTimes,
  watchMemory,
  workInVault,
} from '../e2e/webkit/loadProfile.mjs';

const FILES_MIB = Number(process.env.BENCH_LOAD_MIB ?? 500);
const fixed = (value, digits = 0) => Number(value).toFixed(digits);

function report(name, value, unit, goal, limit, detail, digits = 0) {
  if (detail) console.log(`#   ${detail}`);
  const shown = fixed(value, digits);
  const holds = Number(shown) <= limit;
  console.log(`${name}: ${shown} ${unit} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

// a display of its own, as the end-to-end tests have, whatever the caller's is
const display = await startDisplay();
const profile = await createProfile();
try {
  const started = performance.now();
  const maker = await launchProgram({ display, profile });
  try {
    await makeLoadVaults(maker, [
      { name: 'Some_Items', count: 1000 },
      { name: 'Many_Items', count: 5000 },
      { name: 'Many_MiB', count: FILES_MIB / 4, fileBytes: 4 * 1024 * 1024 },
    ]);
  } finally {
    // its driver outlives the session: left running, it keeps the bench from ending
    await maker.stop();
  }
  console.log(
    `# load: 1,000 and 5,000 items and ${FILES_MIB} MiB of files made in ${fixed((performance.now() - started) / 1000)} s`,
  );
  const app = await launchProgram({ display, profile });
  try {
    const goals = {
      Many_Items: { label: '5,000 items', unlock: 1000, keystroke: 100, save: 500, memory: 600 },
      Many_MiB: {
        label: `${FILES_MIB} MiB of files`,
        unlock: 10000,
        keystroke: 100,
        save: 1000,
        memory: 4 * FILES_MIB + 600,
      },
    };
    // unlock against its floor, one derivation and reading the records, the medians of five
    for (const [vault, label, goalMs, floorGoal] of [
      ['Some_Items', '1,000 items', 420, 1.3],
      ['Many_Items', '5,000 items', 1000, null],
    ]) {
      const floor = await unlockFloor(app, vault);
      const unlock = await unlockTimes(app, vault);
      const detail = `unlock ${fixed(unlock)} ms (median of 5, from the Return key to the first cards on screen); floor ${fixed(floor)} ms (one derivation and reading the records, in the page): ${fixed(unlock / floor, 2)} times`;
      if (floorGoal === null) console.log(`#   ${detail}`);
      else {
        report(
          `program unlock of ${label}, over its floor`,
          unlock / floor,
          '×',
          `≤ ${floorGoal}`,
          floorGoal,
          detail,
          2,
        );
      }
      report(`program unlock of ${label}, median of 5`, unlock, 'ms', `≤ ${goalMs} ms`, goalMs);
    }
    for (const [vault, goal] of Object.entries(goals)) {
      const memory = watchMemory(app);
      const round = await workInVault(app, vault);
      const peak = await memory.stop();
      report(
        `program unlock of ${goal.label}`,
        round.unlockMs,
        'ms',
        `≤ ${goal.unlock} ms`,
        goal.unlock,
        'from the Return key to the first cards on screen',
      );
      report(
        `program keystroke to grid, ${goal.label}`,
        round.keystrokeMs,
        'ms',
        `≤ ${goal.keystroke} ms`,
        goal.keystroke,
        'slowest keystroke of typing "report" into the search, until the next frame',
      );
      report(
        `program note save in ${goal.label}`,
        round.noteSaveMs,
        'ms',
        `≤ ${goal.save} ms`,
        goal.save,
        'from the click on save to the editor closed on screen (the whole list written)',
      );
      report(
        `program peak memory, round in ${goal.label}`,
        peak,
        'MiB',
        `≤ ${goal.memory} MiB`,
        goal.memory,
        "PSS of all the program's processes, sampled every 100 ms over unlock, search, sort, import, save and lock",
      );
    }
  } finally {
    await app.stop();
  }
} finally {
  await profile.remove();
  await display.stop();
}

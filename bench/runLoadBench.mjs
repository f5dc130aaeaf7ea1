// Large vaults in the real program, as a user meets them: vaults of 1,000 and 5,000 items of every
// kind and two of 500 MiB of files (250 files of 2 MiB, 10,240 of 50 KiB), made in the program's
// own profile (e2e/webkit/loadProfile.mjs); the unlock of the first two against its floor (one
// derivation and reading the records, timed in the page), five times each. In each vault of
// files: what the unlock adds to the memory of the idle launchpad, and opening one 2 MiB file
// against its floor (its record read, its key derived, its contents decrypted in the page). Then one round in each vault:
// unlock (from the Return key to the first cards on screen), the slowest keystroke of a search to
// the next frame, a note saved (from the click to the editor closed on screen), with the peak PSS
// of all the program's processes over the round. Last, the sealed backup of each vault of files,
// its memory over the open vault and its time against reading every record of the vault. Prints
// one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runLoadBench.mjs   (after the program's build; BENCH_LOAD_MIB sets the files' MiB,
// BENCH_LOAD_ONLY=backup makes only the vaults of files and measures only their sealed backups,
// BENCH_LOAD_ONLY=open only the vault of 2 MiB files and only the opening of one file)
import { KEY, createProfile, launchProgram, startDisplay } from '../e2e/webkit/harness.mjs';
import { pageOf } from '../e2e/webkit/pageProbes.mjs';
import {
  LOAD_PASSCODE,
  backupRound,
  loadItemId,
  makeLoadVaults,
  openFloor,
  openingTimes,
  readFloor,
  unlockFloor,
  unlockMemory,
  unlockTimes,
  watchMemory,
  workInVault,
} from '../e2e/webkit/loadProfile.mjs';

const FILES_MIB = Number(process.env.BENCH_LOAD_MIB ?? 500);
const BACKUP_ONLY = process.env.BENCH_LOAD_ONLY === 'backup';
const OPEN_ONLY = process.env.BENCH_LOAD_ONLY === 'open';
// the 2 MiB files opened, each sealed under a salt of its own as the program seals
const OPENED_FILES = 5;
const fileName = (n) =>
  `${['bank', 'mail', 'travel', 'report', 'family'][n]} archive ${String(n + 1).padStart(5, '0')}.bin`;
const fixed = (value, digits = 0) => Number(value).toFixed(digits);

function report(name, value, unit, goal, limit, detail, digits = 0) {
  if (detail) console.log(`#   ${detail}`);
  const shown = fixed(value, digits);
  const holds = Number(shown) <= limit;
  console.log(`${name}: ${shown} ${unit} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

// a display of its own, as the end-to-end tests have, whatever the caller's is
const display = await startDisplay();

const goals = {
  Many_Items: { label: '5,000 items', unlock: 1000, keystroke: 100, save: 500, memory: 600 },
  Files_2MiB: {
    label: `${FILES_MIB} MiB of 2 MiB files`,
    unlock: 1000,
    keystroke: 100,
    save: 1000,
    memory: 600,
  },
  Files_50KiB: {
    label: `${FILES_MIB} MiB of 50 KiB files`,
    unlock: 1000,
    keystroke: 100,
    save: 1000,
    memory: 600,
  },
};

/** One 2 MiB file opened in the open vault of such files, against its floor. */
async function openingFigure(app, vault) {
  const items = Array.from({ length: OPENED_FILES }, (_, n) => ({
    id: loadItemId(vault, n),
    name: fileName(n),
  }));
  const floor = await openFloor(
    app,
    items.map(({ id }) => id),
  );
  const opening = await openingTimes(app, items);
  report(
    'program opening of one 2 MiB file, over its floor',
    opening.ms / floor.ms,
    '×',
    '≤ 1.25',
    1.25,
    `${fixed(opening.ms)} ms from the click on its card to the frame after its contents are ready in the viewer (median of ${OPENED_FILES} files, each opened once; the press came ${fixed(opening.pressedMs)} ms before the click, and the program starts reading at the press); floor ${fixed(floor.ms)} ms (its record read, its key derived, its contents decoded and decrypted in the page, ${fixed(floor.decryptedMs)} ms, then the next frame)`,
    2,
  );
}

/** The memory the vault of files' unlock adds, and one 2 MiB file opened (in that vault). */
async function filesFigures(app, vault) {
  const { label } = goals[vault];
  const unlock = await unlockMemory(app, vault);
  report(
    `program memory added by the unlock of ${label}`,
    unlock.peak - unlock.before,
    'MiB',
    '≤ 64 MiB',
    64,
    `PSS of all the program's processes: ${fixed(unlock.before)} MiB on the launchpad, peak ${fixed(unlock.peak)} MiB from the Return key to a second after the first cards`,
  );
  if (vault === 'Files_2MiB') await openingFigure(app, vault);
  await pageOf(app.session).click('#btn-disconnect-vault');
  await pageOf(app.session).waitShown('#btn-navigate-create-vault');
}

/**
 * The sealed backup of the vault, its memory and time. It runs last in its start: the engine
 * gives back what a backup held slowly, and every figure after it would carry that.
 */
async function backupFigures(app, vault) {
  const { label } = goals[vault];
  const page = pageOf(app.session);
  await page.click(`#btn-unseal-vault-${vault}`);
  await page.type('#input-unlock-password', LOAD_PASSCODE + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
  const read = await readFloor(app, vault);
  const backup = await backupRound(app);
  report(
    `program sealed backup of ${label}, memory added`,
    backup.peak - backup.before,
    'MiB',
    '≤ 256 MiB',
    256,
    `PSS of all the program's processes: ${fixed(backup.before)} MiB on the open vault, peak ${fixed(backup.peak)} MiB until "${backup.line}"`,
  );
  report(
    `program sealed backup of ${label}, over reading its records`,
    backup.ms / read,
    '×',
    '≤ 2',
    2,
    `${fixed(backup.ms / 1000, 1)} s from the click to the activity line; reading every record in the page ${fixed(read / 1000, 1)} s`,
    2,
  );
  await pageOf(app.session).click('#btn-disconnect-vault');
  await pageOf(app.session).waitShown('#btn-navigate-create-vault');
}

/** One round in the vault: unlock, search, sort, import, note save, lock. */
async function round(app, vault) {
  const goal = goals[vault];
  const memory = watchMemory(app);
  const done = await workInVault(app, vault);
  const peak = await memory.stop();
  report(
    `program unlock of ${goal.label}`,
    done.unlockMs,
    'ms',
    `≤ ${goal.unlock} ms`,
    goal.unlock,
    'from the Return key to the first cards on screen',
  );
  report(
    `program keystroke to grid, ${goal.label}`,
    done.keystrokeMs,
    'ms',
    `≤ ${goal.keystroke} ms`,
    goal.keystroke,
    'slowest keystroke of typing "report" into the search, until the next frame',
  );
  report(
    `program note save in ${goal.label}`,
    done.noteSaveMs,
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

/**
 * The vaults made in a profile of their own, then `work` in a new start of the program. Both vaults
 * of files in one profile were refused by the engine (its database took no more writes near a GiB
 * of records), so each goes in a profile of its own.
 */
async function inProfile(vaults, work) {
  const profile = await createProfile();
  try {
    const started = performance.now();
    const maker = await launchProgram({ display, profile });
    try {
      await makeLoadVaults(maker, vaults);
    } finally {
      // its driver outlives the session: left running, it keeps the bench from ending
      await maker.stop();
    }
    const names = vaults.map(({ name, count }) => `${name} (${count})`).join(', ');
    console.log(`# load: ${names} made in ${fixed((performance.now() - started) / 1000)} s`);
    const app = await launchProgram({ display, profile });
    try {
      await work(app);
    } finally {
      await app.stop();
    }
  } finally {
    await profile.remove();
  }
}

try {
  if (OPEN_ONLY) {
    const vault = 'Files_2MiB';
    await inProfile(
      [{ name: vault, count: FILES_MIB / 2, fileBytes: 2 * 1024 * 1024, ownSalts: OPENED_FILES }],
      async (app) => {
        const page = pageOf(app.session);
        await page.click(`#btn-unseal-vault-${vault}`);
        await page.type('#input-unlock-password', LOAD_PASSCODE + KEY.ENTER);
        await page.waitShown('#btn-disconnect-vault');
        await openingFigure(app, vault);
      },
    );
  } else if (BACKUP_ONLY) {
    for (const [name, fileBytes] of [
      ['Files_2MiB', 2 * 1024 * 1024],
      ['Files_50KiB', 50 * 1024],
    ]) {
      const count = Math.floor((FILES_MIB * 1024 * 1024) / fileBytes);
      await inProfile([{ name, count, fileBytes }], (app) => backupFigures(app, name));
    }
  } else {
    await inProfile(
      [
        { name: 'Some_Items', count: 1000 },
        { name: 'Many_Items', count: 5000 },
        {
          name: 'Files_2MiB',
          count: FILES_MIB / 2,
          fileBytes: 2 * 1024 * 1024,
          ownSalts: OPENED_FILES,
        },
      ],
      async (app) => {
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
        await filesFigures(app, 'Files_2MiB');
        await round(app, 'Many_Items');
        await round(app, 'Files_2MiB');
        await backupFigures(app, 'Files_2MiB');
      },
    );
    await inProfile(
      [{ name: 'Files_50KiB', count: Math.floor((FILES_MIB * 1024) / 50), fileBytes: 50 * 1024 }],
      async (app) => {
        await filesFigures(app, 'Files_50KiB');
        await round(app, 'Files_50KiB');
        await backupFigures(app, 'Files_50KiB');
      },
    );
  }
} finally {
  await display.stop();
}

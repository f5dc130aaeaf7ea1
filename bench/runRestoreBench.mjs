// Restoring a large sealed backup in the real program: an archive of 200 MiB (50 files of 3 MiB,
// every payload with its own derivation) is picked on the launchpad, verified under its passcode
// and stored, while the proportional set size of every process of the program is sampled. The
// figure is what the restore adds to the program's memory at its peak, over the archive's size.
// Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runRestoreBench.mjs   (runs its own Xvfb; the program from build/ or
// TAVRIN_PROGRAM)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createProfile, launchProgram, startDisplay, waitFor } from '../e2e/webkit/harness.mjs';
import { watchMemory } from '../e2e/webkit/loadProfile.mjs';
import { pageOf } from '../e2e/webkit/pageProbes.mjs';
import { writeBenchArchive } from './benchArchive.mjs';

const MIB = 1024 * 1024;
const ITEMS = 50;
const ITEM_BYTES = 3 * MIB; // 4 MiB of Base64 each in the file
const PASSCODE = 'bench passcode ✓';
const MEMORY_GOAL = 3; // times the archive
const TIME_GOAL_S = 60;

function report(name, value, goal, holds, detail) {
  if (detail) console.log(`#   ${detail}`);
  console.log(`${name}: ${value} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

/** The proportional set size of all the program's processes now, in MiB. */
async function memoryNow(app) {
  const memory = watchMemory(app);
  await new Promise((resolve) => setTimeout(resolve, 50));
  return memory.stop();
}

const work = mkdtempSync(join(tmpdir(), 'tavrin-restore-bench-'));
const archive = join(work, 'Large Backup.tkvault');
const display = await startDisplay();
const profile = await createProfile();
let app;
let status = 0;
try {
  const layout = await writeBenchArchive(archive, {
    items: ITEMS,
    itemBytes: ITEM_BYTES,
    passcode: PASSCODE,
    vaultName: 'Restore_Bench',
  });
  const archiveMiB = layout.size / MIB;
  console.log(
    `# archive: ${ITEMS} items of ${ITEM_BYTES / MIB} MiB, ${archiveMiB.toFixed(0)} MiB, written in ${layout.seconds.toFixed(0)} s`,
  );
  app = await launchProgram({ display, profile });
  const { session } = app;
  const page = pageOf(session);
  await page.waitShown('#btn-restore-backup');
  const before = await memoryNow(app);

  const memory = watchMemory(app);
  const start = performance.now();
  let ms;
  let peak;
  try {
    await session.sendKeys(await session.findElement('#input-restore-backup'), archive);
    await waitFor(() => page.state('#input-restore-passcode', 'shown'), {
      timeout: 5 * 60_000,
      interval: 100,
      what: 'the passcode asked for',
    });
    await page.type('#input-restore-passcode', PASSCODE + '\uE007');
    await waitFor(
      async () =>
        (await page.state('#custom-dialog-title', 'shown')) &&
        (await page.text('#custom-dialog-title')) === 'Backup Restored',
      { timeout: 10 * 60_000, interval: 100, what: 'the backup restored' },
    );
    ms = performance.now() - start;
  } finally {
    peak = await memory.stop();
  }
  const message = await page.text('#custom-dialog-message');
  if (!message.includes(`with ${ITEMS} items`)) throw new Error(`restore said: ${message}`);

  const ratio = (peak - before) / archiveMiB;
  report(
    `restore of a ${archiveMiB.toFixed(0)} MiB backup in the program, memory over the archive`,
    ratio.toFixed(2),
    `≤ ${MEMORY_GOAL}`,
    ratio <= MEMORY_GOAL,
    `all processes: ${before.toFixed(0)} MiB before the pick, peak ${peak.toFixed(0)} MiB (proportional set size, sampled every 100 ms)`,
  );
  report(
    `restore of a ${archiveMiB.toFixed(0)} MiB backup in the program, from the pick to the alert`,
    `${(ms / 1000).toFixed(1)} s`,
    `≤ ${TIME_GOAL_S} s`,
    ms <= TIME_GOAL_S * 1000,
  );
} catch (error) {
  console.error(`restore bench: ${error.message}`);
  status = 1;
} finally {
  await app?.stop();
  await profile.remove();
  await display.stop();
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);

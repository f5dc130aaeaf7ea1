// The largest file the import takes, in the real program: a file of exactly the limit the drop
// zone declares (random bytes) is picked, sealed and stored, opened in the viewer and exported,
// while the proportional set size of every process of the program is sampled. The limit is
// chosen so that this works with room to spare; these figures show whether it still does.
// Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runSizeBench.mjs   (runs its own Xvfb; the program from build/ or
// TAVRIN_PROGRAM)
import { createHash, randomBytes } from 'node:crypto';
import { createReadStream, createWriteStream } from 'node:fs';
import { mkdir, readdir } from 'node:fs/promises';
import { once } from 'node:events';
import { join } from 'node:path';

import { createProfile, launchProgram, startDisplay, waitFor } from '../e2e/webkit/harness.mjs';
import { watchMemory } from '../e2e/webkit/loadProfile.mjs';
import { createVault, pageOf } from '../e2e/webkit/pageProbes.mjs';

const MIB = 1024 * 1024;
// A file at the limit peaks near ten times its size across the program's processes; a desktop
// of 8 GB keeps room for the rest of the session under this.
const PEAK_GOAL_MIB = 4096;
// one step of a file at the limit, from the click to the result on screen
const STEP_GOAL_S = 120;

const seconds = (ms) => (ms / 1000).toFixed(1);
function report(name, value, goal, holds, detail) {
  if (detail) console.log(`#   ${detail}`);
  console.log(`${name}: ${value} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

/** Writes `size` random bytes to `path` and answers their SHA-256. */
async function randomFile(path, size) {
  const hash = createHash('sha256');
  const out = createWriteStream(path);
  for (let left = size; left > 0; left -= 4 * MIB) {
    const chunk = randomBytes(Math.min(left, 4 * MIB));
    hash.update(chunk);
    if (!out.write(chunk)) await once(out, 'drain');
  }
  out.end();
  await once(out, 'finish');
  return hash.digest('hex');
}

async function sha256Of(path) {
  const hash = createHash('sha256');
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest('hex');
}

/** Runs `step` while sampling memory; answers its time and the peak. */
async function measured(app, step) {
  const memory = watchMemory(app);
  const start = performance.now();
  try {
    await step();
  } catch (error) {
    await memory.stop();
    throw error;
  }
  const ms = performance.now() - start;
  return { ms, peakMiB: await memory.stop() };
}

const display = await startDisplay();
const profile = await createProfile({ downloadDir: '$HOME/Downloads' });
const downloads = join(profile.home, 'Downloads');
await mkdir(downloads);
let app;
let status = 0;
try {
  app = await launchProgram({ display, profile });
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, 'Size_Bench', 'bench passcode');
  const limit = Number(
    await session.execute(`return document.getElementById('file-dropzone').dataset.fileSizeLimit;`),
  );
  const name = 'at the limit.bin';
  const path = join(profile.root, name);
  const sha256 = await randomFile(path, limit);
  const long = { timeout: 15 * 60_000, interval: 250 };

  const stored = await measured(app, async () => {
    await session.sendKeys(await session.findElement('#workspace-native-file-picker'), path);
    await waitFor(async () => (await page.bodyText()).includes(`Encrypted & stored [${name}]`), {
      ...long,
      what: 'the file stored',
    });
  });
  const opened = await measured(app, async () => {
    await session.click(await session.findElement('[id^="btn-open-item-"]'));
    await waitFor(
      () => session.execute(`return !!document.getElementById('btn-preview-export');`),
      {
        ...long,
        what: 'the file opened',
      },
    );
  });
  let exportedName;
  const exported = await measured(app, async () => {
    await session.click(await session.findElement('#btn-preview-export'));
    // the viewer confirms only once the host reports the file written
    await waitFor(
      async () => (await page.text('#btn-preview-export')).includes('Unlocked Export Complete!'),
      { ...long, what: 'the export confirmed' },
    );
    [exportedName] = await readdir(downloads);
  });
  const whole = (await sha256Of(join(downloads, exportedName))) === sha256;

  const peak = Math.max(stored.peakMiB, opened.peakMiB, exported.peakMiB);
  const mib = limit / MIB;
  report(
    `size limit, a file of ${mib} MiB picked until listed`,
    `${seconds(stored.ms)} s`,
    `≤ ${STEP_GOAL_S} s`,
    stored.ms <= STEP_GOAL_S * 1000,
    `read, sealed and stored; peak ${stored.peakMiB.toFixed(0)} MiB`,
  );
  report(
    `size limit, the file opened in the viewer`,
    `${seconds(opened.ms)} s`,
    `≤ ${STEP_GOAL_S} s`,
    opened.ms <= STEP_GOAL_S * 1000,
    `peak ${opened.peakMiB.toFixed(0)} MiB`,
  );
  report(
    `size limit, the file exported`,
    `${seconds(exported.ms)} s`,
    `≤ ${STEP_GOAL_S} s`,
    exported.ms <= STEP_GOAL_S * 1000 && whole,
    `peak ${exported.peakMiB.toFixed(0)} MiB; the saved file ${whole ? 'is' : 'is NOT'} the picked file byte for byte`,
  );
  report(
    `size limit, peak memory of all processes`,
    `${peak.toFixed(0)} MiB`,
    `≤ ${PEAK_GOAL_MIB} MiB`,
    peak <= PEAK_GOAL_MIB,
    'proportional set size of every process of the program, sampled every 100 ms',
  );
} catch (error) {
  console.error(`size bench: ${error.message}`);
  status = 1;
} finally {
  await app?.stop();
  await profile.remove();
  await display.stop();
}
process.exit(status);

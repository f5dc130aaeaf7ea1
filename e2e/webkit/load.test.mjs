// Large vaults in the real program: one of 5,000 items of every kind and one of many MiB of
// files. Unlocking, searching, sorting, importing one more file, saving a note and locking all
// work, and a new start finds the import and the note. `make bench` times the same round with
// the full sizes (bench/runLoadBench.mjs); here the files' vault is smaller unless
// TAVRIN_E2E_LONG=1 asks for the full 500 MiB.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { useDisplay } from './harness.mjs';
import { LOAD_PASSCODE, makeLoadVaults, watchMemory, workInVault } from './loadProfile.mjs';
import { pageOf } from './pageProbes.mjs';
import { KEY } from './harness.mjs';

const h = useDisplay(before, after);
const FILES_MIB = process.env.TAVRIN_E2E_LONG === '1' ? 500 : 64;

test('a vault of 5,000 items and one of many MiB of files: every step of a round works', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  await makeLoadVaults(await f.launch({ profile }), [
    { name: 'Many_Items', count: 5000 },
    { name: 'Many_MiB', count: FILES_MIB / 4, fileBytes: 4 * 1024 * 1024 },
  ]);

  let app = await f.launch({ profile });
  for (const vault of ['Many_Items', 'Many_MiB']) {
    const memory = watchMemory(app);
    const round = await workInVault(app, vault);
    const peak = await memory.stop();
    t.diagnostic(
      `${vault}: unlock ${round.unlockMs.toFixed(0)} ms, slowest keystroke ${round.keystrokeMs.toFixed(0)} ms, note save ${round.noteSaveMs.toFixed(0)} ms, peak ${peak.toFixed(0)} MiB`,
    );
    assert.ok(round.cardsBefore > 0);
  }

  // a new start finds what the round stored
  await app.session.delete();
  app = await f.launch({ profile });
  const page = pageOf(app.session);
  for (const vault of ['Many_Items', 'Many_MiB']) {
    await page.click(`#btn-unseal-vault-${vault}`);
    await page.type('#input-unlock-password', LOAD_PASSCODE + KEY.ENTER);
    await page.waitShown('#btn-disconnect-vault');
    // the search text stays from the vault before
    await app.session.execute(
      `const field = document.getElementById('input-workspace-search');
       field.value = 'aaa';
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    let names = [];
    await page
      .waitFor(async () => {
        names = await app.session.execute(
          `return [...document.querySelectorAll('article h3')].map((h) => h.textContent).sort();`,
        );
        return names.join('|') === 'aaa load note|aaa one more.txt';
      }, `the import and the note in ${vault}`)
      .catch((error) => {
        throw new Error(`${error.message}: ${names.join(', ')}`);
      });
    await page.click('#btn-disconnect-vault');
    await page.waitShown('#btn-navigate-create-vault');
  }
});

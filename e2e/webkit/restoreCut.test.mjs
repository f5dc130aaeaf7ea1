// A restore that is killed while it stores a large vault: the vault goes into the database in
// several writes, the record with the last, so a SIGKILL of every process between them leaves no
// vault listed; at the next start the same file restores whole, its ids not taken by what the
// cut-off restore had stored, and the vault unlocks with every item.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { writeBenchArchive } from '../../bench/benchArchive.mjs';
import { KEY, killProgram, useDisplay, waitFor } from './harness.mjs';
import { pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after);

const VAULT = 'Cut_Restore';
const PASSCODE = 'cut short ✓';
// 12 items of 3 MiB: four writes of three items each
const ITEMS = 12;
const ITEM_BYTES = 3 * 1024 * 1024;

// how many items the database files under the vault, and whether it holds the vault's record
const STORED_SCRIPT = `async (vault) => new Promise((resolve, reject) => {
  const opening = indexedDB.open('TavrinKelmire_VaultDB');
  opening.onerror = () => reject(opening.error);
  opening.onsuccess = () => {
    const transaction = opening.result.transaction(['vaults', 'vault_items']);
    const items = transaction.objectStore('vault_items').index('vaultName').count(vault);
    const record = transaction.objectStore('vaults').count(vault);
    transaction.oncomplete = () => {
      opening.result.close();
      resolve({ items: items.result, record: record.result });
    };
    transaction.onerror = () => reject(transaction.error);
  };
})`;

async function restore(app, archive) {
  const page = pageOf(app.session);
  await app.session.sendKeys(await app.session.findElement('#input-restore-backup'), archive);
  await page.waitShown('#input-restore-passcode');
  await page.type('#input-restore-passcode', PASSCODE + KEY.ENTER);
}

test('a restore killed between its writes lists nothing, and the same file then restores whole', async (t) => {
  const fx = h.fixture(t);
  const work = await mkdtemp(join(tmpdir(), 'tavrin-restore-cut-'));
  try {
    const archive = join(work, `${VAULT}.tkvault`);
    await writeBenchArchive(archive, {
      items: ITEMS,
      itemBytes: ITEM_BYTES,
      passcode: PASSCODE,
      vaultName: VAULT,
    });
    const profile = await fx.profile();

    let app = await fx.launch({ profile });
    await restore(app, archive);
    // killed as soon as the first write has landed and before the record has
    const cutAt = await waitFor(
      async () => {
        const stored = await app.session.evaluate(STORED_SCRIPT, VAULT);
        return stored.items > 0 ? stored : null;
      },
      { what: 'the first items stored', timeout: 120_000, interval: 20 },
    );
    await killProgram(app);
    assert.equal(cutAt.record, 0, 'the record was not yet stored when the program was killed');

    app = await fx.launch({ profile });
    let page = pageOf(app.session);
    await page.waitShown('#btn-navigate-create-vault');
    assert.equal(Boolean(await page.state(`#btn-unseal-vault-${VAULT}`, 'shown')), false);
    const stranded = await app.session.evaluate(STORED_SCRIPT, VAULT);
    assert.ok(stranded.items > 0 && stranded.items < ITEMS, `part of the vault was stored`);

    await restore(app, archive);
    await waitFor(async () => (await page.text('#custom-dialog-title')) === 'Backup Restored', {
      what: 'the backup restored',
      timeout: 120_000,
    });
    assert.match(await page.text('#custom-dialog-message'), new RegExp(`with ${ITEMS} items`));
    assert.deepEqual(await app.session.evaluate(STORED_SCRIPT, VAULT), { items: ITEMS, record: 1 });
    await killProgram(app);

    app = await fx.launch({ profile });
    page = pageOf(app.session);
    await page.click(`#btn-unseal-vault-${VAULT}`);
    await page.type('#input-unlock-password', PASSCODE + KEY.ENTER);
    await page.waitFor(
      async () =>
        (await app.session.execute(
          `return document.querySelectorAll('[id^="btn-open-item-"]').length;`,
        )) === ITEMS,
      `${ITEMS} cards`,
    );
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

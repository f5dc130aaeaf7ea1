// Passwords in and out in Chromium: every hand-made export of the fixtures table imports through
// the sidebar's picker into exactly the items expected (sealed on the page's workers, which the
// page's policy lets load); the unsealed CSV export imports back to the same items; both dialogs
// in both layouts.
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { PASSWORD_EXPORTS } from '../../frontend/testing/passwordExports';
import {
  createVaultThroughScreen,
  expect,
  openLaunchpad,
  openVaultMenu,
  saveScreen,
  storedItems,
  test,
  type StoredItem,
} from './fixtures';

const PASSCODE = 'correct horse ✓';

function openIndependently(payload: StoredItem['encryptedPayload']): string {
  const key = pbkdf2Sync(PASSCODE, Buffer.from(payload.salt, 'hex'), 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([
    decipher.update(sealed.subarray(0, sealed.length - 16)),
    decipher.final(),
  ]).toString('utf8');
}

/** A vault's credentials and notes as their sealed content holds them, in the order stored. */
async function itemsOf(page: Page, vaultName: string) {
  const stored = (await storedItems(page)).filter((item) => item.vaultName === vaultName);
  return stored.map((item) => {
    const text = openIndependently(item.encryptedPayload);
    if (item.category === 'Text') {
      return { kind: 'note', label: item.name, username: '', password: '', notes: text };
    }
    const { username, password, notes, otp } = JSON.parse(text);
    return {
      kind: 'credential',
      label: item.name,
      username,
      password,
      notes,
      ...(otp ? { otp } : {}),
    };
  });
}

const byLabel = <T extends { label: string }>(items: T[]) =>
  [...items].sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));

async function importThroughPicker(page: Page, name: string, text: string, format: string) {
  await openVaultMenu(page);
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.locator('#btn-import-passwords').click(),
  ]);
  await chooser.setFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });
  await expect(page.locator('#import-format')).toHaveText(format);
}

async function confirmImport(page: Page) {
  await page.locator('#btn-import-confirm').click();
  await expect(page.locator('#custom-dialog-title')).toHaveText('Import Complete', {
    timeout: 30_000,
  });
  const message = await page.locator('#custom-dialog-message').textContent();
  await page.locator('#btn-dialog-confirm').click();
  return message;
}

test.describe('passwords in and out', () => {
  test.setTimeout(180_000);

  test('every export of the fixtures table imports into exactly its items', async ({ page }) => {
    await openLaunchpad(page);
    let vault = 0;
    for (const fixture of PASSWORD_EXPORTS) {
      vault += 1;
      const name = `Import_${vault}`;
      if (vault > 1) await page.locator('#btn-disconnect-vault').click();
      await createVaultThroughScreen(page, name, PASSCODE);
      await importThroughPicker(page, fixture.fileName, fixture.text, fixture.format);
      await expect(page.locator('#import-skipped-rows li')).toHaveCount(fixture.skipped.length);
      const message = await confirmImport(page);
      expect(message).toContain(`The plain file "${fixture.fileName}" is still on your disk`);
      expect(byLabel(await itemsOf(page, name)), fixture.name).toEqual(byLabel(fixture.items));
    }
  });

  test('the CSV export imports back to the same items; both dialogs in both layouts', async ({
    page,
  }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, 'Source', PASSCODE);
    const fixture = PASSWORD_EXPORTS.find((f) => f.format === 'Bitwarden JSON')!;
    await importThroughPicker(page, fixture.fileName, fixture.text, fixture.format);
    await saveScreen(page, 'passwords-preview');
    await confirmImport(page);
    const keepass = PASSWORD_EXPORTS.find((f) => f.format === 'KeePassXC CSV')!;
    await importThroughPicker(page, keepass.fileName, keepass.text, keepass.format);
    await confirmImport(page);
    const source = await itemsOf(page, 'Source');

    await openVaultMenu(page);
    await page.locator('#btn-export-passwords').scrollIntoViewIfNeeded();
    await saveScreen(page, 'passwords-sidebar');
    await page.locator('#btn-export-passwords').click();
    await page.locator('#input-export-format-csv').check();
    await page.locator('#input-export-passcode').fill(PASSCODE);
    await saveScreen(page, 'passwords-export');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#btn-export-submit').click(),
    ]);
    expect(download.suggestedFilename()).toBe('Source-unsealed.csv');
    const file = path.join(os.tmpdir(), `tk-${Date.now()}-Source-unsealed.csv`);
    await download.saveAs(file);
    await expect(page.locator('#custom-dialog-title')).toHaveText('Unsealed Export Saved');
    await page.locator('#btn-dialog-confirm').click();
    await expect(
      page.getByText('Exported 3 credentials and 2 notes unsealed to Source-unsealed.csv'),
    ).toBeAttached();

    await page.locator('#btn-disconnect-vault').click();
    await createVaultThroughScreen(page, 'Again', PASSCODE);
    await importThroughPicker(
      page,
      'Source-unsealed.csv',
      await readFile(file, 'utf8'),
      'KeePassXC CSV',
    );
    await confirmImport(page);
    expect(byLabel(await itemsOf(page, 'Again'))).toEqual(byLabel(source));

    // the narrow layout reaches both actions through the menu's tab
    await page.setViewportSize({ width: 420, height: 760 });
    await openVaultMenu(page);
    await page.locator('#btn-export-passwords').scrollIntoViewIfNeeded();
    await saveScreen(page, 'passwords-sidebar');
    await importThroughPicker(page, fixture.fileName, fixture.text, fixture.format);
    await saveScreen(page, 'passwords-preview');
    await page.locator('#btn-import-cancel').click();
    await openVaultMenu(page);
    await page.locator('#btn-export-passwords').click();
    await saveScreen(page, 'passwords-export');
    await page.locator('#btn-export-cancel').click();
    await expect(page.locator('#password-export-modal-overlay')).toBeHidden();
  });
});

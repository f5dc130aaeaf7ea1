// Sealed backups in Chromium: a vault with a note, a credential and a file exported through the
// sidebar, deleted, restored from the file on the launchpad and unlocked with every item as it
// was; a name clash asks for a new name; a changed copy, a wrong passcode and a file that is no
// archive are refused with nothing stored.
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import type { Page } from '@playwright/test';
import { TEXT_FIXTURE, TEXT_FIXTURE_PREVIEW } from '../fixtures/itemFiles.mjs';
import {
  createVaultThroughScreen,
  expect,
  lockButton,
  openLaunchpad,
  openVaultMenu,
  saveScreen,
  storedItems,
  test,
  type StoredItem,
} from './fixtures';

const VAULT = 'Backup_Vault';
const PASSCODE = 'correct horse ✓';
const NOTE_BODY = 'Meet at nine.\nünïcödé 🍞';
const USERNAME = 'ada@example.org';
const PASSWORD = ' s3cret-Pa55 ';

async function itemId(page: Page, name: string, vaultName = VAULT): Promise<string> {
  let found: StoredItem | undefined;
  const wanted = (item: StoredItem) => item.name === name && item.vaultName === vaultName;
  await expect.poll(async () => (found = (await storedItems(page)).find(wanted))).toBeTruthy();
  return found!.id;
}

/** Screenshots at the window's size and in the narrow layout. */
async function saveBothLayouts(page: Page, name: string) {
  const wide = page.viewportSize()!;
  await saveScreen(page, name);
  await page.setViewportSize({ width: 420, height: 760 });
  await saveScreen(page, name);
  await page.setViewportSize(wide);
}

/** A vault with a note, a credential and a text file, made through the workspace. */
async function fillVault(page: Page) {
  await page.locator('#btn-add-text-note').click();
  await page.locator('#input-text-title').fill('Plans');
  await page.locator('#input-text-body').fill(NOTE_BODY);
  await page.locator('#btn-text-save').click();
  await expect(page.locator('#text-editor-modal-overlay')).toBeHidden();

  await page.locator('#btn-add-credential').click();
  await page.locator('#input-credential-title').fill('Mail');
  await page.locator('#input-credential-username').fill(USERNAME);
  await page.locator('#input-credential-password').fill(PASSWORD);
  await page.locator('#btn-credential-save').click();
  await expect(page.locator('#credential-modal-overlay')).toBeHidden();

  await page
    .locator('#workspace-native-file-picker')
    .setInputFiles([{ name: 'readme.txt', mimeType: 'text/plain', buffer: TEXT_FIXTURE }]);
  await itemId(page, 'readme.txt');
  await expect(page.locator('[id^="btn-open-item-"]')).toHaveCount(3);
}

/** Exports the open vault; the path of the saved archive. */
async function exportBackup(page: Page, saveAs: string): Promise<string> {
  await openVaultMenu(page);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('#btn-export-backup').click(),
  ]);
  expect(download.suggestedFilename()).toBe(`${VAULT}.tkvault`);
  await download.saveAs(saveAs);
  // the dashboard shows the newest lines (in the narrow layout on the other tab)
  await expect(page.getByText(`Sealed backup exported: ${VAULT}.tkvault (3 items)`)).toBeAttached();
  return saveAs;
}

async function pickBackup(page: Page, file: string | { name: string; buffer: Buffer }) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.locator('#btn-restore-backup').click(),
  ]);
  await chooser.setFiles(
    typeof file === 'string'
      ? file
      : { name: file.name, mimeType: 'application/octet-stream', buffer: file.buffer },
  );
}

async function enterPasscode(page: Page, passcode = PASSCODE) {
  await expect(page.locator('#input-restore-passcode')).toBeFocused();
  await page.locator('#input-restore-passcode').fill(passcode);
  await page.locator('#input-restore-passcode').press('Enter');
}

async function deleteVault(page: Page, name: string) {
  await page.locator(`#btn-purge-${name}`).click();
  await page.locator('#dialog-prompt-input').fill(PASSCODE);
  await page.locator('#btn-dialog-confirm').click();
  await expect(page.locator('#custom-dialog-title')).toHaveText('Vault Deleted');
  await page.locator('#btn-dialog-confirm').click();
  await expect(page.locator(`#btn-unseal-vault-${name}`)).toHaveCount(0);
}

async function unlock(page: Page, name: string) {
  await page.locator(`#btn-unseal-vault-${name}`).click();
  await page.locator('#input-unlock-password').fill(PASSCODE);
  await page.locator('#input-unlock-password').press('Enter');
  await expect(lockButton(page)).toBeVisible();
}

/** Opens each of the three items and checks what it shows. */
async function checkItems(page: Page, vaultName = VAULT) {
  await expect(page.locator('[id^="btn-open-item-"]')).toHaveCount(3);
  await page.locator(`#btn-open-item-${await itemId(page, 'Plans', vaultName)}`).click();
  await expect(page.locator('#input-text-body')).toHaveValue(NOTE_BODY);
  await page.locator('#btn-text-cancel').click();

  await page.locator(`#btn-open-item-${await itemId(page, 'Mail', vaultName)}`).click();
  await expect(page.locator('#input-credential-username')).toHaveValue(USERNAME);
  await expect(page.locator('#input-credential-password')).toHaveValue(PASSWORD);
  await page.locator('#btn-credential-cancel').click();

  await page.locator(`#btn-open-item-${await itemId(page, 'readme.txt', vaultName)}`).click();
  await expect(page.locator('#file-preview-modal-overlay pre')).toHaveText(TEXT_FIXTURE_PREVIEW);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('#btn-preview-export').click(),
  ]);
  const copy = path.join(os.tmpdir(), `backup-test-readme-${Date.now()}.txt`);
  await download.saveAs(copy);
  expect((await readFile(copy)).equals(TEXT_FIXTURE)).toBe(true);
  await page.locator('#btn-preview-close').click();
}

function cardCount(page: Page) {
  return page.locator('[id^="btn-unseal-vault-"]').count();
}

test('a vault exported as a sealed backup, deleted and restored, opens with every item', async ({
  page,
}) => {
  await openLaunchpad(page);
  await expect(page.locator('#btn-restore-backup')).toHaveText('RESTORE BACKUP');
  await expect(page.locator('#input-restore-backup')).toHaveAttribute('accept', '.tkvault');
  await saveBothLayouts(page, 'backup-launchpad-empty');

  await createVaultThroughScreen(page, VAULT, PASSCODE);
  await fillVault(page);
  await openVaultMenu(page);
  await expect(page.locator('#btn-export-backup')).toHaveText('EXPORT SEALED BACKUP');
  await saveScreen(page, 'backup-sidebar');
  // narrow: the sidebar, and the menu with it, is the second tab's pane
  await page.setViewportSize({ width: 420, height: 760 });
  await openVaultMenu(page);
  await expect(page.locator('#btn-export-backup')).toBeVisible();
  await page.locator('#btn-export-backup').scrollIntoViewIfNeeded();
  await saveScreen(page, 'backup-sidebar');
  const archive = await exportBackup(
    page,
    path.join(os.tmpdir(), `backup-test-${Date.now()}.tkvault`),
  );
  await page.setViewportSize({ width: 800, height: 600 });
  const text = await readFile(archive, 'utf8');
  expect(text.startsWith('{"format":"tavrin-kelmire-vault-archive","version":1,')).toBe(true);
  expect(text).not.toContain(NOTE_BODY);
  expect(text).not.toContain(PASSWORD);

  await lockButton(page).click();
  await deleteVault(page, VAULT);

  await pickBackup(page, archive);
  await saveBothLayouts(page, 'backup-restore-passcode');
  await enterPasscode(page);
  await expect(page.locator('#custom-dialog-title')).toHaveText('Backup Restored');
  await expect(page.locator('#custom-dialog-message')).toContainText(
    `Vault "${VAULT}" has been restored with 3 items.`,
  );
  await page.locator('#btn-dialog-confirm').click();
  await expect(page.locator(`#btn-unseal-vault-${VAULT}`)).toBeVisible();

  // the same profile after a reload still holds it
  await openLaunchpad(page);
  await unlock(page, VAULT);
  await checkItems(page);
});

test('a clash asks for a new name; a changed copy, a wrong passcode and another file store nothing', async ({
  page,
}) => {
  await openLaunchpad(page);
  await createVaultThroughScreen(page, VAULT, PASSCODE);
  await fillVault(page);
  const archive = await exportBackup(
    page,
    path.join(os.tmpdir(), `backup-test-clash-${Date.now()}.tkvault`),
  );
  await lockButton(page).click();

  // verification with its progress, slowed so the steps can be seen: without workers the page
  // opens the payloads itself, through its own (slowed) crypto
  await page.evaluate(() => {
    (window as { Worker?: unknown }).Worker = undefined;
    const subtle = crypto.subtle;
    const decrypt = subtle.decrypt.bind(subtle);
    subtle.decrypt = async (...args: Parameters<SubtleCrypto['decrypt']>) => {
      await new Promise((resolve) => setTimeout(resolve, 700));
      return decrypt(...args);
    };
  });
  await pickBackup(page, archive);
  await enterPasscode(page);
  await expect(page.locator('#restore-progress')).toHaveText(/^Verifying [12] of 3 items$/);
  await saveBothLayouts(page, 'backup-restore-progress');

  const nameField = page.locator('#input-restore-vault-name');
  await expect(nameField).toBeFocused({ timeout: 15_000 });
  await expect(page.locator('#restore-dialog-message')).toContainText(
    `A vault named ${VAULT} already exists.`,
  );
  await nameField.pressSequentially('backup vault!');
  await expect(nameField).toHaveValue('backupvault');
  await nameField.fill('BACKUP_VAULT');
  await page.locator('#btn-restore-submit').click();
  await expect(page.locator('#restore-backup-modal-overlay [role="alert"]')).toHaveText(
    'A security volume named "BACKUP_VAULT" is already initialized.',
  );
  await saveBothLayouts(page, 'backup-restore-rename');
  await nameField.fill('Copy_Vault');
  await nameField.press('Enter');
  await expect(page.locator('#custom-dialog-title')).toHaveText('Backup Restored');
  await page.locator('#btn-dialog-confirm').click();
  await expect(page.locator('#btn-unseal-vault-Copy_Vault')).toBeVisible();
  await page.reload();
  await openLaunchpad(page);
  expect(await cardCount(page)).toBe(2);
  await unlock(page, 'Copy_Vault');
  await checkItems(page, 'Copy_Vault');
  await lockButton(page).click();
  // the vault it was copied from keeps its own three items
  await unlock(page, VAULT);
  await expect(page.locator('[id^="btn-open-item-"]')).toHaveCount(3);
  await lockButton(page).click();
  const storedBefore = (await storedItems(page)).length;

  const original = await readFile(archive, 'utf8');
  const at = original.indexOf('"ciphertext":"', original.lastIndexOf('"id":')) + 20;
  const changed =
    original.slice(0, at) + (original[at] === 'A' ? 'B' : 'A') + original.slice(at + 1);
  const refusals: [string, { name: string; buffer: Buffer }, string, string][] = [
    [
      'changed',
      { name: 'changed.tkvault', buffer: Buffer.from(changed) },
      PASSCODE,
      'wrong passcode or damaged archive',
    ],
    [
      'wrong-passcode',
      { name: 'right.tkvault', buffer: Buffer.from(original) },
      'correct horse',
      'wrong passcode or damaged archive',
    ],
    [
      'not-an-archive',
      { name: 'notes.tkvault', buffer: Buffer.from('just some text\n') },
      '',
      'not a vault archive',
    ],
  ];
  for (const [label, file, passcode, message] of refusals) {
    await pickBackup(page, file);
    if (passcode) await enterPasscode(page, passcode);
    await expect(page.locator('#custom-dialog-title')).toHaveText('Restore Failed');
    await expect(page.locator('#custom-dialog-message')).toHaveText(
      `Nothing was restored from "${file.name}": ${message}.`,
    );
    if (label === 'changed') await saveBothLayouts(page, 'backup-restore-refused');
    await page.locator('#btn-dialog-confirm').click();
    await expect(page.locator('#restore-backup-modal-overlay')).toHaveCount(0);
    expect(await cardCount(page)).toBe(2);
    expect((await storedItems(page)).length).toBe(storedBefore);
  }
});

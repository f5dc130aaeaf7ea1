import {
  createVaultThroughScreen,
  expect,
  lockButton,
  openLaunchpad,
  saveScreen,
  test,
} from './fixtures';

const NAME = 'Secret_Vault';
const PASSCODE = ' right horse battery ';

test.describe('a vault from creation to deletion', () => {
  test('create, lock, unlock with a wrong then the right passcode, delete', async ({ page }) => {
    await openLaunchpad(page);
    await saveScreen(page, 'launchpad-empty');

    await createVaultThroughScreen(page, NAME, PASSCODE);
    await expect(page.getByTitle(NAME, { exact: true })).toBeVisible();
    await saveScreen(page, 'workspace');

    await page.locator('#btn-disconnect-vault').click();
    await expect(page.getByText('SECURE VOLUMES (1)')).toBeVisible();
    await expect(page.locator(`#btn-unseal-vault-${NAME}`)).toBeVisible();
    await saveScreen(page, 'launchpad-vaults');

    // the creation fields were emptied by the successful creation
    await page.locator('#btn-navigate-create-vault').click();
    for (const id of ['name', 'password', 'confirm']) {
      await expect(page.locator(`#input-create-vault-${id}`)).toHaveValue('');
    }
    await page.locator('#btn-create-vault-cancel').click();

    await page.locator(`#btn-unseal-vault-${NAME}`).click();
    const field = page.locator('#input-unlock-password');
    const unlock = page.locator('#btn-unlock-submit');
    await expect(page.locator('#unlock-modal-overlay')).toBeVisible();
    await expect(page.getByText(`Enter master password for ${NAME}`)).toBeVisible();
    await expect(field).toBeFocused();
    await expect(field).toHaveAttribute('type', 'password');
    await expect(unlock).toBeDisabled();

    // the passcode is used exactly as typed: without its spaces it is wrong
    await field.fill(PASSCODE.trim());
    await unlock.click();
    await expect(page.getByText('Incorrect master password. Please try again.')).toBeVisible();
    await expect(field).toHaveValue(PASSCODE.trim());
    await expect(unlock).toBeEnabled();
    await saveScreen(page, 'unlock-error');

    await page.locator('#btn-toggle-unlock-password').click();
    await expect(field).toHaveAttribute('type', 'text');
    await expect(page.locator('#unlock-modal-overlay')).toBeVisible();

    await field.fill(PASSCODE);
    await field.press('Enter');
    await expect(page.locator('#unlock-modal-overlay')).toBeHidden();
    await expect(page.getByTitle(NAME, { exact: true })).toBeVisible();

    await page.locator('#btn-disconnect-vault').click();
    await page.locator(`#btn-purge-${NAME}`).click();
    await expect(page.locator('#unlock-modal-overlay')).toBeHidden();
    const prompt = page.locator('#dialog-prompt-input');
    await expect(page.getByText('Delete Vault Volume')).toBeVisible();
    await expect(prompt).toBeFocused();
    await expect(prompt).toHaveAttribute('type', 'password');
    await expect(prompt).toHaveAttribute('placeholder', 'Enter master password');
    await saveScreen(page, 'dialog-password');

    await prompt.fill('wrong');
    await prompt.press('Enter');
    await expect(page.getByText('Master password mismatch. Vault deletion aborted.')).toBeVisible();
    await expect(page.locator('#btn-dialog-cancel')).toHaveCount(0);
    await saveScreen(page, 'dialog-alert');
    await page.locator('#btn-dialog-confirm').click();
    await expect(page.locator('#custom-dialog-overlay')).toBeHidden();
    await expect(page.getByText('SECURE VOLUMES (1)')).toBeVisible();

    await page.locator(`#btn-purge-${NAME}`).click();
    await page.locator('#dialog-prompt-input').fill(PASSCODE);
    await page.locator('#btn-dialog-confirm').click();
    await expect(page.getByText(`Vault "${NAME}" has been permanently deleted.`)).toBeVisible();
    await page.locator('#btn-dialog-confirm').click();
    await expect(page.getByText('SECURE VOLUMES (0)')).toBeVisible();

    await page.reload();
    await expect(page.getByText('SECURE VOLUMES (0)')).toBeVisible();
  });

  test('a reload closes the open vault', async ({ page }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, 'Reloaded', 'p');
    await page.reload();
    await expect(page.getByText('SECURE VOLUMES (1)')).toBeVisible();
    await expect(page.locator('#btn-disconnect-vault')).toHaveCount(0);
  });
});

test.describe('the creation screen', () => {
  test('shows its checks in order and keeps its fields over Cancel', async ({ page }) => {
    await openLaunchpad(page);
    await page.locator('#btn-create-first-vault').click();
    const submit = page.locator('#btn-create-vault-submit');
    const banner = page.getByRole('alert');

    await submit.click();
    await expect(banner).toHaveText('Library designation label cannot be empty.');

    await page.locator('#input-create-vault-name').fill('Alpha');
    await page.locator('#input-create-vault-password').fill('one');
    await page.locator('#input-create-vault-confirm').fill('two');
    await page.locator('#input-create-vault-confirm').press('Enter');
    await expect(banner).toHaveText('Confirm verification keyphrase does not match.');
    await saveScreen(page, 'create-error');

    await page.locator('#btn-create-vault-cancel').click();
    await expect(page.getByText('SECURE VOLUMES (0)')).toBeVisible();
    await page.locator('#btn-navigate-create-vault').click();
    await expect(page.locator('#input-create-vault-name')).toHaveValue('Alpha');
    await expect(page.locator('#input-create-vault-password')).toHaveValue('one');
    await expect(banner).toHaveText('Confirm verification keyphrase does not match.');

    await page.locator('#input-create-vault-confirm').fill('one');
    await submit.click();
    await expect(page.locator('#btn-disconnect-vault')).toBeVisible();
  });

  test('refuses a name taken in another letter case', async ({ page }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, 'Alpha', 'p');
    await page.locator('#btn-disconnect-vault').click();
    await page.locator('#btn-navigate-create-vault').click();
    await page.locator('#input-create-vault-name').fill('ALPHA');
    await page.locator('#input-create-vault-password').fill('q');
    await page.locator('#input-create-vault-confirm').fill('q');
    await page.locator('#btn-create-vault-submit').click();
    await expect(page.getByRole('alert')).toHaveText(
      'A security volume named "ALPHA" is already initialized.',
    );
  });

  test('the name field admits only letters, digits, "_" and "-", typed or pasted', async ({
    page,
    context,
  }) => {
    await openLaunchpad(page);
    await page.locator('#btn-navigate-create-vault').click();
    const name = page.locator('#input-create-vault-name');

    await name.pressSequentially('My vault.é_1-x');
    await expect(name).toHaveValue('Myvault_1-x');

    // a refused key in the middle leaves the text and the caret where they were
    await name.press('Home');
    await name.press('ArrowRight');
    await name.press('ArrowRight');
    await name.press('Space');
    await name.press('Z');
    await expect(name).toHaveValue('MyZvault_1-x');

    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate(() =>
      navigator.clipboard.writeText(' Pasted name/with: ünïcode_and-dash '),
    );
    await name.fill('');
    await name.focus();
    await page.keyboard.press('ControlOrMeta+V');
    await expect(name).toHaveValue('Pastednamewithncode_and-dash');

    // the passwords take any text exactly as typed
    const passcode = page.locator('#input-create-vault-password');
    await passcode.fill(' spaced é . ');
    await expect(passcode).toHaveValue(' spaced é . ');
  });
});

test.describe('the dialogs and the keyboard', () => {
  test('Escape and clicks beside the card close neither dialog; Enter on an empty field does nothing', async ({
    page,
  }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, 'Keys', 'k');
    await page.locator('#btn-disconnect-vault').click();

    await page.locator('[data-vault-card="Keys"]').click({ position: { x: 200, y: 10 } });
    const field = page.locator('#input-unlock-password');
    await expect(field).toBeFocused();
    await field.press('Enter');
    await expect(page.getByRole('alert')).toHaveCount(0);
    await page.keyboard.press('Escape');
    await page.locator('#unlock-modal-overlay').click({ position: { x: 5, y: 5 } });
    await expect(page.locator('#unlock-modal-overlay')).toBeVisible();

    await field.fill('x');
    await expect(page.locator('#btn-unlock-submit')).toBeEnabled();
    await field.fill('');
    await expect(page.locator('#btn-unlock-submit')).toBeDisabled();
    await page.locator('#btn-unlock-cancel').click();
    await expect(page.locator('#unlock-modal-overlay')).toBeHidden();

    await page.locator('#btn-purge-Keys').click();
    await expect(page.locator('#unlock-modal-overlay')).toBeHidden();
    await page.keyboard.press('Escape');
    await page.locator('#custom-dialog-overlay').click({ position: { x: 5, y: 5 } });
    await expect(page.locator('#custom-dialog-overlay')).toBeVisible();
    // an empty passcode confirms with empty text: the dialog closes and nothing happens
    await page.locator('#dialog-prompt-input').press('Enter');
    await expect(page.locator('#custom-dialog-overlay')).toBeHidden();
    await expect(page.getByText('SECURE VOLUMES (1)')).toBeVisible();

    // the reveal switch never submits and keeps what was typed
    await page.locator('#btn-unseal-vault-Keys').click();
    await field.fill('abc');
    await page.locator('#btn-toggle-unlock-password').click();
    await page.locator('#btn-toggle-unlock-password').click();
    await expect(field).toHaveValue('abc');
    await expect(field).toHaveAttribute('type', 'password');
    await expect(page.getByRole('alert')).toHaveCount(0);
  });

  test('the cards enter with their animations', async ({ page }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, 'Moves', 'm');
    await page.locator('#btn-disconnect-vault').click();
    await page.locator('#btn-unseal-vault-Moves').click();
    const unlockCard = page.locator('#unlock-modal-overlay > *');
    expect(await unlockCard.evaluate((el) => getComputedStyle(el).animationName)).not.toBe('none');
    await page.locator('#btn-unlock-cancel').click();
    await page.locator('#btn-purge-Moves').click();
    const dialogCard = page.locator('#custom-dialog-overlay > *');
    expect(await dialogCard.evaluate((el) => getComputedStyle(el).animationName)).not.toBe('none');
  });
});

test.describe('layout by width', () => {
  for (const { width, stacked } of [
    { width: 639, stacked: true },
    { width: 640, stacked: false },
  ]) {
    test(`at ${width} px a vault card ${stacked ? 'stacks its buttons under' : 'puts its buttons beside'} its details`, async ({
      page,
    }) => {
      await page.setViewportSize({ width, height: 700 });
      await openLaunchpad(page);
      await createVaultThroughScreen(page, 'Stacking', 's');
      await lockButton(page).click();
      const unseal = await page.locator('#btn-unseal-vault-Stacking').boundingBox();
      const name = await page
        .locator('[data-vault-card="Stacking"]')
        .getByText('Stacking', { exact: true })
        .boundingBox();
      expect(unseal && name).toBeTruthy();
      if (stacked) expect(unseal!.y).toBeGreaterThan(name!.y + name!.height);
      else expect(unseal!.y).toBeLessThan(name!.y + name!.height);
    });
  }

  test('screens at 600 px wide', async ({ page }) => {
    await page.setViewportSize({ width: 600, height: 800 });
    await openLaunchpad(page);
    await saveScreen(page, 'launchpad-empty');
    await page.locator('#btn-create-first-vault').click();
    await page.locator('#input-create-vault-name').fill('Narrow');
    await page.locator('#btn-create-vault-submit').click();
    await saveScreen(page, 'create-error');
    await page.locator('#input-create-vault-password').fill('n');
    await page.locator('#input-create-vault-confirm').fill('n');
    await page.locator('#btn-create-vault-submit').click();
    await expect(page.locator('#btn-mobile-shut-vault')).toBeVisible();
    await saveScreen(page, 'workspace');
    await page.locator('#btn-mobile-shut-vault').click();
    await saveScreen(page, 'launchpad-vaults');
    await page.locator('#btn-unseal-vault-Narrow').click();
    await page.locator('#input-unlock-password').fill('wrong');
    await page.locator('#btn-unlock-submit').click();
    await expect(page.getByRole('alert')).toBeVisible();
    await saveScreen(page, 'unlock-error');
    await page.locator('#btn-unlock-cancel').click();
    await page.locator('#btn-purge-Narrow').click();
    await saveScreen(page, 'dialog-password');
  });
});

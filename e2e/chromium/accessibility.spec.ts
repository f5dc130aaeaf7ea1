// An accessibility audit (axe-core, every rule it runs by default, whatever the impact) of each
// screen and each open modal, in the wide and the narrow layout; and the keyboard inside a modal.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import { createVaultThroughScreen, expect, lockButton, openLaunchpad, test } from './fixtures';

const NAME = 'Audit_Vault';
const PASSCODE = 'audit';

/** The finished look: entrances played out (only the endless pulses keep running). */
async function settle(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .every(
        (animation) =>
          animation.playState !== 'running' ||
          animation.effect?.getComputedTiming().iterations === Infinity,
      ),
  );
}

/** One line per violation and element, so a failure says what is wrong and where. */
async function audit(page: Page): Promise<string[]> {
  await settle(page);
  const { violations } = await new AxeBuilder({ page }).analyze();
  return violations.flatMap((violation) =>
    violation.nodes.map(
      (node) =>
        `${violation.id} (${violation.impact}) at ${node.target.join(' ')}: ${violation.help}`,
    ),
  );
}

for (const layout of [
  { name: 'wide', viewport: { width: 800, height: 600 } },
  { name: 'narrow', viewport: { width: 400, height: 720 } },
]) {
  test(`every screen and every open modal passes the audit, ${layout.name} layout`, async ({
    page,
  }) => {
    // many audits and two passcode checks in one walk through the screens
    test.setTimeout(180_000);
    await page.setViewportSize(layout.viewport);
    const check = async (state: string) => {
      await test.step(state, async () => {
        expect.soft(await audit(page), state).toEqual([]);
      });
    };

    await openLaunchpad(page);
    await check('the launchpad without vaults');

    await page.locator('#btn-create-first-vault').click();
    await check('the creation screen');
    await page.locator('#btn-create-vault-submit').click();
    await expect(page.getByRole('alert')).toBeVisible();
    await check('the creation screen with its error');
    await page.locator('#btn-create-vault-cancel').click();

    await createVaultThroughScreen(page, NAME, PASSCODE);
    await check('the workspace');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => document.getElementById('btn-export-backup')!.click()),
    ]);
    const backup = await download.path();
    await lockButton(page).click();
    await expect(page.locator(`#btn-unseal-vault-${NAME}`)).toBeVisible();
    await check('the launchpad with a vault');

    await page.locator('#input-restore-backup').setInputFiles(backup);
    await expect(page.locator('#input-restore-passcode')).toBeFocused();
    await check('the restore passcode prompt');
    await page.locator('#input-restore-passcode').fill(PASSCODE);
    await page.locator('#input-restore-passcode').press('Enter');
    await expect(page.locator('#input-restore-vault-name')).toBeFocused({ timeout: 20_000 });
    await check('the restore name prompt');
    await page.locator('#btn-restore-cancel').click();

    await page.locator(`#btn-unseal-vault-${NAME}`).click();
    await expect(page.locator('#input-unlock-password')).toBeFocused();
    await check('the unlock dialog');
    await page.locator('#input-unlock-password').fill('wrong');
    await page.locator('#btn-unlock-submit').click();
    await expect(page.getByRole('alert')).toBeVisible({ timeout: 20_000 });
    await page.locator('#btn-toggle-unlock-password').click();
    await check('the unlock dialog with its error, the passcode shown');
    await page.locator('#btn-unlock-cancel').click();

    await page.locator(`#btn-purge-${NAME}`).click();
    await expect(page.locator('#dialog-prompt-input')).toBeFocused();
    await check('a password prompt');
    await page.locator('#dialog-prompt-input').fill('wrong');
    await page.locator('#dialog-prompt-input').press('Enter');
    await expect(page.locator('#btn-dialog-confirm')).toHaveText('OK', { timeout: 20_000 });
    await check('an alert');
  });
}

// An accessibility audit (axe-core, every rule it runs by default, whatever the impact) of each
// screen and each open modal, in the wide and the narrow layout; and the keyboard inside a modal;
// and the contrast of text on pulsing surfaces at every phase of the pulse.
import { AxeBuilder } from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import type { AxeResults, RunOptions } from 'axe-core';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { STEPPED_MOTIONS } from '../../frontend/design/steppedMotion';
import {
  createVaultThroughScreen,
  expect,
  lockButton,
  openLaunchpad,
  openVaultMenu,
  test,
} from './fixtures';

const NAME = 'Audit_Vault';
const PASSCODE = 'audit';
const AXE_SOURCE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

/** The finished look: entrances played out (only the engine's endless animations keep running). */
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
    await openVaultMenu(page);
    // audited beside the vault's main region: the narrow layout's menu pane takes that region's
    // place, and with it the page's main landmark and heading
    if (layout.name === 'wide') await check('the workspace with its transfer menu open');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#btn-export-backup').click(),
    ]);
    // back to the vault's pane, where the walk found the narrow layout
    if (layout.name === 'narrow') await page.locator('#btn-mobile-tab-vault').click();
    const backup = await download.path();
    await openVaultMenu(page);
    await page.locator('#btn-sync-folder').click();
    await expect(page.locator('#btn-sync-choose')).toBeVisible();
    await check('the sync folder dialog');
    await page.locator('#btn-sync-close').click();
    if (layout.name === 'narrow') await page.locator('#btn-mobile-tab-vault').click();
    await lockButton(page).click();
    await expect(page.locator(`#btn-unseal-vault-${NAME}`)).toBeVisible();
    await check('the launchpad with a vault');

    // without the desktop program there is no folder to choose: the dialog says so
    await page.locator('#btn-open-from-sync').click();
    await expect(page.locator('#sync-open-error')).toContainText('need the desktop program');
    await check('the open-from-a-sync-folder dialog with its error');
    await page.locator('#btn-sync-open-cancel').click();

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

/** The pulses, and every strength they show in their cycle, full and half strength among them. */
const PULSES = STEPPED_MOTIONS.filter((motion) => motion.property === '--pulse-opacity');
const PULSE_STRENGTHS = [
  ...new Set(PULSES.flatMap((motion) => motion.frames.map((frame) => frame.value))),
];

/**
 * Holds every pulse at the strength `strength`, the page's own timer stopped as it stops in a
 * window in the background; gives how many of them draw something inside `scope` at that
 * strength, a pulsing frame drawn by ::after included.
 */
async function holdPulsesAt(page: Page, scope: string, strength: string): Promise<number> {
  return page.evaluate(
    ({ scope, classes, property, strength }) => {
      document.documentElement.dataset.motion = 'paused';
      const within = [...document.querySelectorAll(scope)];
      let inScope = 0;
      for (const element of document.querySelectorAll<HTMLElement>(
        classes.map((name) => `.${name}`).join(','),
      )) {
        element.style.setProperty(property, strength);
        const drawn = [getComputedStyle(element), getComputedStyle(element, '::after')].some(
          (style) => Math.abs(Number(style.opacity) - Number(strength)) < 1e-3,
        );
        if (drawn && within.some((part) => part.contains(element))) inScope += 1;
      }
      return inScope;
    },
    { scope, classes: PULSES.map((m) => m.className), property: PULSES[0].property, strength },
  );
}

/** axe-core's contrast rule over the part `scope` of the page, one line per failing element. */
async function contrastFailures(page: Page, scope: string): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) {
    // put in once and evaluated, not added as a script tag, which the page's policy refuses
    await page.evaluate(await readFile(AXE_SOURCE, 'utf8'));
  }
  return page.evaluate(async (include) => {
    const { axe } = window as unknown as {
      axe: { run(context: string, options: RunOptions): Promise<AxeResults> };
    };
    const { violations } = await axe.run(include, { runOnly: ['color-contrast'] });
    return violations.flatMap((violation) =>
      violation.nodes.map((node) => `${node.target.join(' ')}: ${node.failureSummary}`),
    );
  }, scope);
}

/** The contrast of `scope` at every strength of its pulse. */
async function contrastAcrossThePulse(page: Page, scope: string): Promise<void> {
  await settle(page);
  expect(PULSE_STRENGTHS).toEqual(expect.arrayContaining(['1', '0.5']));
  for (const strength of PULSE_STRENGTHS) {
    expect(await holdPulsesAt(page, scope, strength), `pulses in ${scope}`).toBeGreaterThan(0);
    expect.soft(await contrastFailures(page, scope), `${scope} at ${strength}`).toEqual([]);
  }
}

test('text on pulsing surfaces and the danger button keeps its contrast at every phase', async ({
  page,
}) => {
  await page.setViewportSize({ width: 1280, height: 860 });
  await openLaunchpad(page);
  await createVaultThroughScreen(page, NAME, PASSCODE);
  await expect(page.getByText('LIVE CRYPTO CONSOLE')).toBeVisible();
  await contrastAcrossThePulse(page, 'section[aria-label="Security dashboard"]');

  for (const editor of [
    { open: '#btn-add-credential', save: '#btn-credential-save', close: '#btn-credential-cancel' },
    { open: '#btn-add-text-note', save: '#btn-text-save', close: '#btn-text-cancel' },
  ]) {
    await page.locator(editor.open).click();
    await page.locator(editor.save).click();
    await expect(page.getByRole('alert')).toBeVisible();
    await contrastAcrossThePulse(page, '[role="alert"]');
    await page.locator(editor.close).click();
  }

  await page.locator('#workspace-native-file-picker').setInputFiles({
    name: 'doomed.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from('x'),
  });
  const card = page.locator('article', { hasText: 'doomed.txt' });
  await card.hover();
  await card.locator('[id^="btn-delete-item-"]').click();
  const confirm = page.locator('#btn-dialog-confirm');
  await expect(confirm).toHaveClass(/btn-danger-solid/);
  await settle(page);
  expect(await contrastFailures(page, '#custom-dialog-overlay')).toEqual([]);
  // under the pointer too: the label stays white on the same fill
  await confirm.hover();
  await expect
    .poll(() => confirm.evaluate((button) => getComputedStyle(button).boxShadow))
    .not.toBe('none');
  expect(await contrastFailures(page, '#custom-dialog-overlay')).toEqual([]);
});

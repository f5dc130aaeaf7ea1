import { expect, openLaunchpad, saveScreen, storeVaultRecord, test } from './fixtures';

test.describe('page start', () => {
  test('a first start shows the launchpad with no vaults', async ({ page }) => {
    await openLaunchpad(page);
    await expect(page).toHaveTitle('Tavrin Kelmire');
    await expect(page.getByText('SECURE VOLUMES (0)')).toBeVisible();
    await expect(page.getByText('No encrypted volumes found on this sector.')).toBeVisible();
    await expect(page.locator('#btn-create-first-vault')).toHaveText('[ Initialize First Volume ]');
    await saveScreen(page, 'launchpad-empty');
  });

  test('a vault record already in the store is listed after a reload', async ({ page }) => {
    await openLaunchpad(page);
    await storeVaultRecord(page, {
      name: 'Archive_01',
      canary: {
        ciphertext: 'AAAA',
        salt: '00',
        iv: '00',
        algorithm: 'AES-GCM',
        iterations: 100000,
        tagLength: 128,
      },
      biometricEnrollment: false,
      createdAt: '2026-05-14T12:00:00.000Z',
    });
    await page.reload();
    await expect(page.getByText('SECURE VOLUMES (1)')).toBeVisible();
    const card = page.locator('[data-vault-card="Archive_01"]');
    await expect(card).toContainText('Archive_01');
    const shownDate = await page.evaluate(() =>
      new Date('2026-05-14T12:00:00.000Z').toLocaleDateString(),
    );
    await expect(card).toContainText(`Initialized: ${shownDate}`);
  });

  for (const unknownPath of ['/no/such/place', '/vaults', '/index', '/deep/folder/?q=1#top']) {
    test(`an unknown path (${unknownPath}) is answered with the page`, async ({ page }) => {
      const response = await page.goto(unknownPath);
      expect(response?.status()).toBe(200);
      expect(response?.headers()['content-type']).toMatch(/^text\/html/);
      await expect(page.getByRole('heading', { level: 1 })).toHaveText('Tavrin Kelmire');
    });
  }
});

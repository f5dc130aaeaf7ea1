import type { Page } from '@playwright/test';
import {
  createVaultThroughScreen,
  expect,
  lockButton,
  openLaunchpad,
  openVaultMenu,
  saveScreen,
  test,
} from './fixtures';

const NAME = 'Field_Notes';
const PASSCODE = 'a long enough passcode';

function upload(name: string, content: string, mimeType = '') {
  return { name, mimeType, buffer: Buffer.from(content) };
}

const cardNames = (page: Page) => page.locator('#item-list-title + div h3').allTextContents();
const streamLine = (page: Page, text: string) => page.locator('li', { hasText: text }).first();

async function openWorkspace(page: Page) {
  await openLaunchpad(page);
  await createVaultThroughScreen(page, NAME, PASSCODE);
}

async function importByPicker(page: Page, files: ReturnType<typeof upload>[]) {
  await page.locator('#workspace-native-file-picker').setInputFiles(files);
}

test.describe('the workspace', () => {
  test('import by picker, then search, filter, sort and delete with confirmation', async ({
    page,
  }) => {
    await openWorkspace(page);
    await expect(page.getByText('SECURE MOUNTED DIRECTORIES (0)')).toBeVisible();
    await expect(page.getByText('90%')).toBeVisible();

    await importByPicker(page, [
      upload('report.pdf', 'x'.repeat(1536), 'application/pdf'),
      upload('Cat photo.PNG', 'png bytes'),
      upload('notes.txt', 'hello', 'text/plain'),
    ]);
    await expect(page.getByText('SECURE MOUNTED DIRECTORIES (3)')).toBeVisible();
    await expect(page.getByText('100%')).toBeVisible();
    await expect(page.locator('#workspace-native-file-picker')).toHaveValue('');
    await expect(
      streamLine(page, 'Encrypted & stored [notes.txt] (0.0 KB) as AES-256 block under [File].'),
    ).toBeVisible();
    await expect(page.getByText('1.5 KB used')).toBeVisible();
    await expect(page.locator('#btn-filter-category-Image')).toContainText('1');
    await expect.poll(() => cardNames(page)).toEqual(['notes.txt', 'Cat photo.PNG', 'report.pdf']);

    // wide layout: a card's actions keep their place but show only under the pointer
    const actions = page
      .locator('#item-list-title + div article')
      .first()
      .locator('[id^="btn-open-item-"]')
      .locator('..');
    await page.mouse.move(5, 5);
    await expect(actions).toHaveCSS('opacity', '0');
    await page.locator('#item-list-title + div article').first().hover();
    await expect(actions).toHaveCSS('opacity', '1');

    const search = page.locator('#input-workspace-search');
    await search.fill('PHOTO');
    await expect.poll(() => cardNames(page)).toEqual(['Cat photo.PNG']);
    await search.fill('photo ');
    await expect(page.getByText('No encrypted sector blocks match your selection.')).toBeVisible();
    await search.fill('');

    await page.locator('#btn-filter-category-File').click();
    await expect.poll(() => cardNames(page)).toEqual(['notes.txt', 'report.pdf']);
    await page.locator('#btn-filter-category-All').click();

    const sort = page.locator('#select-workspace-sort');
    await expect(sort.locator('option')).toHaveText([
      'Sort: Newest',
      'Sort: Oldest',
      'Sort: A-Z (Alphabetical)',
      'Sort: Z-A (Alphabetical)',
    ]);
    await sort.selectOption('alpha-asc');
    await expect.poll(() => cardNames(page)).toEqual(['Cat photo.PNG', 'notes.txt', 'report.pdf']);
    await sort.selectOption('oldest');
    await expect.poll(() => cardNames(page)).toEqual(['report.pdf', 'Cat photo.PNG', 'notes.txt']);
    await saveScreen(page, 'workspace-items');

    const card = page.locator('article', { hasText: 'report.pdf' });
    await card.hover();
    await card.locator('[id^="btn-delete-item-"]').click();
    await expect(
      page.getByText('Are you sure you want to delete "report.pdf" permanently?'),
    ).toBeVisible();
    await page.locator('#btn-dialog-cancel').click();
    await expect.poll(() => cardNames(page)).toHaveLength(3);
    await card.hover();
    await card.locator('[id^="btn-delete-item-"]').click();
    await page.locator('#btn-dialog-confirm').click();
    await expect.poll(() => cardNames(page)).toEqual(['Cat photo.PNG', 'notes.txt']);
    await expect(
      streamLine(page, 'Shredded item block: [report.pdf] permanently from disk sector.'),
    ).toBeVisible();
    await expect(page.getByText('0.0 KB used')).toBeVisible();

    // the settings and the items outlast a lock and an unlock
    await lockButton(page).click();
    await page.locator(`#btn-unseal-vault-${NAME}`).click();
    await page.locator('#input-unlock-password').fill(PASSCODE);
    await page.locator('#input-unlock-password').press('Enter');
    await expect(sort).toHaveValue('oldest');
    await expect
      .poll(async () => (await cardNames(page)).sort())
      .toEqual(['Cat photo.PNG', 'notes.txt']);
  });

  test('drops and the category picker import files; a long batch shows its progress', async ({
    page,
  }) => {
    await openWorkspace(page);
    const zone = page.locator('#file-dropzone');
    const transfer = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(new File(['first'], 'dropped one.txt', { type: 'text/plain' }));
      data.items.add(new File(['second'], 'dropped two.jpg'));
      return data;
    });
    await zone.dispatchEvent('dragenter', { dataTransfer: transfer });
    await zone.dispatchEvent('dragover', { dataTransfer: transfer });
    await expect(zone).toHaveClass(/border-accent/);
    await zone.scrollIntoViewIfNeeded();
    await saveScreen(page, 'workspace-drag-over');
    await zone.dispatchEvent('drop', { dataTransfer: transfer });
    await expect(zone).not.toHaveClass(/bg-accent\/10/);
    await expect.poll(() => cardNames(page)).toEqual(['dropped two.jpg', 'dropped one.txt']);
    await expect(page.locator('article', { hasText: 'dropped two.jpg' })).toContainText('Image');

    const chooser = page.waitForEvent('filechooser');
    await page.locator('#btn-add-file-File').click();
    await (await chooser).setFiles([upload('picture.png', 'not really', 'image/png')]);
    await expect(page.locator('article', { hasText: 'picture.png' })).toContainText('File');
    await expect(page.locator('#btn-filter-category-File')).toHaveAttribute('aria-current', 'true');

    await page.locator('#btn-filter-category-All').click();
    await importByPicker(
      page,
      Array.from({ length: 12 }, (_, i) => upload(`batch-${i + 1}.bin`, `file ${i}`)),
    );
    await expect(zone.getByText(/^Sealing \d+ of 12: batch-\d+\.bin$/)).toBeVisible();
    await expect(page.getByText('SECURE MOUNTED DIRECTORIES (15)')).toBeVisible();
    await expect(zone.getByText(/^Sealing/)).toHaveCount(0);
  });

  test('narrow at 767 px, wide at 768 px, with every setting kept across the switch', async ({
    page,
  }) => {
    await openWorkspace(page);
    await importByPicker(page, [upload('a.txt', 'a'), upload('b.png', 'b', 'image/png')]);
    await expect(page.getByText('SECURE MOUNTED DIRECTORIES (2)')).toBeVisible();

    await page.setViewportSize({ width: 767, height: 700 });
    for (const shown of [
      '#btn-mobile-shut-vault',
      '#btn-mobile-tab-vault',
      '#btn-mobile-quick-filter-All',
      '#btn-mobile-import-file',
    ])
      await expect(page.locator(shown)).toBeVisible();
    for (const hidden of [
      '#file-dropzone',
      '#btn-disconnect-vault',
      'text=SECURE LAYER INSTANTIATED',
      'text=LOCAL SECURITY STREAM',
    ])
      await expect(page.locator(hidden)).toBeHidden();
    await expect(page.locator('#btn-mobile-tab-vault')).toHaveText('Vault Items (2)');
    await saveScreen(page, 'workspace-narrow');

    await page.locator('#btn-mobile-quick-filter-Image').click();
    await expect(page.locator('#btn-mobile-tab-vault')).toHaveText('Vault Items (1)');
    await page.locator('#btn-mobile-tab-sidebar').click();
    await expect(page.locator('#btn-disconnect-vault')).toBeVisible();
    await expect(page.locator('#input-workspace-search')).toBeHidden();
    await saveScreen(page, 'workspace-narrow-sidebar');
    await page.getByRole('button', { name: '← View Vault Items' }).click();
    await expect(page.locator('#input-workspace-search')).toBeVisible();
    await page.locator('#input-workspace-search').fill('b');

    await page.setViewportSize({ width: 768, height: 700 });
    for (const shown of [
      '#file-dropzone',
      '#btn-disconnect-vault',
      '#input-workspace-search',
      'text=LOCAL SECURITY STREAM',
    ])
      await expect(page.locator(shown)).toBeVisible();
    for (const hidden of [
      '#btn-mobile-shut-vault',
      '#btn-mobile-tab-vault',
      '#btn-mobile-quick-filter-All',
      '#mobile-file-importer-container',
    ])
      await expect(page.locator(hidden)).toBeHidden();
    await expect(page.locator('#input-workspace-search')).toHaveValue('b');
    await expect(page.locator('#btn-filter-category-Image')).toHaveAttribute(
      'aria-current',
      'true',
    );
    await saveScreen(page, 'workspace-wide');

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.locator('#input-workspace-search').fill('');
    await page.locator('#btn-filter-category-All').click();
    await saveScreen(page, 'workspace-wide');
  });

  test('a large vault draws the cards on screen first and the rest as the list scrolls', async ({
    page,
  }) => {
    await openWorkspace(page);
    const count = 400;
    await page.evaluate(
      ({ vaultName, count }) =>
        new Promise<void>((resolve, reject) => {
          const opening = indexedDB.open('TavrinKelmire_VaultDB');
          opening.onerror = () => reject(opening.error);
          opening.onsuccess = () => {
            const db = opening.result;
            const tx = db.transaction(['vault_items', 'item_contents'], 'readwrite');
            for (let i = 0; i < count; i++) {
              const id = `tavrin-${String(i).padStart(4, '0')}`;
              // as the store keeps an item: its listed record, and its contents apart by id
              tx.objectStore('vault_items').put({
                id,
                vaultName,
                name: `item ${i}`,
                category: 'File',
                mimeType: 'application/pdf',
                size: 10,
                encryptedPayload: null,
                createdAt: new Date(Date.UTC(2024, 0, 1, 0, i)).toISOString(),
              });
              tx.objectStore('item_contents').put({ ciphertext: 'AAAA', salt: '00', iv: '00' }, id);
            }
            tx.oncomplete = () => {
              db.close();
              resolve();
            };
            tx.onerror = () => reject(tx.error);
          };
        }),
      { vaultName: NAME, count },
    );
    await lockButton(page).click();
    await page.locator(`#btn-unseal-vault-${NAME}`).click();
    await page.locator('#input-unlock-password').fill(PASSCODE);
    await page.locator('#input-unlock-password').press('Enter');
    await expect(page.getByText(`SECURE MOUNTED DIRECTORIES (${count})`)).toBeVisible({
      timeout: 20_000,
    });
    const drawn = await page.locator('article').count();
    expect(drawn).toBeLessThan(count);

    // the oldest item is last under "newest": scrolling the pane down reaches it
    const pane = page.locator('[data-scroll-pane]');
    await expect
      .poll(
        async () => {
          await pane.evaluate((el) => el.scrollTo(0, el.scrollHeight));
          return page.locator('h3', { hasText: /^item 0$/ }).count();
        },
        { timeout: 20_000 },
      )
      .toBe(1);
    await expect(page.locator('article')).toHaveCount(count);
  });

  test('a short window keeps the lock in reach; the sort control wears the theme and its focus', async ({
    page,
  }) => {
    await openWorkspace(page);
    // at the first start's size every category row shows; a shorter window scrolls the list alone
    for (const [height, listScrolls] of [
      [600, false],
      [500, true],
    ] as const) {
      await page.setViewportSize({ width: 800, height });
      for (const id of ['#btn-disconnect-vault', '#btn-transfer-menu']) {
        await expect(page.locator(id)).toBeInViewport({ ratio: 1 });
      }
      const scrolls = await page.locator('aside').evaluate((aside) => ({
        sidebar: aside.scrollHeight > aside.clientHeight,
        list: aside.querySelector('nav')!.scrollHeight > aside.querySelector('nav')!.clientHeight,
      }));
      expect(scrolls, `at 800 x ${height}`).toEqual({ sidebar: false, list: listScrolls });
      if (!listScrolls) {
        for (const row of await page.locator('[id^="btn-filter-category-"]').all())
          await expect(row).toBeInViewport({ ratio: 1 });
      }
      // the menu opens above its button, whole in the window, and Escape closes it
      await openVaultMenu(page);
      for (const id of ['#btn-export-backup', '#btn-import-passwords', '#btn-export-passwords'])
        await expect(page.locator(id)).toBeInViewport({ ratio: 1 });
      await page.keyboard.press('Escape');
      await expect(page.locator('#transfer-menu')).toHaveCount(0);
      await expect(page.locator('#btn-transfer-menu')).toBeFocused();
    }

    const sort = page.locator('#select-workspace-sort');
    const look = () =>
      sort.evaluate((select) => {
        const style = getComputedStyle(select);
        return {
          appearance: style.appearance,
          background: style.backgroundColor,
          border: style.borderColor,
          glow: style.boxShadow !== 'none',
        };
      });
    await expect.poll(look).toEqual({
      appearance: 'none',
      background: 'rgb(18, 25, 44)',
      border: 'rgb(15, 52, 96)',
      glow: false,
    });
    await sort.focus();
    await expect.poll(look).toEqual({
      appearance: 'none',
      background: 'rgb(22, 33, 62)',
      border: 'rgb(239, 192, 123)',
      glow: true,
    });
  });

  test('a dialog taller than the window scrolls inside its overlay', async ({ page }) => {
    await openWorkspace(page);
    await importByPicker(page, [upload('doomed.txt', 'x')]);
    const card = page.locator('article', { hasText: 'doomed.txt' });
    await card.hover();
    await card.locator('[id^="btn-delete-item-"]').click();
    await page.setViewportSize({ width: 800, height: 120 });
    const overlay = page.locator('#custom-dialog-overlay');
    await expect
      .poll(() =>
        overlay.evaluate(
          (el) => el.scrollHeight > el.clientHeight && getComputedStyle(el).overflowY,
        ),
      )
      .toBe('auto');
    await page.locator('#btn-dialog-confirm').click();
    await expect(overlay).toBeHidden();
    await expect(card).toHaveCount(0);
  });
});

import type { Page } from '@playwright/test';
import {
  BROKEN_UTF8_PREVIEW,
  DRAWN_ORDER_SCRIPT,
  HEBREW_NAME,
  hostileFiles,
  htmlFixture,
  LONG_NAME,
  OVERRIDE_BYTES,
  OVERRIDE_NAME,
  OVERRIDE_SHOWN,
  RAN_TITLE,
} from '../fixtures/hostileFiles.mjs';
import {
  createVaultThroughScreen,
  expect,
  openLaunchpad,
  saveScreen,
  storedItems,
  test,
} from './fixtures';

// Names and contents from outside are only ever text: nothing of them runs, nothing of them is
// asked of any server (the page's own included), and no name reads as another.

/** The card heading of the item named `name`. */
async function headingOf(page: Page, name: string) {
  const item = (await storedItems(page)).find((stored) => stored.name === name)!;
  return page.locator(`article:has(#btn-open-item-${item.id}) h3`);
}

async function openItem(page: Page, name: string) {
  const item = (await storedItems(page)).find((stored) => stored.name === name)!;
  await page.locator(`#btn-open-item-${item.id}`).click();
  await expect(page.locator('#btn-preview-export')).toBeVisible();
}

test('hostile names and contents are shown as text, run nothing, ask nothing and export safely', async ({
  page,
  baseURL,
}) => {
  // every address in the files points at the test server itself, so any load would be logged
  const base = `${baseURL}/hostile`;
  const asked: string[] = [];
  page.on('request', (request) => {
    if (request.url().includes('/hostile/')) asked.push(request.url());
  });
  await openLaunchpad(page);
  await createVaultThroughScreen(page, 'Hostile', 'a long enough passcode');
  const files = hostileFiles(base);
  await page
    .locator('#workspace-native-file-picker')
    .setInputFiles(files.map(({ name, type, bytes }) => ({ name, mimeType: type, buffer: bytes })));
  await expect(page.locator('article h3')).toHaveCount(files.length);

  // every card shows its name as written, the override written out, the name as its tooltip
  const headings = page.locator('article h3');
  expect((await headings.allTextContents()).sort()).toEqual(files.map((f) => f.shown).sort());
  for (const heading of await headings.all()) {
    await expect(heading.locator('bdi')).toHaveCount(1);
    expect(await heading.getAttribute('title')).toBe(await heading.textContent());
  }
  // "g" is drawn left of the last "x": the name reads "gnp.exe", never "exe.png"
  const override = await headingOf(page, OVERRIDE_NAME);
  await expect(override).toHaveText(OVERRIDE_SHOWN);
  const item = (await storedItems(page)).find((stored) => stored.name === OVERRIDE_NAME)!;
  const drawn = await page.evaluate<{ first: number; last: number }>(
    `(${DRAWN_ORDER_SCRIPT})('article:has(#btn-open-item-${item.id}) h3', 'g', 'x')`,
  );
  expect(drawn.first).toBeLessThan(drawn.last);
  await expect(page.locator('body')).not.toContainText(/[\u202A-\u202E\u2066\u2067\u200E\u200F]/);
  // the long name is cut on its card and widens nothing
  const long = await headingOf(page, LONG_NAME);
  expect(await long.evaluate((h) => h.scrollWidth > h.clientWidth)).toBe(true);
  expect(await page.evaluate(() => document.documentElement.scrollWidth - innerWidth)).toBe(0);
  // the right-to-left name keeps its line in order
  expect(
    await page.evaluate(() =>
      [...document.querySelectorAll('li[title]')].map((line) => line.getAttribute('title')),
    ),
  ).toContainEqual(expect.stringContaining(`[\u2068${HEBREW_NAME}\u2069] (0.0 KB)`));
  await saveScreen(page, 'hostile-list');

  // the SVG is a picture, the HTML page and the malformed text are text
  await openItem(page, 'payload.svg');
  await expect
    .poll(() =>
      page
        .locator('#img-decrypted-preview')
        .evaluate((img) => (img as HTMLImageElement).naturalWidth),
    )
    .toBe(40);
  await page.locator('#btn-preview-close').click();
  await openItem(page, 'page.html');
  await expect(page.locator('#file-preview-modal-overlay pre')).toHaveText(
    htmlFixture(base).toString(),
  );
  await expect(
    page.locator('#file-preview-modal-overlay').locator('iframe, object, embed, script, link'),
  ).toHaveCount(0);
  await page.locator('#btn-preview-close').click();
  await openItem(page, 'broken.txt');
  await expect(page.locator('#file-preview-modal-overlay pre')).toHaveText(BROKEN_UTF8_PREVIEW);
  await page.locator('#btn-preview-close').click();

  // the override's export: its bytes, under a name without the override
  await openItem(page, OVERRIDE_NAME);
  await expect(page.locator('#file-viewer-title')).toHaveText(OVERRIDE_SHOWN);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('#btn-preview-export').click(),
  ]);
  expect(download.suggestedFilename()).not.toMatch(/[\u202A-\u202E\u2066-\u2069\u200B-\u200F]/);
  expect(download.suggestedFilename()).toMatch(/gnp\.exe$/);
  const saved = await download.createReadStream();
  const chunks: Buffer[] = [];
  for await (const chunk of saved) chunks.push(chunk as Buffer);
  expect(Buffer.concat(chunks).equals(OVERRIDE_BYTES)).toBe(true);
  await page.locator('#btn-preview-close').click();

  // nothing ran and nothing was asked for
  await page.waitForTimeout(500);
  expect(await page.evaluate(() => (window as { __ran?: string }).__ran ?? null)).toBeNull();
  expect(await page.title()).not.toBe(RAN_TITLE);
  expect(asked).toEqual([]);
});

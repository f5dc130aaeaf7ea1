import { test as base, expect, type Page } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const screensDir = fileURLToPath(new URL('../../artifacts/chromium/screens/', import.meta.url));

/**
 * Every test runs with a watch on the browser context: the page must never reach outside its
 * own origin (no fonts, no telemetry, nothing), so any such request fails the test.
 */
export const test = base.extend<{ offlineGuard: void }>({
  offlineGuard: [
    async ({ context, baseURL }, use) => {
      const ownOrigin = new URL(baseURL!).origin;
      const foreign: string[] = [];
      context.on('request', (request) => {
        const url = new URL(request.url());
        if (url.protocol === 'data:' || url.protocol === 'blob:') return;
        if (url.origin !== ownOrigin) foreign.push(request.url());
      });
      await use();
      expect(foreign, 'requests outside the page origin').toEqual([]);
    },
    { auto: true },
  ],
});

export { expect };

export async function saveScreen(page: Page, name: string): Promise<void> {
  const { width } = page.viewportSize()!;
  await page.screenshot({ path: path.join(screensDir, `${name}-${width}.png`) });
}

/** Waits until the start-up listing has landed, so later state is not overwritten by it. */
export async function openLaunchpad(page: Page, url = '/'): Promise<void> {
  await page.goto(url);
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Tavrin Kelmire');
  await expect(page.getByText(/^SECURE VOLUMES \(\d+\)$/)).toBeVisible();
}

export async function createVaultThroughScreen(page: Page, name: string, passcode: string) {
  await page.locator('#btn-navigate-create-vault').click();
  await page.locator('#input-create-vault-name').fill(name);
  await page.locator('#input-create-vault-password').fill(passcode);
  await page.locator('#input-create-vault-confirm').fill(passcode);
  await page.locator('#btn-create-vault-submit').click();
  await expect(lockButton(page)).toBeVisible();
}

/** The workspace's lock button of the layout shown: the sidebar's when wide, the header's when narrow. */
export function lockButton(page: Page) {
  return page.locator('#btn-disconnect-vault:visible, #btn-mobile-shut-vault:visible');
}

/**
 * Opens the sidebar's "ARCHIVES & TRANSFER" menu, whose items are the sealed backup, the password
 * import and the unsealed export; in the narrow layout it shows the sidebar's pane first.
 */
export async function openVaultMenu(page: Page) {
  // a press of the tab, as any press outside it, closes an open menu: only a tab not yet chosen
  const paneTab = page.locator('#btn-mobile-tab-sidebar[aria-pressed="false"]');
  if (await paneTab.isVisible()) await paneTab.click();
  const menu = page.locator('#transfer-menu');
  if (!(await menu.isVisible())) await page.locator('#btn-transfer-menu').click();
  await expect(menu).toBeVisible();
}

/** Writes a vault record straight into the page's object database, as an earlier run would. */
export async function storeVaultRecord(page: Page, record: Record<string, unknown>) {
  await page.evaluate(
    (value) =>
      new Promise<void>((resolve, reject) => {
        const opening = indexedDB.open('TavrinKelmire_VaultDB');
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const db = opening.result;
          const tx = db.transaction('vaults', 'readwrite');
          tx.objectStore('vaults').put(value);
          tx.oncomplete = () => {
            db.close();
            resolve();
          };
          tx.onerror = () => reject(tx.error);
        };
      }),
    record,
  );
}

/** The fields every stored item has; tests that need more read them from the whole record. */
export interface StoredItem {
  id: string;
  vaultName: string;
  name: string;
  category: string;
  mimeType: string;
  size: number;
  createdAt: string;
  encryptedPayload: { ciphertext: string; salt: string; iv: string };
}

/** Every item as the page's object database holds it. */
export function storedItems(page: Page): Promise<StoredItem[]> {
  return page.evaluate(
    () =>
      new Promise<StoredItem[]>((resolve, reject) => {
        const opening = indexedDB.open('TavrinKelmire_VaultDB');
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          // each listed record with its sealed contents, which are stored apart under its id
          const transaction = opening.result.transaction(
            ['vault_items', 'item_contents'],
            'readonly',
          );
          const listed = transaction.objectStore('vault_items').getAll();
          const ids = transaction.objectStore('item_contents').getAllKeys();
          const contents = transaction.objectStore('item_contents').getAll();
          transaction.oncomplete = () => {
            opening.result.close();
            const byId = new Map(ids.result.map((id, i) => [id, contents.result[i]]));
            resolve(
              listed.result.map((record) =>
                byId.has(record.id) ? { ...record, encryptedPayload: byId.get(record.id) } : record,
              ) as StoredItem[],
            );
          };
          transaction.onerror = () => reject(transaction.error);
        };
      }),
  );
}

// Small page-side probes for the end-to-end tests of the real program, and its screenshots.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { KEY, repoRoot, waitFor } from './harness.mjs';

const screensDir = join(repoRoot, 'artifacts', 'webkit', 'screens');

/** Small page-side probes; every wait is bounded by the harness's waitFor. */
export function pageOf(session) {
  const state = (css, property) =>
    session
      .execute(
        `const el = document.querySelector(arguments[0]);
       if (!el) return null;
       const shown = !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
       return { shown, value: el.value, text: el.textContent, type: el.type, disabled: el.disabled,
                focused: document.activeElement === el, rect: el.getBoundingClientRect().toJSON() };`,
        [css],
      )
      .then((s) => (property ? s?.[property] : s));
  return {
    state,
    bodyText: () => session.execute('return document.body.innerText;'),
    text: (css) =>
      session.execute('return document.querySelector(arguments[0])?.innerText ?? "";', [css]),
    waitFor: (probe, what) => waitFor(probe, { what, timeout: 15_000 }),
    async waitText(text, what = `"${text}" on the page`) {
      await waitFor(async () => (await this.bodyText()).includes(text), { what, timeout: 15_000 });
    },
    async waitShown(css, shown = true) {
      await waitFor(async () => Boolean(await state(css, 'shown')) === shown, {
        what: `${css} to be ${shown ? 'shown' : 'gone'}`,
        timeout: 15_000,
      });
    },
    async click(css) {
      await this.waitShown(css);
      // a control still moving (a dialog's entrance) would take the click where it was, not is
      await waitFor(
        () =>
          session.execute(
            `const el = document.querySelector(arguments[0]);
             const box = () => JSON.stringify(el?.getBoundingClientRect());
             return new Promise((resolve) => {
               const first = box();
               requestAnimationFrame(() => requestAnimationFrame(() => resolve(box() === first)));
             });`,
            [css],
          ),
        { what: `${css} to stand still`, timeout: 15_000 },
      );
      await session.click(await session.findElement(css));
    },
    async type(css, text) {
      await this.waitShown(css);
      await session.sendKeys(await session.findElement(css), text);
    },
    async clear(css) {
      await session.call('POST', `/element/${await session.findElement(css)}/clear`, {});
    },
  };
}

/**
 * A page-side function, as text, that resolves to every item the page's object database holds,
 * whole: each listed record with its sealed contents, which are stored apart under its id.
 * WebDriver's evaluate calls it; Playwright's needs it called: `(${STORED_ITEMS_SCRIPT})()`.
 */
export const STORED_ITEMS_SCRIPT = `async () => new Promise((resolve, reject) => {
  const opening = indexedDB.open('TavrinKelmire_VaultDB');
  opening.onerror = () => reject(opening.error);
  opening.onsuccess = () => {
    const transaction = opening.result.transaction(['vault_items', 'item_contents'], 'readonly');
    const listed = transaction.objectStore('vault_items').getAll();
    const ids = transaction.objectStore('item_contents').getAllKeys();
    const contents = transaction.objectStore('item_contents').getAll();
    transaction.oncomplete = () => {
      opening.result.close();
      const byId = new Map(ids.result.map((id, i) => [id, contents.result[i]]));
      resolve(listed.result.map((record) =>
        byId.has(record.id) ? { ...record, encryptedPayload: byId.get(record.id) } : record));
    };
    transaction.onerror = () => reject(transaction.error);
  };
})`;

/** Every item as the program's object database holds it. */
export function storedItems(session) {
  return session.evaluate(STORED_ITEMS_SCRIPT);
}

/** Creates a vault through the creation screen and waits for its workspace. */
export async function createVault(page, name, passcode) {
  await page.click('#btn-navigate-create-vault');
  await page.type('#input-create-vault-name', name);
  await page.type('#input-create-vault-password', passcode);
  await page.type('#input-create-vault-confirm', passcode + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
}

/**
 * Opens the sidebar's "ARCHIVES & TRANSFER" menu (the sealed backup, the sync folder, the password
 * import and the unsealed export); in the narrow layout it shows the sidebar's pane first.
 */
export async function openVaultMenu(page) {
  // a press of the tab, as any press outside it, closes an open menu: only a tab not yet chosen
  const paneTab = '#btn-mobile-tab-sidebar[aria-pressed="false"]';
  if (await page.state(paneTab, 'shown')) await page.click(paneTab);
  if (!(await page.state('#transfer-menu', 'shown'))) await page.click('#btn-transfer-menu');
  await page.waitShown('#transfer-menu');
}

/** Waits for the message dialog, gives its title and message, and closes it with its button. */
export async function takeAlert(page) {
  await page.waitFor(async () => page.state('#custom-dialog-title', 'shown'), 'an alert');
  const alert = {
    title: await page.text('#custom-dialog-title'),
    message: await page.text('#custom-dialog-message'),
  };
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-title', false);
  return alert;
}

/** The page as the web view draws it, whichever way the view is rendering. */
export async function saveScreen(app, name) {
  await mkdir(screensDir, { recursive: true });
  await app.pageScreenshot(join(screensDir, `${name}.png`));
}

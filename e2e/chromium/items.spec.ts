import { createDecipheriv, createHmac, pbkdf2Sync } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import {
  pngFixture,
  TEXT_FIXTURE,
  TEXT_FIXTURE_PREVIEW,
  webmFixture,
} from '../fixtures/itemFiles.mjs';
import {
  createVaultThroughScreen,
  expect,
  lockButton,
  openLaunchpad,
  saveScreen,
  storedItems,
  test,
  type StoredItem,
} from './fixtures';

const VAULT = 'Items_Vault';
const PASSCODE = 'correct horse';

async function storedItem(page: Page, name: string): Promise<StoredItem> {
  let found: StoredItem | undefined;
  await expect
    .poll(async () => (found = (await storedItems(page)).find((item) => item.name === name)))
    .toBeTruthy();
  return found!;
}

/** Opens a sealed payload with Node's own PBKDF2 and AES-GCM, not the page's code. */
function openIndependently(payload: StoredItem['encryptedPayload'], passcode: string): Buffer {
  const key = pbkdf2Sync(passcode, Buffer.from(payload.salt, 'hex'), 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
}

/** Screenshots at the window's size and in the narrow layout (below 640 px). */
async function saveBothLayouts(page: Page, name: string) {
  const wide = page.viewportSize()!;
  await saveScreen(page, name);
  await page.setViewportSize({ width: 420, height: 760 });
  await saveScreen(page, name);
  await page.setViewportSize(wide);
}

/** Counts the page's object URLs that were made and not yet revoked. */
function countObjectUrls(page: Page) {
  return page.addInitScript(() => {
    const live = new Set<string>();
    const make = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
      const url = make(blob);
      live.add(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      live.delete(url);
      revoke(url);
    };
    (window as unknown as { liveObjectUrls: Set<string> }).liveObjectUrls = live;
  });
}

function liveObjectUrls(page: Page): Promise<number> {
  return page.evaluate(
    () => (window as unknown as { liveObjectUrls: Set<string> }).liveObjectUrls.size,
  );
}

async function unlock(page: Page) {
  await page.locator(`#btn-unseal-vault-${VAULT}`).click();
  await page.locator('#input-unlock-password').fill(PASSCODE);
  await page.locator('#input-unlock-password').press('Enter');
  await expect(lockButton(page)).toBeVisible();
}

async function lock(page: Page) {
  await lockButton(page).click();
  await expect(page.locator(`#btn-unseal-vault-${VAULT}`)).toBeVisible();
}

/** The ids of the cards in the order the list shows them. */
function cardOrder(page: Page): Promise<string[]> {
  return page
    .locator('[id^="btn-open-item-"]')
    .evaluateAll((buttons) => buttons.map((button) => button.id.slice('btn-open-item-'.length)));
}

async function importFiles(
  page: Page,
  files: Array<{ name: string; mimeType: string; buffer: Buffer }>,
) {
  await page.locator('#workspace-native-file-picker').setInputFiles(files);
  for (const file of files) await storedItem(page, file.name);
  await expect(page.locator('[id^="btn-open-item-"]')).toHaveCount(files.length);
}

test.describe('credentials', () => {
  test('create, copy, lock, open read-only, edit and save', async ({ page, context }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openLaunchpad(page);
    await createVaultThroughScreen(page, VAULT, PASSCODE);

    await page.locator('#btn-add-credential').click();
    const overlay = page.locator('#credential-modal-overlay');
    await expect(overlay.getByRole('heading')).toHaveText('Create Secure Credentials');
    await page.locator('#btn-credential-save').click();
    await expect(overlay.getByRole('alert')).toHaveText(
      'A unique credential designation label is required.',
    );
    await saveBothLayouts(page, 'credential-create-error');

    await page.locator('#input-credential-title').fill('  Bank Portal ');
    await page.locator('#input-credential-username').fill(' ana@example.org ');
    await overlay.getByRole('button', { name: 'Generate' }).click();
    const password = page.locator('#input-credential-password');
    await expect(password).toHaveValue(/^.{16}$/);
    await password.fill(' Tr0ub4dor&3xyz ');
    await expect(overlay).toContainText('Military-Grade (Maximum Entropy)');
    await expect(overlay.getByText('Encrypted Lock')).toBeVisible();
    await page.locator('#input-credential-notes').fill('backup: 1234');
    await saveBothLayouts(page, 'credential-create');
    await page.locator('#btn-credential-save').click();
    await expect(overlay).toBeHidden();

    const created = await storedItem(page, 'Bank Portal');
    const json =
      '{"username":"ana@example.org","password":" Tr0ub4dor&3xyz ","notes":"backup: 1234"}';
    expect(created).toMatchObject({
      category: 'Credential',
      mimeType: 'application/json',
      size: json.length,
    });
    expect(openIndependently(created.encryptedPayload, PASSCODE).toString('utf8')).toBe(json);

    await lock(page);
    await unlock(page);
    await page.locator(`#btn-open-item-${created.id}`).click();
    await expect(overlay.getByRole('heading')).toHaveText('Decrypted Credentials');
    await expect(overlay).toContainText('READ-ONLY SAFE VIEW');
    await expect(page.locator('#input-credential-title')).toBeDisabled();
    await expect(page.locator('#input-credential-username')).toHaveValue('ana@example.org');
    await expect(page.locator('#btn-credential-save')).toHaveCount(0);
    await expect(page.locator('#slider-pass-length')).toHaveCount(0);
    await page.locator('#btn-copy-password').click();
    await expect(page.locator('#btn-copy-password svg.text-success')).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(' Tr0ub4dor&3xyz ');
    await page.locator('#btn-toggle-password-view').click();
    await expect(password).toHaveAttribute('type', 'text');
    await saveBothLayouts(page, 'credential-read-only');
    await expect(page.locator('#btn-copy-password svg.text-success')).toHaveCount(0, {
      timeout: 3000,
    });
    await page.locator('#btn-credential-cancel').click();

    // a second item, newer, so the edited one has to move to the top
    await page.locator('#btn-add-text-note').click();
    await page.locator('#input-text-title').fill('Later note');
    await page.locator('#input-text-body').fill('body');
    await page.locator('#btn-text-save').click();
    await expect(page.locator('#text-editor-modal-overlay')).toBeHidden();
    const note = await storedItem(page, 'Later note');
    await expect.poll(() => cardOrder(page)).toEqual([note.id, created.id]);

    await page.locator(`#btn-edit-item-${created.id}`).click();
    await expect(overlay.getByRole('heading')).toHaveText('Modify Secure Credentials');
    await expect(page.locator('#input-credential-title')).toBeEnabled();
    await saveBothLayouts(page, 'credential-modify');
    await password.fill('short');
    await page.locator('#input-credential-title').fill('Bank Portal 2');
    await page.locator('#btn-credential-save').click();
    await expect(overlay).toBeHidden();

    const updated = await storedItem(page, 'Bank Portal 2');
    expect(updated).toMatchObject({ id: created.id, size: created.size, category: 'Credential' });
    expect(updated.createdAt > created.createdAt).toBe(true);
    expect(
      JSON.parse(openIndependently(updated.encryptedPayload, PASSCODE).toString('utf8')),
    ).toEqual({
      username: 'ana@example.org',
      password: 'short',
      notes: 'backup: 1234',
    });
    await expect.poll(() => cardOrder(page)).toEqual([created.id, note.id]);
  });
});

/** RFC 6238's code for a Base32 secret at a time, made with Node's HMAC, not the page's code. */
function totpAt(secret: string, timeMs: number): string {
  const bits = [...secret]
    .map((char) => 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567'.indexOf(char).toString(2).padStart(5, '0'))
    .join('');
  const key = Buffer.from(bits.match(/.{8}/g)!.map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(timeMs / 30_000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  const code = (mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000;
  return String(code)
    .padStart(6, '0')
    .replace(/^(\d{3})/, '$1 ');
}

const qrPicture = (name: string) => ({
  name,
  mimeType: 'image/png',
  buffer: readFileSync(new URL(`../../frontend/onetime/qrPictures/${name}`, import.meta.url)),
});

/** Drops the pictures on the one-time-code field, or pastes them into it, as the engine would. */
async function giveToOtpField(page: Page, how: 'drop' | 'paste', names: string[]) {
  const files = names.map((name) => ({ name, bytes: [...qrPicture(name).buffer] }));
  await page.locator('#input-credential-otp').evaluate(
    (field, { how, files }) => {
      const transfer = new DataTransfer();
      for (const file of files) {
        transfer.items.add(
          new File([new Uint8Array(file.bytes)], file.name, { type: 'image/png' }),
        );
      }
      const init = { bubbles: true, cancelable: true };
      if (how === 'paste') {
        field.dispatchEvent(new ClipboardEvent('paste', { ...init, clipboardData: transfer }));
        return;
      }
      if (field.dispatchEvent(new DragEvent('dragover', { ...init, dataTransfer: transfer }))) {
        throw new Error('the field did not take the drag');
      }
      field.dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: transfer }));
    },
    { how, files },
  );
}

test.describe('one-time codes from a QR picture', () => {
  test('a picked or pasted QR picture fills the field, and its codes show once saved', async ({
    page,
  }) => {
    const readerFetches: string[] = [];
    page.on('request', (request) => {
      const chunk = /\/(qrPicture|qrSearchWorker)-[^/]*\.js$/.exec(request.url());
      if (chunk) readerFetches.push(chunk[1]);
    });
    await openLaunchpad(page);
    await createVaultThroughScreen(page, VAULT, PASSCODE);
    await page.locator('#btn-add-credential').click();
    const overlay = page.locator('#credential-modal-overlay');
    const field = page.locator('#input-credential-otp');
    const picker = page.locator('#input-credential-otp-picture');
    await expect(overlay.getByRole('button', { name: 'Read QR from a picture…' })).toBeVisible();
    // the reader and its decoder's worker are fetched when a picture is first given, not with
    // the editor
    expect(readerFetches).toEqual([]);

    await picker.setInputFiles(qrPicture('plainUrl.png'));
    await expect(overlay.getByRole('alert')).toHaveText(
      'The QR code holds no otpauth:// address, so it makes no one-time codes.',
    );
    await expect(field).toHaveValue('');
    expect(new Set(readerFetches)).toEqual(new Set(['qrPicture', 'qrSearchWorker']));

    await giveToOtpField(page, 'drop', ['twoCodes.png']);
    await expect(overlay.getByRole('alert')).toHaveText(
      'The picture holds more than one QR code; crop it to the code of this account.',
    );
    await giveToOtpField(page, 'drop', ['totp.png', 'plainUrl.png']);
    await expect(overlay.getByRole('alert')).toHaveText(
      'Give one picture of the QR code at a time.',
    );
    await expect(field).toHaveValue('');

    const address =
      'otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example';
    await giveToOtpField(page, 'paste', ['totp.png']);
    await expect(field).toHaveValue(address);
    await expect(overlay.getByRole('alert')).toHaveCount(0);
    await field.fill('');
    await picker.setInputFiles(qrPicture('totp.png'));
    await expect(field).toHaveValue(address);
    await field.scrollIntoViewIfNeeded();
    await saveScreen(page, 'credential-otp-from-picture');

    await page.locator('#input-credential-title').fill('Example');
    await page.locator('#input-credential-username').fill('alice@example.org');
    await page.locator('#input-credential-password').fill('Tr0ub4dor&3xyz');
    await page.locator('#btn-credential-save').click();
    await expect(overlay).toBeHidden();

    const saved = await storedItem(page, 'Example');
    const before = Date.now();
    await page.locator(`#btn-open-item-${saved.id}`).click();
    await expect(page.locator('#otp-code')).toHaveText(/^\d{3} \d{3}$/);
    const shown = await page.locator('#otp-code').textContent();
    const after = Date.now();
    expect([totpAt('JBSWY3DPEHPK3PXP', before), totpAt('JBSWY3DPEHPK3PXP', after)]).toContain(
      shown?.trim(),
    );
  });
});

test.describe('notes', () => {
  test('a note with an emoji is counted in code units, sealed and opened again', async ({
    page,
  }) => {
    await openLaunchpad(page);
    await createVaultThroughScreen(page, VAULT, PASSCODE);
    await page.locator('#btn-add-text-note').click();
    const overlay = page.locator('#text-editor-modal-overlay');
    await expect(overlay.getByRole('heading')).toHaveText('Compose Secure Text Note');
    await page.locator('#btn-text-save').click();
    await expect(overlay.getByRole('alert')).toHaveText(
      'A document title or node label is required.',
    );
    await saveBothLayouts(page, 'note-compose-error');

    const body = '  Keys 🔑 under\tthe mat\n';
    await page.locator('#input-text-title').fill(' Hideout ');
    await page.locator('#input-text-body').fill(body);
    await expect(overlay).toContainText(`Words: 5 | Characters: ${body.length}`);
    await saveBothLayouts(page, 'note-compose');
    await page.locator('#btn-text-save').click();
    await expect(overlay).toBeHidden();

    const saved = await storedItem(page, 'Hideout');
    expect(saved).toMatchObject({ category: 'Text', mimeType: 'text/plain', size: body.length });
    expect(openIndependently(saved.encryptedPayload, PASSCODE).toString('utf8')).toBe(body);

    await lock(page);
    await unlock(page);
    await page.locator(`#btn-open-item-${saved.id}`).click();
    await expect(overlay.getByRole('heading')).toHaveText('Modify Document Note');
    await expect(page.locator('#input-text-body')).toHaveValue(body);
    await saveBothLayouts(page, 'note-modify');
    await page.locator('#btn-text-cancel').click();
    await expect(overlay).toBeHidden();
  });
});

test.describe('files in the viewer', () => {
  test('a picture, a text and a clip open, export byte for byte and rename', async ({ page }) => {
    await countObjectUrls(page);
    await openLaunchpad(page);
    await createVaultThroughScreen(page, VAULT, PASSCODE);
    const png = pngFixture();
    const text = TEXT_FIXTURE;
    const webm = webmFixture();
    await importFiles(page, [
      { name: 'pixel.png', mimeType: 'image/png', buffer: png },
      { name: 'readme.txt', mimeType: 'text/plain', buffer: text },
      { name: 'clip.webm', mimeType: 'video/webm', buffer: webm },
    ]);
    const viewer = page.locator('#file-preview-modal-overlay');

    const picture = await storedItem(page, 'pixel.png');
    await page.locator(`#btn-open-item-${picture.id}`).click();
    const img = page.locator('#img-decrypted-preview');
    await expect(img).toBeVisible();
    expect(await img.evaluate((element: HTMLImageElement) => element.naturalWidth)).toBe(4);
    await expect(viewer).toContainText('Mime-Type: image/png');
    await expect(viewer).toContainText(`${png.length} B`);
    expect(await liveObjectUrls(page)).toBe(1);
    await saveBothLayouts(page, 'viewer-picture');

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('#btn-preview-export').click(),
    ]);
    expect(download.suggestedFilename()).toBe('pixel.png');
    const exported = await download.createReadStream().then(async (stream) => {
      const parts: Buffer[] = [];
      for await (const part of stream) parts.push(part as Buffer);
      return Buffer.concat(parts);
    });
    expect(exported.equals(png)).toBe(true);
    await expect(page.locator('#btn-preview-export')).toHaveText('Unlocked Export Complete!');
    await expect(page.locator('#btn-preview-export')).toHaveText('Export Unlocked Copy', {
      timeout: 4000,
    });
    await page.locator('#btn-preview-close').click();
    await expect(viewer).toBeHidden();

    const readme = await storedItem(page, 'readme.txt');
    await page.locator(`#btn-open-item-${readme.id}`).click();
    await expect(viewer.locator('pre')).toHaveText(TEXT_FIXTURE_PREVIEW);
    await saveBothLayouts(page, 'viewer-text');
    await page.locator('#btn-preview-close').click();

    const clip = await storedItem(page, 'clip.webm');
    await page.locator(`#btn-open-item-${clip.id}`).click();
    const video = page.locator('#video-decrypted-preview');
    await expect(video).toBeVisible();
    await expect
      .poll(() => video.evaluate((element: HTMLVideoElement) => element.readyState))
      .toBeGreaterThan(0);
    await expect(viewer).not.toContainText('CODEC / DECODER WARNING');
    await saveBothLayouts(page, 'viewer-video');
    await page.locator('#btn-preview-close').click();

    expect(openIndependently(clip.encryptedPayload, PASSCODE).equals(webm)).toBe(true);
    // the viewer lets go of its address as soon as it has drawn itself closed
    await expect.poll(() => liveObjectUrls(page)).toBe(0);

    await page.locator(`#btn-edit-item-${picture.id}`).click();
    const prompt = page.locator('#dialog-prompt-input');
    await expect(prompt).toHaveValue('pixel.png');
    await prompt.fill('  renamed.png  ');
    await prompt.press('Enter');
    await expect
      .poll(async () => (await storedItem(page, 'renamed.png')).createdAt)
      .toBe(picture.createdAt);
    await expect(page.getByText('renamed.png')).toBeVisible();
  });
});

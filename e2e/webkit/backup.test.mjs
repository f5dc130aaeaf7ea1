// Sealed backups in the real program: a vault with a note, a credential and a file is exported
// into the Download folder, checked and unpacked byte for byte by tavrin-kelmire-archive,
// restored into a fresh profile and unlocked with every item; a changed copy is refused with
// nothing stored. Then across engines: the program's archive restores in Chromium, and one
// exported in Chromium restores in the program. Last, a large export cut off by a kill of every
// process of the program: nothing under the archive's name, nothing lost from the vault.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../fixtures/chromium.mjs';
import { TEXT_FIXTURE, TEXT_FIXTURE_PREVIEW } from '../fixtures/itemFiles.mjs';
import {
  freePort,
  KEY,
  killProgram,
  repoRoot,
  startProcess,
  useDisplay,
  waitFor,
  x,
} from './harness.mjs';
import { LOAD_PASSCODE, writeLoadVaults } from './loadProfile.mjs';
import {
  createVault,
  openVaultMenu,
  pageOf,
  saveScreen,
  STORED_ITEMS_SCRIPT,
  storedItems,
} from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const { ENTER } = KEY;

const VAULT = 'Backup_Vault';
const PASSCODE = 'correct horse ✓ ';
const NOTE_BODY = 'Meet at nine.\nünïcödé 🍞';
const USERNAME = 'ada@example.org';
const PASSWORD = ' s3cret-Pa55 ';
const DAMAGED = 'wrong passcode or damaged archive';
const archiveTool = join(repoRoot, 'build', 'tavrin-kelmire-archive');
const testServer = join(repoRoot, 'build', 'tavrin-test-server');

/** The archive the program exported in the first test, for the round trip through Chromium. */
let programArchive;

async function itemId(session, name, vaultName = VAULT) {
  const item = await waitFor(
    async () =>
      (await storedItems(session)).find(
        (entry) => entry.name === name && entry.vaultName === vaultName,
      ),
    { what: `an item named ${name}`, timeout: 15_000 },
  );
  return item.id;
}

/** Runs the archive tool with the passcode as the first line of its standard input. */
function runTool(args, passcode = PASSCODE) {
  return new Promise((resolve, reject) => {
    const child = spawn(archiveTool, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
    child.stdin.end(`${passcode}\n`);
  });
}

/** Hands a file to the launchpad's restore picker as a choice of the user would. */
function chooseBackup(session, name, bytes) {
  return session.execute(
    `const input = document.getElementById('input-restore-backup');
     const transfer = new DataTransfer();
     const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
     transfer.items.add(new File([bytes], arguments[0]));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [name, bytes.toString('base64')],
  );
}

function chooseFile(session, name, bytes) {
  return session.execute(
    `const input = document.getElementById('workspace-native-file-picker');
     const transfer = new DataTransfer();
     const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
     transfer.items.add(new File([bytes], arguments[0], { type: 'text/plain' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [name, bytes.toString('base64')],
  );
}

async function fillVault(session) {
  const page = pageOf(session);
  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', 'Plans');
  // the driver cannot type a line feed or characters beyond the BMP: they go in as an editing command
  await page.type('#input-text-body', 'Meet');
  await session.execute(`document.execCommand('insertText', false, arguments[0]);`, [
    NOTE_BODY.slice('Meet'.length),
  ]);
  await page.waitFor(
    async () => (await page.state('#input-text-body', 'value')) === NOTE_BODY,
    'the typed note',
  );
  await page.click('#btn-text-save');
  await page.waitShown('#text-editor-modal-overlay', false);

  await page.click('#btn-add-credential');
  await page.type('#input-credential-title', 'Mail');
  await page.type('#input-credential-username', USERNAME);
  await page.clear('#input-credential-password');
  await page.type('#input-credential-password', PASSWORD);
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);

  await chooseFile(session, 'readme.txt', TEXT_FIXTURE);
  await itemId(session, 'readme.txt');
}

async function answerAlert(page, title) {
  await page.waitFor(
    async () => (await page.text('#custom-dialog-title')) === title,
    `the alert "${title}"`,
  );
  const message = await page.text('#custom-dialog-message');
  await page.click('#btn-dialog-confirm');
  return message;
}

/** Restores `bytes` on the launchpad; the alert's title and message. */
async function restoreInProgram(app, name, bytes, passcode = PASSCODE, shots) {
  const page = pageOf(app.session);
  await chooseBackup(app.session, name, bytes);
  await page.waitShown('#input-restore-passcode');
  if (shots) await saveScreen(app, `${shots}-passcode`);
  await page.type('#input-restore-passcode', passcode + ENTER);
  const title = await page.waitFor(
    async () =>
      (await page.state('#custom-dialog-title', 'shown')) && page.text('#custom-dialog-title'),
    'the restore to end',
  );
  if (shots) await saveScreen(app, `${shots}-alert`);
  return { title, message: await answerAlert(page, title) };
}

async function unlockAndCheck(session, name) {
  const page = pageOf(session);
  await page.click(`#btn-unseal-vault-${name}`);
  await page.type('#input-unlock-password', PASSCODE + ENTER);
  await page.waitShown('#btn-disconnect-vault');
  const ids = await session.execute(
    `return [...document.querySelectorAll('[id^="btn-open-item-"]')].map((b) => b.id);`,
  );
  assert.equal(ids.length, 3);

  await page.click(`#btn-open-item-${await itemId(session, 'Plans', name)}`);
  await page.waitFor(
    async () => (await page.state('#input-text-body', 'value')) === NOTE_BODY,
    'the note',
  );
  await page.click('#btn-text-cancel');
  await page.click(`#btn-open-item-${await itemId(session, 'Mail', name)}`);
  await page.waitFor(
    async () => (await page.state('#input-credential-username', 'value')) === USERNAME,
    'the user name',
  );
  assert.equal(await page.state('#input-credential-password', 'value'), PASSWORD);
  await page.click('#btn-credential-cancel');
  await page.click(`#btn-open-item-${await itemId(session, 'readme.txt', name)}`);
  await page.waitFor(
    async () => (await page.text('#file-preview-modal-overlay pre')) === TEXT_FIXTURE_PREVIEW,
    'the text file',
  );
  await page.click('#btn-preview-close');
}

/** The id of the item of that name in a Chromium tab, from the text on its card. */
async function itemIdIn(tab, name) {
  return (await tab.evaluate(`(${STORED_ITEMS_SCRIPT})()`)).find((item) => item.name === name)?.id;
}

function vaultCards(session) {
  return session.execute(
    `return [...document.querySelectorAll('[id^="btn-unseal-vault-"]')].map((b) => b.id.slice(17));`,
  );
}

async function resizeTo(app, width, height = 600) {
  await x(h.display, 'xdotool', [
    'windowsize',
    '--sync',
    await app.windowId(),
    `${width}`,
    `${height}`,
  ]);
  await waitFor(async () => (await app.session.execute('return innerWidth;')) === width, {
    what: `the page to be ${width} px wide`,
  });
}

test('exported in the program, checked by the archive tool, restored into a fresh profile', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  // a file of the same name is there already: the export must not replace it
  await writeFile(join(downloads, `${VAULT}.tkvault`), 'older');
  const app = await f.launch({ profile });
  const page = pageOf(app.session);
  await page.waitShown('#btn-restore-backup');
  await saveScreen(app, 'backup-launchpad-800');
  await resizeTo(app, 700);
  await saveScreen(app, 'backup-launchpad-700');
  await resizeTo(app, 800);

  await createVault(page, VAULT, PASSCODE);
  await fillVault(app.session);
  await openVaultMenu(page);
  await saveScreen(app, 'backup-sidebar-800');
  await page.click('#btn-export-backup');
  // the activity line names the file as the host wrote it, beside the older one
  await page.waitText(`Sealed backup exported: ${VAULT} (1).tkvault (3 items)`);
  const saved = await waitFor(
    async () => {
      const names = (await readdir(downloads)).filter((n) => n !== `${VAULT}.tkvault`);
      return names.length === 1 && !names[0].endsWith('.wkdownload') ? names[0] : null;
    },
    { what: 'the exported archive', timeout: 15_000 },
  );
  assert.equal(saved, `${VAULT} (1).tkvault`);
  assert.equal(await readFile(join(downloads, `${VAULT}.tkvault`), 'utf8'), 'older');
  const archivePath = join(downloads, saved);
  programArchive = await readFile(archivePath);

  // the narrow layout reaches the menu through the sidebar's tab
  await resizeTo(app, 700);
  await openVaultMenu(page);
  await page.waitShown('#btn-export-backup');
  await app.session.execute(`document.getElementById('btn-export-backup').scrollIntoView();`);
  await saveScreen(app, 'backup-sidebar-700');
  await resizeTo(app, 800);

  // the independent tool agrees, byte for byte
  const verified = await runTool(['verify', archivePath]);
  assert.equal(verified.code, 0, verified.stderr);
  assert.match(verified.stdout, new RegExp(`${VAULT}[^]*3[^]*OK`));
  const out = join(profile.root, 'extracted');
  const extracted = await runTool(['extract', archivePath, '--out', out]);
  assert.equal(extracted.code, 0, extracted.stderr);
  assert.equal(await readFile(join(out, 'Plans.txt'), 'utf8'), NOTE_BODY);
  assert.ok((await readFile(join(out, 'readme.txt'))).equals(TEXT_FIXTURE));
  const credential = JSON.parse(await readFile(join(out, 'Mail.json'), 'utf8'));
  assert.equal(credential.username, USERNAME);
  assert.equal(credential.password, PASSWORD);
  const wrong = await runTool(['verify', archivePath], 'correct horse ✓');
  assert.equal(wrong.code, 1);
  assert.match(wrong.stderr, new RegExp(DAMAGED));
  await app.stop();

  // a fresh profile: nothing of the vault is there until the restore
  const fresh = await f.profile();
  const second = await f.launch({ profile: fresh });
  const restorePage = pageOf(second.session);
  await restorePage.waitShown('#btn-restore-backup');
  assert.deepEqual(await vaultCards(second.session), []);

  // a changed copy first: refused, nothing stored
  const text = programArchive.toString('utf8');
  const at = text.indexOf('"ciphertext":"', text.lastIndexOf('"id":')) + 20;
  const changed = text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
  const refused = await restoreInProgram(
    second,
    'changed.tkvault',
    Buffer.from(changed),
    PASSCODE,
    'backup-refused-800',
  );
  // the same in the narrow layout
  await resizeTo(second, 700);
  const again = await restoreInProgram(
    second,
    'changed.tkvault',
    Buffer.from(changed),
    PASSCODE,
    'backup-refused-700',
  );
  assert.deepEqual(again, refused);
  await resizeTo(second, 800);
  assert.deepEqual(refused, {
    title: 'Restore Failed',
    message: `Nothing was restored from "changed.tkvault": ${DAMAGED}.`,
  });
  assert.deepEqual(await vaultCards(second.session), []);
  assert.deepEqual(await storedItems(second.session), []);

  // slowed, so the verification's progress can be seen in both layouts: without workers the
  // page opens the payloads itself, through its own (slowed) crypto
  await second.session.execute(
    `window.Worker = undefined;
     const subtle = crypto.subtle;
     const decrypt = subtle.decrypt.bind(subtle);
     subtle.decrypt = async (...args) => {
       await new Promise((resolve) => setTimeout(resolve, 1500));
       return decrypt(...args);
     };`,
  );
  await chooseBackup(second.session, saved, programArchive);
  await restorePage.type('#input-restore-passcode', PASSCODE + ENTER);
  await restorePage.waitFor(
    async () => /^Verifying [12] of 3 items$/.test(await restorePage.text('#restore-progress')),
    'the progress of the verification',
  );
  await saveScreen(second, 'backup-progress-800');
  await resizeTo(second, 700);
  await saveScreen(second, 'backup-progress-700');
  await resizeTo(second, 800);
  assert.match(await answerAlert(restorePage, 'Backup Restored'), /with 3 items/);
  assert.deepEqual(await vaultCards(second.session), [VAULT]);

  // a second restore of the same file meets the name it brought: a new name is asked
  await chooseBackup(second.session, saved, programArchive);
  await restorePage.type('#input-restore-passcode', PASSCODE + ENTER);
  await restorePage.waitShown('#input-restore-vault-name');
  await saveScreen(second, 'backup-rename-800');
  await resizeTo(second, 700);
  await saveScreen(second, 'backup-rename-700');
  await resizeTo(second, 800);
  await restorePage.type('#input-restore-vault-name', 'Copy.Vault' + ENTER);
  assert.equal(await answerAlert(restorePage, 'Backup Restored').then(() => 'ok'), 'ok');
  assert.deepEqual(await vaultCards(second.session), [VAULT, 'CopyVault']);

  await unlockAndCheck(second.session, VAULT);
  await pageOf(second.session).click('#btn-disconnect-vault');
  await unlockAndCheck(second.session, 'CopyVault');
});

test('an archive crosses between Chromium and the program both ways', async (t) => {
  assert.ok(programArchive, 'the first test exported an archive in the program');
  const f = h.fixture(t);
  const port = await freePort();
  const server = startProcess(testServer, ['--port', String(port)]);
  f.defer(() => server.stop());
  await waitFor(() => /listening on/.test(server.output()), { what: 'the test server' });
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    args: CHROMIUM_ARGS,
  });
  f.defer(() => browser.close());
  const context = await browser.newContext({ acceptDownloads: true });
  const tab = await context.newPage();
  await tab.goto(`http://127.0.0.1:${port}/`);
  await tab.locator('#btn-restore-backup').waitFor();

  // the program's archive, restored and opened in Chromium
  await tab.locator('#input-restore-backup').setInputFiles({
    name: `${VAULT}.tkvault`,
    mimeType: 'application/octet-stream',
    buffer: programArchive,
  });
  await tab.locator('#input-restore-passcode').fill(PASSCODE);
  await tab.locator('#input-restore-passcode').press('Enter');
  await tab.locator('#custom-dialog-title', { hasText: 'Backup Restored' }).waitFor();
  await tab.locator('#btn-dialog-confirm').click();
  await tab.locator(`#btn-unseal-vault-${VAULT}`).click();
  await tab.locator('#input-unlock-password').fill(PASSCODE);
  await tab.locator('#input-unlock-password').press('Enter');
  await tab.locator('#btn-disconnect-vault').waitFor();
  const cards = tab.locator('[id^="btn-open-item-"]');
  await waitFor(async () => (await cards.count()) === 3, { what: 'three items in Chromium' });
  await tab.locator(`#btn-open-item-${await itemIdIn(tab, 'Plans')}`).click();
  assert.equal(await tab.locator('#input-text-body').inputValue(), NOTE_BODY);
  await tab.locator('#btn-text-cancel').click();
  await tab.locator(`#btn-open-item-${await itemIdIn(tab, 'Mail')}`).click();
  assert.equal(await tab.locator('#input-credential-password').inputValue(), PASSWORD);
  await tab.locator('#btn-credential-cancel').click();
  await tab.locator(`#btn-open-item-${await itemIdIn(tab, 'readme.txt')}`).click();
  await tab.locator('#file-preview-modal-overlay pre').waitFor();
  assert.equal(
    await tab.locator('#file-preview-modal-overlay pre').textContent(),
    TEXT_FIXTURE_PREVIEW,
  );
  await tab.locator('#btn-preview-close').click();

  // Chromium exports it again; the program restores that
  await tab.locator('#btn-transfer-menu').click();
  const [download] = await Promise.all([
    tab.waitForEvent('download'),
    tab.locator('#btn-export-backup').click(),
  ]);
  const profile = await f.profile();
  const fromChromium = join(profile.root, `${VAULT}.tkvault`);
  await download.saveAs(fromChromium);
  const chromiumArchive = await readFile(fromChromium);
  // a new export: the same vault under a fresh salt and time
  assert.notDeepEqual(chromiumArchive, programArchive);
  const app = await f.launch({ profile });
  await pageOf(app.session).waitShown('#btn-restore-backup');
  const restored = await restoreInProgram(app, `${VAULT}.tkvault`, chromiumArchive);
  assert.equal(restored.title, 'Backup Restored');
  await unlockAndCheck(app.session, VAULT);
});

test('a large export killed midway leaves nothing under its name and loses nothing of the vault', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  const vault = 'Large_Vault';
  const count = 48;
  // 96 MiB of files: the host's file grows piece by piece for some seconds
  const maker = await f.launch({ profile });
  await pageOf(maker.session).waitShown('#btn-restore-backup');
  await writeLoadVaults(maker, [{ name: vault, count, fileBytes: 2 * 1024 * 1024 }]);
  await maker.stop();

  const unlockAndExport = async (app) => {
    const page = pageOf(app.session);
    await page.click(`#btn-unseal-vault-${vault}`);
    await page.type('#input-unlock-password', LOAD_PASSCODE + ENTER);
    await page.waitShown('#btn-disconnect-vault');
    await openVaultMenu(page);
    await page.click('#btn-export-backup');
  };
  const app = await f.launch({ profile });
  await unlockAndExport(app);
  // killed once some pieces, not all, are on the disk under the hidden name
  const hidden = await waitFor(
    async () => {
      for (const name of await readdir(downloads)) {
        if (!name.startsWith('.')) continue;
        const { size } = await stat(join(downloads, name)).catch(() => ({ size: 0 }));
        if (size > 8 * 1024 * 1024) return name;
      }
      return null;
    },
    { what: 'the export to be under way', timeout: 120_000, interval: 20 },
  );
  await killProgram(app);
  assert.deepEqual(
    (await readdir(downloads)).filter((name) => !name.startsWith('.')),
    [],
    `nothing under a final name beside ${hidden}`,
  );

  // every item is there and opens: a new export holds all of them, and the tool proves each
  const again = await f.launch({ profile });
  await unlockAndExport(again);
  const line = `Sealed backup exported: ${vault}.tkvault (${count} items)`;
  await waitFor(async () => (await pageOf(again.session).bodyText()).includes(line), {
    what: line,
    timeout: 180_000,
  });
  const archivePath = join(downloads, `${vault}.tkvault`);
  const verified = await runTool(['verify', archivePath], LOAD_PASSCODE);
  assert.equal(verified.code, 0, verified.stderr);
  assert.match(verified.stdout, new RegExp(`vault: ${vault}\\nitems: ${count}\\nOK`));
  // the finished export left no hidden file of its own
  assert.deepEqual(
    (await readdir(downloads)).filter((name) => name.startsWith('.') && name !== hidden),
    [],
  );
});

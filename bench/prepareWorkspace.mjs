// Prepares the program's profile for the workspace figures: through WebKitWebDriver, as the
// end-to-end tests drive the program, it creates a vault of 100 items (99 small files imported
// through the workspace's picker and a credential with one-time codes), then notes where the
// credential's "Decrypt & Open" sits in the workspace and where the vault's card sits on the
// launchpad, so that a later, undriven start can open the vault (and the credential) with the
// pointer and the keyboard, as a user would.
// Prints one JSON line: { "vault", "passcode", "card": { "x", "y" }, "open": { "x", "y" } }
// (window coordinates).
// Usage: node bench/prepareWorkspace.mjs <data home> <cache home> <scratch folder>
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { launchProgram, waitFor } from '../e2e/webkit/harness.mjs';
import { createVault, pageOf } from '../e2e/webkit/pageProbes.mjs';

const [dataHome, cacheHome, scratch] = process.argv.slice(2);
if (!scratch) {
  console.error('usage: node bench/prepareWorkspace.mjs <data home> <cache home> <scratch folder>');
  process.exit(2);
}
const ITEMS = 100;
const vault = 'Bench';
const passcode = 'bench passcode';

const files = join(scratch, 'files');
await mkdir(files, { recursive: true });
const paths = [];
// the credential is the hundredth item
for (let i = 0; i < ITEMS - 1; i++) {
  const path = join(files, `document ${String(i + 1).padStart(3, '0')}.txt`);
  await writeFile(path, `item ${i + 1}\n`.repeat(40));
  paths.push(path);
}

const profile = {
  root: scratch,
  // settings of its own too: the window's size is kept in the configuration folder
  env: {
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: cacheHome,
    XDG_CONFIG_HOME: join(scratch, 'config'),
    // where the test harness points the program's buses (at nothing)
    XDG_RUNTIME_DIR: scratch,
  },
};
const display = { display: process.env.DISPLAY, env: { DISPLAY: process.env.DISPLAY } };
const app = await launchProgram({ display, profile });
try {
  const { session } = app;
  const page = pageOf(session);
  await createVault(page, vault, passcode);
  await session.sendKeys(
    await session.findElement('#workspace-native-file-picker'),
    paths.join('\n'),
  );
  await waitFor(
    () =>
      session.execute(
        `return document.body.innerText.includes('SECURE MOUNTED DIRECTORIES (${ITEMS - 1})');`,
      ),
    { timeout: 300_000, interval: 500, what: `${ITEMS - 1} files imported` },
  );
  // the newest item, so the first card of the list
  await page.click('#btn-add-credential');
  await page.type('#input-credential-title', 'Codes');
  await page.type('#input-credential-username', 'bench');
  await page.type('#input-credential-password', passcode);
  await page.type('#input-credential-otp', 'JBSWY3DPEHPK3PXP');
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
  await page.waitText(`SECURE MOUNTED DIRECTORIES (${ITEMS})`);
  const openButton = await session.execute(
    `return document.querySelector('[id^="btn-open-item-"]').id;`,
  );
  const openRect = await page.state(`#${openButton}`, 'rect');
  const open = {
    x: Math.round(openRect.x + openRect.width / 2),
    y: Math.round(openRect.y + openRect.height / 2),
  };
  await page.click('#btn-disconnect-vault');
  await page.waitShown(`#btn-unseal-vault-${vault}`);
  // the launchpad's entrance is over once the card stops moving
  let card;
  await waitFor(
    async () => {
      const next = await page.state(`#btn-unseal-vault-${vault}`, 'rect');
      const still = card && next.x === card.x && next.y === card.y;
      card = next;
      return still;
    },
    { timeout: 15_000, interval: 300, what: 'the launchpad to settle' },
  );
  const at = { x: Math.round(card.x + card.width / 2), y: Math.round(card.y + card.height / 2) };
  console.log(JSON.stringify({ vault, passcode, card: at, open }));
} finally {
  await app.stop();
}

// A vault's life in the real program: create, lock, unlock (a wrong passcode first), delete;
// the dialogs' keyboard handling, the name field's filter and the card layout by width.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { KEY, useDisplay, waitFor, x } from './harness.mjs';
import { createVault, pageOf, saveScreen } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const { ENTER, ESCAPE, CONTROL, RELEASE } = KEY;

test('create, lock, unlock with a wrong then the right passcode, and delete a vault', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);

  await page.waitText('SECURE VOLUMES (0)');
  await saveScreen(app, 'launchpad-empty');

  await page.click('#btn-create-first-vault');
  await page.click('#btn-create-vault-submit');
  await page.waitText('Library designation label cannot be empty.');
  await page.type('#input-create-vault-name', 'Secret_Vault');
  await page.type('#input-create-vault-password', ' pass phrase ');
  await page.type('#input-create-vault-confirm', ' pass phrase' + ENTER);
  await page.waitText('Confirm verification keyphrase does not match.');
  await saveScreen(app, 'create-error');
  await page.type('#input-create-vault-confirm', ' ' + ENTER);

  await page.waitShown('#btn-disconnect-vault');
  await page.waitText('Secret_Vault');
  await saveScreen(app, 'workspace');
  await page.click('#btn-disconnect-vault');
  await page.waitText('SECURE VOLUMES (1)');
  await saveScreen(app, 'launchpad-vaults');

  await page.click('#btn-unseal-vault-Secret_Vault');
  await page.waitShown('#unlock-modal-overlay');
  await waitFor(() => page.state('#input-unlock-password', 'focused'), {
    what: 'the passcode field to take the focus',
  });
  assert.equal(await page.state('#btn-unlock-submit', 'disabled'), true);
  await page.type('#input-unlock-password', 'pass phrase' + ENTER);
  await page.waitText('Incorrect master password. Please try again.');
  assert.equal(await page.state('#input-unlock-password', 'value'), 'pass phrase');
  await saveScreen(app, 'unlock-error');

  await page.click('#btn-toggle-unlock-password');
  assert.equal(await page.state('#input-unlock-password', 'type'), 'text');
  await app.session.execute(`document.getElementById('input-unlock-password').select();`);
  await page.type('#input-unlock-password', ' pass phrase ' + ENTER);
  await page.waitShown('#unlock-modal-overlay', false);
  await page.waitShown('#btn-disconnect-vault');

  await page.click('#btn-disconnect-vault');
  await page.click('#btn-purge-Secret_Vault');
  await page.waitText('Delete Vault Volume');
  assert.equal(await page.state('#unlock-modal-overlay'), null);
  await waitFor(() => page.state('#dialog-prompt-input', 'focused'), {
    what: 'the prompt field to take the focus',
  });
  assert.equal(await page.state('#dialog-prompt-input', 'type'), 'password');
  await saveScreen(app, 'dialog-password');
  await page.type('#dialog-prompt-input', 'wrong' + ENTER);
  await page.waitText('Master password mismatch. Vault deletion aborted.');
  await saveScreen(app, 'dialog-alert');
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-overlay', false);

  await page.click('#btn-purge-Secret_Vault');
  await page.type('#dialog-prompt-input', ' pass phrase ' + ENTER);
  await page.waitText('Vault "Secret_Vault" has been permanently deleted.');
  await page.click('#btn-dialog-confirm');
  await page.waitText('SECURE VOLUMES (0)');
});

test('the dialogs ignore Escape and clicks beside their cards; the name field drops what it does not admit', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);
  await page.waitText('SECURE VOLUMES (0)');

  await page.click('#btn-navigate-create-vault');
  await page.type('#input-create-vault-name', 'My vault.é_1-x');
  assert.equal(await page.state('#input-create-vault-name', 'value'), 'Myvault_1-x');

  // a real paste through the system clipboard, filled by a clicked scratch button of the
  // test's own (the clipboard takes writes only from a user gesture)
  await app.session.execute(
    `
    const scratch = document.createElement('button');
    scratch.id = 'e2e-copy';
    scratch.textContent = 'copy';
    scratch.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 99';
    scratch.onclick = () => navigator.clipboard.writeText(arguments[0]).then(() => scratch.remove());
    document.body.append(scratch);`,
    [' Pasted name/with: ünï_and-dash '],
  );
  await page.click('#e2e-copy');
  await page.waitShown('#e2e-copy', false);
  await app.session.execute(`document.getElementById('input-create-vault-name').select();`);
  await page.type('#input-create-vault-name', `${CONTROL}v${RELEASE}`);
  await waitFor(
    async () =>
      (await page.state('#input-create-vault-name', 'value')) === 'Pastednamewithn_and-dash',
    {
      what: 'the pasted name, filtered',
    },
  );

  await page.type('#input-create-vault-password', 'k');
  await page.type('#input-create-vault-confirm', 'k' + ENTER);
  await page.click('#btn-disconnect-vault');

  await page.click('#btn-unseal-vault-Pastednamewithn_and-dash');
  await page.type('#input-unlock-password', ENTER + ESCAPE);
  const overlay = await page.state('#unlock-modal-overlay');
  await x(h.display, 'xdotool', [
    'mousemove',
    '--window',
    await app.windowId(),
    '5',
    '300',
    'click',
    '1',
  ]);
  await page.waitShown('#unlock-modal-overlay');
  assert.ok(overlay?.shown);
  assert.equal((await page.bodyText()).includes('Incorrect master password'), false);
  await page.click('#btn-unlock-cancel');
  await page.waitShown('#unlock-modal-overlay', false);

  await page.click('#btn-purge-Pastednamewithn_and-dash');
  await page.type('#dialog-prompt-input', ESCAPE);
  await x(h.display, 'xdotool', [
    'mousemove',
    '--window',
    await app.windowId(),
    '5',
    '300',
    'click',
    '1',
  ]);
  await page.waitShown('#custom-dialog-overlay');
  await page.click('#btn-dialog-cancel');
  await page.waitShown('#custom-dialog-overlay', false);
  await page.waitText('SECURE VOLUMES (1)');
});

test('a vault card stacks its buttons below 640 px and puts them in a row from 640 px', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);
  await page.waitText('SECURE VOLUMES (0)');
  await createVault(page, 'Stacking', 's');
  await page.click('#btn-disconnect-vault');
  await page.waitShown('#btn-unseal-vault-Stacking');

  const windowId = await app.windowId();
  for (const { width, stacked } of [
    { width: 639, stacked: true },
    { width: 640, stacked: false },
  ]) {
    await x(h.display, 'xdotool', ['windowsize', '--sync', windowId, String(width), '600']);
    await waitFor(async () => (await app.session.execute('return innerWidth;')) === width, {
      what: `the page to be ${width} px wide`,
    });
    const unseal = await page.state('#btn-unseal-vault-Stacking', 'rect');
    const name = await app.session.execute(
      `return [...document.querySelectorAll('[data-vault-card="Stacking"] span')].find((s) => s.textContent === 'Stacking').getBoundingClientRect().toJSON();`,
    );
    if (stacked)
      assert.ok(
        unseal.y > name.y + name.height,
        `at ${width} px the buttons sit under the details`,
      );
    else
      assert.ok(
        unseal.y < name.y + name.height,
        `at ${width} px the buttons sit beside the details`,
      );
    await saveScreen(app, `launchpad-vaults-${width}`);
  }
});

// A value copied from the vault leaves the system clipboard: after the delay, at the lock and when
// the program ends, unless another program put something of its own there meanwhile. A QR
// picture another program copied is pasted into the one-time-code field as its address. The
// clipboard is read with xclip on the program's own display.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  KEY,
  repoRoot,
  run,
  sleep,
  startProcess,
  testTools,
  useDisplay,
  waitFor,
  x,
} from './harness.mjs';
import { createVault, pageOf } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const PASSCODE = 'correct horse';
const PASSWORD = 'Tr0ub4dor&3 xyz';
const SHORT_DELAY = { TAVRIN_CLIPBOARD_CLEAR_SECONDS: '3' };

const hex = (text) => Buffer.from(text, 'utf8').toString('hex');

/** What a selection holds as text, or null when nobody offers it. */
async function selection(name = 'clipboard') {
  try {
    return (await x(h.display, 'xclip', ['-selection', name, '-o'], { timeout: 5_000 })).toString();
  } catch {
    return null;
  }
}

function waitEmpty(what, timeout, name = 'clipboard') {
  return waitFor(async () => (await selection(name)) === null, { what, timeout, interval: 200 });
}

/** Another program's copy: xclip keeps serving it until someone else takes the selection. */
function copyElsewhere(f, text, name = 'clipboard') {
  const env = { ...process.env, DISPLAY: h.display.display };
  const owner = startProcess('xclip', ['-quiet', '-selection', name, '-i'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  owner.child.stdin.end(text);
  f.defer(() => owner.stop());
  return waitFor(async () => (await selection(name)) === text, { what: 'the other copy to land' });
}

/** The clipboard's value for one target, or null when it offers none. */
async function clipboardTarget(target) {
  try {
    const out = await x(h.display, 'xclip', ['-selection', 'clipboard', '-t', target, '-o'], {
      timeout: 5_000,
    });
    return out.toString();
  } catch {
    return null;
  }
}

/** A vault with the credential editor open on a new credential, the password typed. */
async function openEditor(f, extraEnv = {}) {
  const app = await f.launch({ profile: await f.profile(), extraEnv });
  const page = pageOf(app.session);
  await createVault(page, 'Clip_Vault', PASSCODE);
  await page.click('#btn-add-credential');
  await page.waitShown('#credential-modal-overlay');
  await page.type('#input-credential-title', 'Bank');
  await page.type('#input-credential-username', 'ana@example.org');
  await page.type('#input-credential-password', PASSWORD);
  return { app, page };
}

async function copy(page, field, value) {
  await page.click(`#btn-copy-${field}`);
  await waitFor(async () => (await selection()) === value, { what: `${field} on the clipboard` });
}

test('a copied password is gone after the delay; a later copy starts it again', async (t) => {
  const f = h.fixture(t);
  const { app, page } = await openEditor(f, SHORT_DELAY);

  // the page's scripts cannot see the host's channel: only the three DOM events reach it
  assert.equal(
    await app.session.execute('return typeof window.webkit?.messageHandlers?.tavrinHost;'),
    'undefined',
  );

  await copy(page, 'password', PASSWORD);
  await waitEmpty('the password to leave the clipboard', 20_000);

  await copy(page, 'username', 'ana@example.org');
  await copy(page, 'password', PASSWORD);
  await waitEmpty('the second copy to leave the clipboard', 20_000);

  // a copy the user makes with the keyboard in the page goes the same way
  await app.session.execute(`document.getElementById('input-credential-title').select();`);
  const title = await app.session.findElement('#input-credential-title');
  await app.session.sendKeys(title, `${KEY.CONTROL}c${KEY.RELEASE}`);
  await waitFor(async () => (await selection()) === 'Bank', { what: 'Ctrl+C to copy' });
  await waitEmpty('the keyboard copy to leave the clipboard', 20_000);
  assert.doesNotMatch(await app.stderr(), /Tr0ub4dor/);
});

// Clipboard managers keep everything copied unless the copy offers this mark.
test('a copied password is marked for clipboard managers to keep out of their history', async (t) => {
  const f = h.fixture(t);
  // another program holds PRIMARY: a copy is no selection and leaves it alone
  await copyElsewhere(f, 'selected elsewhere', 'primary');
  const { app, page } = await openEditor(f, SHORT_DELAY);

  await copy(page, 'password', PASSWORD);
  const targets = (await clipboardTarget('TARGETS')).split('\n');
  assert.ok(targets.includes('x-kde-passwordManagerHint'), targets.join(' '));
  for (const text of ['UTF8_STRING', 'text/plain;charset=utf-8', 'STRING']) {
    assert.ok(targets.includes(text), `${text} in ${targets.join(' ')}`);
  }
  assert.equal(await clipboardTarget('x-kde-passwordManagerHint'), 'secret');
  assert.equal(await clipboardTarget('UTF8_STRING'), PASSWORD);
  assert.equal(await clipboardTarget('text/plain;charset=utf-8'), PASSWORD);

  // the user name too, and each copy replaces the one before
  await copy(page, 'username', 'ana@example.org');
  assert.equal(await clipboardTarget('x-kde-passwordManagerHint'), 'secret');
  await waitEmpty('the copy to leave the clipboard', 20_000);
  assert.equal(await selection('primary'), 'selected elsewhere');
  assert.doesNotMatch(await app.stderr(), /Tr0ub4dor|ana@example/);
});

test("another program's copy made after the vault's stays on the clipboard", async (t) => {
  const f = h.fixture(t);
  const { app, page } = await openEditor(f, SHORT_DELAY);
  await copy(page, 'password', PASSWORD);
  await copyElsewhere(f, 'shopping list');
  // twice the delay and more: the host's timer has long run out by then
  await sleep(8_000);
  assert.equal(await selection(), 'shopping list');
  // nor does the lock touch it
  await page.click('#btn-credential-cancel');
  await page.click('#btn-disconnect-vault');
  await page.waitShown('#btn-navigate-create-vault');
  await sleep(1_000);
  assert.equal(await selection(), 'shopping list');
  assert.doesNotMatch(await app.stderr(), /CLIPBOARD selection was cleared/);
});

test('the lock clears the clipboard at once, long before the delay', async (t) => {
  const f = h.fixture(t);
  const { page } = await openEditor(f);
  await copy(page, 'password', PASSWORD);
  await page.click('#btn-credential-cancel');
  assert.equal(await selection(), PASSWORD);
  assert.equal(await clipboardTarget('x-kde-passwordManagerHint'), 'secret');
  await page.click('#btn-disconnect-vault');
  // the real delay is 30 s: anything much sooner is the lock's doing
  await waitEmpty('the lock to clear the clipboard', 10_000);
});

test('quitting the program takes the copied password with it, also from a clipboard manager', async (t) => {
  const f = h.fixture(t);
  const env = { ...process.env, DISPLAY: h.display.display };
  const manager = startProcess(join(testTools, 'clipboard-manager'), [], { env });
  f.defer(() => manager.stop());
  await waitFor(() => manager.output().includes('ready'), { what: 'the clipboard manager' });
  // an ordinary GTK program's clipboard is handed to the manager as it ends
  const kept = 'kept by a GTK program';
  await run(join(testTools, 'clipboard-keeper'), [kept], { env });
  await waitFor(() => manager.output().includes(`saved ${hex(kept)}`), {
    what: "the manager to receive the GTK program's clipboard",
  });

  const { app, page } = await openEditor(f);
  await copy(page, 'password', PASSWORD);
  await x(h.display, 'xdotool', [
    'windowactivate',
    '--sync',
    await app.windowId(),
    'key',
    'alt+F4',
  ]);
  assert.equal(await app.exitStatus(), 0);
  await waitEmpty('the clipboard to be empty after the end', 10_000);
  // emptied by the program itself before GTK could offer it to the manager
  assert.match(await app.stderr(), /The CLIPBOARD selection was cleared/);
  assert.doesNotMatch(manager.output(), new RegExp(hex(PASSWORD)));
  assert.equal(manager.output().match(/saved /g).length, 1, manager.output());
});

test('a copied password leaves the clipboard after the real 30 seconds', async (t) => {
  const f = h.fixture(t);
  const { page } = await openEditor(f);
  await copy(page, 'password', PASSWORD);
  const copiedAt = Date.now();
  await waitEmpty('the password to leave the clipboard', 60_000);
  // it can only go at the deadline, never before (xclip's polling adds a little after it)
  assert.ok(Date.now() - copiedAt >= 29_000, `cleared after ${Date.now() - copiedAt} ms`);
});

// Selecting a shown password puts it in PRIMARY, where a middle click pastes it anywhere (a
// masked one gives only its bullets): the selection goes the way of a copy.
test('a password selected in the page leaves PRIMARY after the delay and at the lock', async (t) => {
  const f = h.fixture(t);
  const select = (app, id) =>
    app.session.execute(`document.getElementById(arguments[0]).select();`, [id]);

  const quick = await openEditor(f, SHORT_DELAY);
  await quick.page.click('#btn-toggle-password-view');
  await select(quick.app, 'input-credential-password');
  await waitFor(async () => (await selection('primary')) === PASSWORD, { what: 'PRIMARY' });
  await waitEmpty('the selection to leave PRIMARY', 20_000, 'primary');
  await quick.app.stop();

  const { app, page } = await openEditor(f);
  await page.click('#btn-toggle-password-view');
  await select(app, 'input-credential-password');
  await waitFor(async () => (await selection('primary')) === PASSWORD, { what: 'PRIMARY' });
  await page.click('#btn-credential-cancel');
  await page.click('#btn-disconnect-vault');
  await waitEmpty('the lock to clear PRIMARY', 10_000, 'primary');
  assert.match(await app.stderr(), /The PRIMARY selection was cleared/);
});

test('a QR picture another program copied is pasted into the one-time-code field as its address', async (t) => {
  const f = h.fixture(t);
  const { page } = await openEditor(f);
  const owner = startProcess(
    'xclip',
    ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i'],
    {
      env: { ...process.env, DISPLAY: h.display.display },
      stdio: ['pipe', 'ignore', 'ignore'],
    },
  );
  owner.child.stdin.end(await readFile(join(repoRoot, 'frontend/onetime/qrPictures/totp.png')));
  f.defer(() => owner.stop());
  await waitFor(async () => (await clipboardTarget('TARGETS'))?.includes('image/png'), {
    what: 'the picture on the clipboard',
  });

  await page.click('#input-credential-otp');
  await page.type('#input-credential-otp', KEY.CONTROL + 'v' + KEY.RELEASE);
  await page.waitFor(
    async () => (await page.state('#input-credential-otp', 'value')) !== '',
    'the address in the field',
  );
  assert.equal(
    await page.state('#input-credential-otp', 'value'),
    'otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example',
  );
  // the picture was read, not taken: the other program still offers it
  assert.ok((await clipboardTarget('TARGETS'))?.includes('image/png'));
});

// The keyboard in the real program's dialogs: while one is open, Tab and Shift+Tab cycle
// through its own controls and never reach the launchpad behind it; when it closes, the focus
// is back on the control that opened it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { KEY, useDisplay, waitFor } from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

const { TAB, SHIFT, ENTER, RELEASE } = KEY;

/** Keys go where a user's keys go: to whatever has the focus. */
function keyboardOf(session) {
  const focused = (overlay) =>
    session.execute(
      `const el = document.activeElement;
       return { id: el.id, inside: !!el.closest(arguments[0]) };`,
      [overlay],
    );
  return {
    async press(keys) {
      await session.sendKeys(await session.activeElement(), keys);
    },
    /** Presses `keys` once per expected stop and checks where the focus lands each time. */
    async walk(keys, overlay, stops) {
      const seen = [];
      for (let step = 0; step < stops.length; step += 1) {
        await this.press(keys);
        const { id, inside } = await focused(overlay);
        assert.ok(inside, `the focus left ${overlay} for "${id || 'the page'}" after ${seen}`);
        seen.push(id);
      }
      assert.deepEqual(seen, stops);
    },
    async waitFocus(id, what) {
      await waitFor(async () => (await focused('body')).id === id, { what, timeout: 15_000 });
    },
  };
}

async function openWithKeyboard(session, keyboard, id) {
  await session.execute(`document.getElementById(arguments[0]).focus();`, [id]);
  await keyboard.waitFocus(id, `${id} to take the focus`);
  await keyboard.press(ENTER);
}

test('Tab and Shift+Tab stay inside the unlock dialog, a message dialog and the settings; closing gives the focus back', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const { session } = app;
  const keyboard = keyboardOf(session);

  await waitFor(
    async () =>
      (await session.execute('return document.body.innerText;')).includes('SECURE VOLUMES (0)'),
    {
      what: 'the launchpad',
      timeout: 15_000,
    },
  );
  await session.click(await session.findElement('#btn-navigate-create-vault'));
  await session.sendKeys(await session.findElement('#input-create-vault-name'), 'Focus');
  await session.sendKeys(await session.findElement('#input-create-vault-password'), 'f');
  await session.sendKeys(await session.findElement('#input-create-vault-confirm'), 'f' + ENTER);
  await waitFor(
    () => session.execute(`return !!document.getElementById('btn-disconnect-vault');`),
    {
      what: 'the workspace',
      timeout: 15_000,
    },
  );
  await session.click(await session.findElement('#btn-disconnect-vault'));

  await t.test('the unlock dialog', async () => {
    await openWithKeyboard(session, keyboard, 'btn-unseal-vault-Focus');
    await keyboard.waitFocus('input-unlock-password', 'the passcode field to take the focus');
    // with a character typed every control of the card is usable, "Unlock" included
    await keyboard.press('x');
    const cycle = [
      'btn-toggle-unlock-password',
      'btn-unlock-cancel',
      'btn-unlock-submit',
      'input-unlock-password',
    ];
    await keyboard.walk(TAB, '#unlock-modal-overlay', [...cycle, ...cycle]);
    await keyboard.walk(SHIFT + TAB + RELEASE, '#unlock-modal-overlay', [
      'btn-unlock-submit',
      'btn-unlock-cancel',
      'btn-toggle-unlock-password',
      'input-unlock-password',
      'btn-unlock-submit',
    ]);
    await keyboard.walk(SHIFT + TAB + RELEASE, '#unlock-modal-overlay', ['btn-unlock-cancel']);
    await keyboard.press(ENTER);
    await keyboard.waitFocus('btn-unseal-vault-Focus', 'the focus back on UNSEAL');
  });

  await t.test('a password prompt, then the alert it raises', async () => {
    await openWithKeyboard(session, keyboard, 'btn-purge-Focus');
    await keyboard.waitFocus('dialog-prompt-input', 'the prompt field to take the focus');
    const cycle = ['btn-dialog-cancel', 'btn-dialog-confirm', 'dialog-prompt-input'];
    await keyboard.walk(TAB, '#custom-dialog-overlay', [...cycle, ...cycle]);
    await keyboard.walk(SHIFT + TAB + RELEASE, '#custom-dialog-overlay', [
      'btn-dialog-confirm',
      'btn-dialog-cancel',
      'dialog-prompt-input',
      'btn-dialog-confirm',
    ]);

    // a wrong passcode closes the prompt and raises an alert, whose one button keeps the focus
    await session.execute(`document.getElementById('dialog-prompt-input').focus();`);
    await keyboard.press('wrong' + ENTER);
    await keyboard.waitFocus('btn-dialog-confirm', 'the alert to take the focus');
    await keyboard.walk(TAB, '#custom-dialog-overlay', [
      'btn-dialog-confirm',
      'btn-dialog-confirm',
    ]);
    await keyboard.walk(SHIFT + TAB + RELEASE, '#custom-dialog-overlay', ['btn-dialog-confirm']);
    await keyboard.press(ENTER);
    await keyboard.waitFocus('btn-purge-Focus', 'the focus back on the purge button');
  });

  await t.test('the settings dialog, which a screen reader knows by its title', async () => {
    await openWithKeyboard(session, keyboard, 'btn-launchpad-settings');
    await keyboard.waitFocus('input-lock-screen', 'the first setting to take the focus');
    assert.deepEqual(
      await session.execute(`
        const card = document.querySelector('#settings-modal-overlay [role="dialog"]');
        return {
          modal: card.getAttribute('aria-modal'),
          title: document.getElementById(card.getAttribute('aria-labelledby')).textContent,
          label: document.querySelector('label[for="input-idle-minutes"]').textContent,
        };`),
      { modal: 'true', title: 'Settings', label: 'Minutes without use (1 to 240)' },
    );
    // the space bar turns a setting on, as in any form
    await keyboard.press(' ');
    assert.equal(
      await session.execute(`return document.getElementById('input-lock-screen').checked;`),
      true,
    );
    const cycle = [
      'input-lock-suspend',
      'input-lock-idle',
      'input-idle-minutes',
      'input-lock-minimise',
      'input-clipboard-seconds',
      'btn-settings-cancel',
      'btn-settings-save',
      'input-lock-screen',
    ];
    await keyboard.walk(TAB, '#settings-modal-overlay', [...cycle, ...cycle]);
    await keyboard.walk(SHIFT + TAB + RELEASE, '#settings-modal-overlay', [
      'btn-settings-save',
      'btn-settings-cancel',
    ]);
    await keyboard.press(ENTER);
    await keyboard.waitFocus('btn-launchpad-settings', 'the focus back on SETTINGS');
  });
});

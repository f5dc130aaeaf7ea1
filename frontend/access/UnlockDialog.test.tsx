import { cleanup, fireEvent } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeCanary } from '../crypto/sealedPayload';
import type { ShellStore } from '../shell/shellStore';
import type { VaultRecord } from '../storage/records';
import { vault } from '../testing/fixtures';
import { renderWithShell } from '../testing/renderWithShell';
import { freshProfile } from '../testing/storeKit';
import { UnlockDialog } from './UnlockDialog';

let record: VaultRecord;

beforeEach(async () => {
  freshProfile();
  record = { ...vault('Vault_U'), canary: await makeCanary('right') };
});
afterEach(cleanup);

const mount = (): ShellStore => renderWithShell(<UnlockDialog />);

const overlay = () => document.getElementById('unlock-modal-overlay');
const field = () => document.getElementById('input-unlock-password') as HTMLInputElement;
const submit = () => document.getElementById('btn-unlock-submit') as HTMLButtonElement;
const reveal = () => document.getElementById('btn-toggle-unlock-password') as HTMLButtonElement;
const cancel = () => document.getElementById('btn-unlock-cancel') as HTMLButtonElement;

function type(text: string) {
  field().value = text;
  fireEvent.input(field());
}

async function until(check: () => void) {
  for (let i = 0; i < 200; i += 1) {
    try {
      check();
      return;
    } catch {
      await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    }
  }
  check();
}

describe('UnlockDialog', () => {
  it('is open exactly while a vault is picked, with an empty, masked, focused field', () => {
    const store = mount();
    expect(overlay()).toBeNull();
    act(() => store.update({ unlockTarget: record }));
    expect(overlay()).not.toBeNull();
    expect(overlay()!.textContent).toContain('Enter master password for Vault_U');
    expect(field().value).toBe('');
    expect(field().type).toBe('password');
    expect(field().placeholder).toBe('Enter Vault Password');
    expect(document.activeElement).toBe(field());
    expect(submit().disabled).toBe(true);
    expect(submit().textContent).toBe('Unlock');
  });

  it('enables Unlock only with text, and Enter in an empty field does nothing', async () => {
    const store = mount();
    act(() => store.update({ unlockTarget: record }));
    act(() => type('x'));
    expect(submit().disabled).toBe(false);
    act(() => type(''));
    expect(submit().disabled).toBe(true);
    act(() => {
      fireEvent.submit(field().form!);
    });
    expect(submit().textContent).toBe('Unlock');
    expect(store.get().unlockError).toBe('');
  });

  it('reveals and masks the text without submitting or losing it', () => {
    const store = mount();
    act(() => store.update({ unlockTarget: record }));
    act(() => type('secret'));
    act(() => reveal().click());
    expect(field().type).toBe('text');
    act(() => reveal().click());
    expect(field().type).toBe('password');
    expect(field().value).toBe('secret');
    expect(submit().textContent).toBe('Unlock');
  });

  it('is busy while an attempt runs, then shows the error with the text still typed', async () => {
    const store = mount();
    act(() => store.update({ unlockTarget: record }));
    act(() => type('wrong'));
    act(() => {
      fireEvent.submit(field().form!);
    });
    expect(submit().textContent).toBe('Decrypting...');
    expect(submit().disabled).toBe(true);
    expect(field().disabled).toBe(false);

    await until(() =>
      expect(overlay()!.textContent).toContain('Incorrect master password. Please try again.'),
    );
    expect(submit().textContent).toBe('Unlock');
    expect(submit().disabled).toBe(false);
    expect(field().value).toBe('wrong');
  });

  it('closes on success and on Cancel; reopening starts empty, without the old error', async () => {
    const store = mount();
    act(() =>
      store.update({
        unlockTarget: record,
        unlockError: 'Incorrect master password. Please try again.',
      }),
    );
    act(() => type('typed'));
    act(() => reveal().click());
    act(() => cancel().click());
    expect(overlay()).toBeNull();
    expect(store.get()).toMatchObject({ unlockTarget: null, unlockError: '' });

    act(() => store.update({ unlockTarget: record }));
    expect(field().value).toBe('');
    expect(field().type).toBe('password');
    expect(overlay()!.querySelector('[role="alert"]')).toBeNull();

    act(() => type('right'));
    act(() => {
      fireEvent.submit(field().form!);
    });
    await until(() => expect(overlay()).toBeNull());
    expect(store.get()).toMatchObject({
      currentView: 'workspace',
      openVault: { vaultName: 'Vault_U' },
    });
  });
});

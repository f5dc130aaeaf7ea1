import { cleanup, fireEvent } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { ShellStore } from '../shell/shellStore';
import { renderWithShell } from '../testing/renderWithShell';
import { CreateVaultScreen } from './CreateVaultScreen';

afterEach(cleanup);

const mount = (): ShellStore =>
  renderWithShell(<CreateVaultScreen />, { currentView: 'create-vault' });

const input = (id: string) =>
  document.getElementById(`input-create-vault-${id}`) as HTMLInputElement;

/** What a browser does for a keystroke or a paste: the text changes, then "input" fires. */
function edit(field: HTMLInputElement, text: string) {
  field.value = text;
  fireEvent.input(field);
}

describe('CreateVaultScreen', () => {
  it('shows its fields with their placeholders, none focused', () => {
    mount();
    expect(input('name').placeholder).toBe('e.g. Secret_Vault');
    for (const id of ['password', 'confirm']) {
      expect(input(id).type).toBe('password');
      expect(input(id).placeholder).toBe('••••••••••••');
    }
    expect(document.activeElement).toBe(document.body);
  });

  it.each([
    { before: 'Vault', typed: 'Vault ', stored: 'Vault' },
    { before: 'Vault', typed: 'Va.ult', stored: 'Vault' },
    { before: 'Vault', typed: 'Vaéult', stored: 'Vault' },
    { before: '', typed: ' my vault/2026: ünï_x-y ', stored: 'myvault2026n_x-y' },
  ])('filters "$typed" to "$stored" in the field and the state', ({ before, typed, stored }) => {
    const store = mount();
    act(() => edit(input('name'), before));
    act(() => edit(input('name'), typed));
    expect(input('name').value).toBe(stored);
    expect(store.get().newVaultName).toBe(stored);
  });

  it('takes passwords exactly as typed', () => {
    const store = mount();
    act(() => edit(input('password'), ' pass word '));
    act(() => edit(input('confirm'), ' pass word.'));
    expect(store.get()).toMatchObject({
      newVaultPasscode: ' pass word ',
      newVaultConfirmation: ' pass word.',
    });
  });

  it('submits through createVault and shows its message in the banner', async () => {
    const store = mount();
    act(() => {
      fireEvent.submit(input('confirm').form!);
    });
    const banner = document.querySelector('[role="alert"]');
    expect(banner?.textContent).toBe('Library designation label cannot be empty.');
    expect(store.get().createVaultError).toBe('Library designation label cannot be empty.');
  });

  it('Cancel returns to the launchpad and keeps the fields and the error', () => {
    const store = mount();
    act(() =>
      store.update({
        newVaultName: 'Kept',
        newVaultPasscode: 'a',
        createVaultError: 'Confirm verification keyphrase does not match.',
      }),
    );
    act(() => (document.getElementById('btn-create-vault-cancel') as HTMLButtonElement).click());
    expect(store.get()).toMatchObject({
      currentView: 'launchpad',
      newVaultName: 'Kept',
      newVaultPasscode: 'a',
      createVaultError: 'Confirm verification keyphrase does not match.',
    });
  });
});

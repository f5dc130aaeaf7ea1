import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderWithShell } from '../testing/renderWithShell';
import { showAlert, showConfirm, showPasswordPrompt, showPrompt } from './dialogRequests';
import { MessageDialog } from './MessageDialog';
import type { ShellStore } from './shellStore';

afterEach(cleanup);

const mount = (): ShellStore => renderWithShell(<MessageDialog />);

const field = () => document.getElementById('dialog-prompt-input') as HTMLInputElement | null;
const button = (id: string) => document.getElementById(id) as HTMLButtonElement | null;

function type(text: string) {
  const input = field()!;
  input.value = text;
  fireEvent.input(input);
}

describe('MessageDialog', () => {
  it('draws nothing while closed', () => {
    mount();
    expect(document.getElementById('custom-dialog-overlay')).toBeNull();
  });

  it('shows an alert with only OK, which closes it', () => {
    const store = mount();
    act(() => showAlert(store, 'Vault Deleted', 'Vault "A" has been permanently deleted.'));
    expect(screen.getByText('Vault Deleted')).toBeTruthy();
    expect(screen.getByText('Vault "A" has been permanently deleted.')).toBeTruthy();
    expect(field()).toBeNull();
    expect(button('btn-dialog-cancel')).toBeNull();
    expect(button('btn-dialog-confirm')!.textContent).toBe('OK');
    act(() => button('btn-dialog-confirm')!.click());
    expect(document.getElementById('custom-dialog-overlay')).toBeNull();
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it('shows a confirmation with Cancel and a danger Confirm', () => {
    const store = mount();
    const confirmed = vi.fn();
    act(() => showConfirm(store, 'Delete Encrypted Item', 'Sure?', confirmed));
    expect(button('btn-dialog-cancel')!.textContent).toBe('Cancel');
    const confirm = button('btn-dialog-confirm')!;
    expect(confirm.textContent).toBe('Confirm');
    expect(confirm.className).toContain('btn-danger-solid');
    act(() => confirm.click());
    expect(confirmed).toHaveBeenCalledTimes(1);
    expect(document.getElementById('custom-dialog-overlay')).toBeNull();
  });

  it('opens a password prompt masked, empty and focused; Enter confirms even when empty', () => {
    const store = mount();
    const confirmed = vi.fn();
    act(() => showPasswordPrompt(store, 'Delete Vault Volume', 'Enter it:', confirmed));
    const input = field()!;
    expect(input.type).toBe('password');
    expect(input.value).toBe('');
    expect(input.placeholder).toBe('Enter master password');
    expect(document.activeElement).toBe(input);
    act(() => {
      fireEvent.keyDown(input, { key: 'Enter' });
    });
    expect(confirmed).toHaveBeenCalledWith('');
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it('opens a prompt with its default value and confirms the edited text', () => {
    const store = mount();
    const confirmed = vi.fn();
    act(() =>
      showPrompt(store, 'Rename File Designation', 'New name:', 'photo.png', 'name', confirmed),
    );
    expect(field()!.type).toBe('text');
    expect(field()!.value).toBe('photo.png');
    act(() => type('  holiday.png '));
    act(() => button('btn-dialog-confirm')!.click());
    expect(confirmed).toHaveBeenCalledWith('  holiday.png ');
  });

  it('leaves the dialog open on Escape and on clicks beside the card', () => {
    const store = mount();
    act(() => showPasswordPrompt(store, 'T', 'M', () => {}));
    act(() => {
      fireEvent.keyDown(field()!, { key: 'Escape' });
      fireEvent.keyDown(document, { key: 'Escape' });
      document.getElementById('custom-dialog-overlay')!.click();
    });
    expect(document.getElementById('custom-dialog-overlay')).not.toBeNull();
    expect(store.get().dialogRequest.isOpen).toBe(true);
  });

  it('shows an alert raised by a confirmation callback', () => {
    const store = mount();
    act(() =>
      showConfirm(store, 'Delete Encrypted Item', 'Sure?', () =>
        showAlert(store, 'Encryption Error', 'Failed.'),
      ),
    );
    act(() => button('btn-dialog-confirm')!.click());
    expect(screen.getByText('Encryption Error')).toBeTruthy();
    expect(button('btn-dialog-cancel')).toBeNull();
  });

  it('starts a request raised at once from a callback with its own default, not the text typed before', () => {
    const store = mount();
    act(() =>
      showPrompt(store, 'First', 'M', 'same', '', () =>
        showPrompt(store, 'Second', 'M', 'same', '', () => {}),
      ),
    );
    act(() => type('typed in the first'));
    act(() => button('btn-dialog-confirm')!.click());
    expect(screen.getByText('Second')).toBeTruthy();
    expect(field()!.value).toBe('same');
  });

  it('keeps the typed text when a request is replaced in place with the same default', () => {
    const store = mount();
    act(() => showPrompt(store, 'First', 'M', 'same', '', () => {}));
    act(() => type('still mine'));
    act(() => showPrompt(store, 'Replacement', 'M', 'same', '', () => {}));
    expect(screen.getByText('Replacement')).toBeTruthy();
    expect(field()!.value).toBe('still mine');
    act(() => showPrompt(store, 'Other default', 'M', 'other', '', () => {}));
    expect(field()!.value).toBe('other');
  });
});

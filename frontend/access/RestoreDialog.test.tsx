import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { BackupRestore } from '../shell/shellStore';
import { renderWithShell } from '../testing/renderWithShell';
import { LaunchpadScreen } from './LaunchpadScreen';
import { RestoreDialog } from './RestoreDialog';

afterEach(cleanup);

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;

const mount = (backupRestore: BackupRestore | null) =>
  renderWithShell(<RestoreDialog />, { backupRestore });

describe('RestoreDialog', () => {
  it('is closed without a restore under way', () => {
    mount(null);
    expect(byId('restore-backup-modal-overlay')).toBeNull();
  });

  it('asks for the passcode with a focused, masked field, and Cancel ends the restore', () => {
    const store = mount({ step: 'passcode', fileName: 'Personal.tkvault' });
    const field = byId<HTMLInputElement>('input-restore-passcode');
    expect(field.type).toBe('password');
    expect(document.activeElement).toBe(field);
    expect(screen.getByText('Personal.tkvault')).toBeTruthy();
    expect(byId<HTMLButtonElement>('btn-restore-submit').disabled).toBe(true);
    fireEvent.input(field, { target: { value: 'x' } });
    expect(byId<HTMLButtonElement>('btn-restore-submit').disabled).toBe(false);
    act(() => byId('btn-restore-cancel').click());
    expect(store.get().backupRestore).toBeNull();
  });

  it.each([
    [{ verified: 0, total: null }, "Checking the archive's integrity code...", '100'],
    [{ verified: 120, total: 400 }, 'Verifying 120 of 400 items', '30'],
  ])('shows the verification as it goes: %o', (progress, line, share) => {
    mount({ step: 'verifying', fileName: 'Big.tkvault', ...progress });
    expect(byId('restore-progress').textContent).toBe(line);
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe(share);
    expect(byId<HTMLButtonElement>('btn-restore-submit').textContent).toBe('Verifying...');
    expect(byId<HTMLButtonElement>('btn-restore-submit').disabled).toBe(true);
  });

  it('asks for a new name with the creation screen’s filter and shows why the last one failed', () => {
    mount({
      step: 'rename',
      fileName: 'Personal.tkvault',
      archivedName: 'Personal',
      mergeInto: null,
      error: 'A security volume named "personal" is already initialized.',
    });
    expect(screen.getByRole('alert').textContent).toBe(
      'A security volume named "personal" is already initialized.',
    );
    const field = byId<HTMLInputElement>('input-restore-vault-name');
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: 'My vault.2' } });
    expect(field.value).toBe('Myvault2');
  });
});

describe('the launchpad’s restore button', () => {
  it('opens the hidden .tkvault picker, and a pick is read and the picker emptied', async () => {
    const store = renderWithShell(<LaunchpadScreen />);
    const picker = byId<HTMLInputElement>('input-restore-backup');
    expect(picker.hidden).toBe(true);
    expect(picker.accept).toBe('.tkvault');
    let opened = 0;
    picker.addEventListener('click', () => (opened += 1));
    act(() => byId('btn-restore-backup').click());
    expect(opened).toBe(1);

    const file = new File(['just text'], 'notes.tkvault');
    Object.defineProperty(picker, 'files', { value: [file], configurable: true });
    await act(async () => {
      fireEvent.change(picker);
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(picker.value).toBe('');
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      title: 'Restore Failed',
      message: 'Nothing was restored from "notes.tkvault": not a vault archive.',
    });
  });
});

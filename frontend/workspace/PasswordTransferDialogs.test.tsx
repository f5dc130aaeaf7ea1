import { cleanup, fireEvent, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ShellStore } from '../shell/shellStore';
import { PASSWORD_EXPORTS } from '../testing/passwordExports';
import { renderWithShell } from '../testing/renderWithShell';
import { freshProfile } from '../testing/storeKit';
import { WorkspaceScreen } from './WorkspaceScreen';

afterEach(cleanup);
beforeEach(() => freshProfile());

const PASSCODE = 'correct horse ✓';

function mount(): ShellStore {
  return renderWithShell(<WorkspaceScreen />, {
    currentView: 'workspace',
    openVault: { vaultName: 'Personal', vaultKey: PASSCODE },
  });
}

function choose(text: string, name: string) {
  const input = document.getElementById('input-import-passwords') as HTMLInputElement;
  Object.defineProperty(input, 'files', {
    configurable: true,
    value: [new File([text], name, { type: 'text/csv' })],
  });
  fireEvent.change(input);
}

const byId = (id: string) => document.getElementById(id);

/** The sidebar's transfer actions are items of its "ARCHIVES & TRANSFER" menu. */
async function openTransferMenu() {
  fireEvent.click(byId('btn-transfer-menu')!);
  await waitFor(() => expect(byId('transfer-menu')).not.toBeNull());
}

// the dialogs' module is fetched at the first use, which a cold test run takes a while to prepare
const FIRST_LOAD = { timeout: 20_000 };

describe('the password import and export dialogs', { timeout: 30_000 }, () => {
  it('the sidebar carries both actions, and the picker takes CSV, JSON and XML', async () => {
    mount();
    // the picker is in the page with the menu closed, so the chooser's answer finds it
    expect((byId('input-import-passwords') as HTMLInputElement).accept).toBe('.csv,.json,.xml');
    await openTransferMenu();
    expect(byId('btn-import-passwords')?.textContent).toBe('IMPORT PASSWORDS');
    expect(byId('btn-export-passwords')?.textContent).toBe('EXPORT PASSWORDS (UNSEALED)');
  });

  it('a picked file opens the preview with passwords masked; confirming seals the items into the list', async () => {
    const store = mount();
    const fixture = PASSWORD_EXPORTS.find((f) => f.format === 'KeePassXC CSV')!;
    choose(fixture.text, fixture.fileName);
    await waitFor(
      () => expect(byId('import-format')?.textContent).toBe('KeePassXC CSV'),
      FIRST_LOAD,
    );
    expect(byId('password-import-modal-overlay')).not.toBeNull();
    expect(byId('import-summary')?.textContent).toBe(
      '2 credentials and 1 note will be sealed into the vault. 1 row is left out. Nothing is stored until you confirm.',
    );
    const table = byId('import-preview-rows')!.textContent!;
    expect(table).toContain('ünï "quoted", user');
    expect(table).toContain('••••••••');
    expect(table).not.toContain('sec"ret');
    expect(byId('import-skipped-rows')?.textContent).toBe('row 4: it has no password and no notes');

    fireEvent.click(byId('btn-import-confirm')!);
    await waitFor(() => expect(store.get().itemList).toHaveLength(3), { timeout: 20_000 });
    await waitFor(() => expect(byId('password-import-modal-overlay')).toBeNull());
    expect(store.get().dialogRequest.title).toBe('Import Complete');
  });

  it('an unknown CSV shows a choice of column for each field', async () => {
    mount();
    choose('Site,Login,Secret\nLibrary,reader,pw\n', 'list.csv');
    await waitFor(() => expect(byId('select-import-password')).not.toBeNull(), FIRST_LOAD);
    const select = (field: string) => byId(`select-import-${field}`) as HTMLSelectElement;
    expect(
      ['label', 'username', 'password', 'notes', 'address'].map((f) => select(f).value),
    ).toEqual(['0', '1', '2', '', '']);
    fireEvent.change(select('username'), { target: { value: '' } });
    await waitFor(() => expect(byId('import-preview-rows')?.textContent).not.toContain('reader'));
  });

  it('shows the names a password file brings with their invisible characters written out', async () => {
    mount();
    choose('Site,Login,Secret\n\u202Egnp.exe,\u202Eresu,pw\n', 'list\u202Etxt.csv');
    await waitFor(() => expect(byId('import-preview-rows')).not.toBeNull(), FIRST_LOAD);
    const dialog = byId('password-import-modal-overlay')!.textContent!;
    expect(dialog).toContain('list⟨U+202E⟩txt.csv → sealed vault');
    expect(byId('import-preview-rows')!.textContent).toContain('⟨U+202E⟩gnp.exe⟨U+202E⟩resu');
    expect(dialog).not.toContain('\u202E');
  });

  it('the export warns in plain words, offers both formats and refuses a wrong passcode', async () => {
    mount();
    await openTransferMenu();
    fireEvent.click(byId('btn-export-passwords')!);
    await waitFor(() => expect(byId('password-export-modal-overlay')).not.toBeNull(), FIRST_LOAD);
    expect(byId('password-export-modal-overlay')!.textContent).toContain(
      'It will hold every password and note of this vault in plain text.',
    );
    expect((byId('input-export-format-xml') as HTMLInputElement).checked).toBe(true);
    fireEvent.click(byId('input-export-format-csv')!);
    await waitFor(() =>
      expect((byId('input-export-format-csv') as HTMLInputElement).checked).toBe(true),
    );
    const field = byId('input-export-passcode') as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    fireEvent.input(field, { target: { value: 'wrong' } });
    fireEvent.click(byId('btn-export-submit')!);
    await waitFor(() =>
      expect(byId('export-error')?.textContent).toBe(
        'That is not the master passcode of this vault.',
      ),
    );
    fireEvent.click(byId('btn-export-cancel')!);
    await waitFor(() => expect(byId('password-export-modal-overlay')).toBeNull());
  });
});

import { cleanup, screen, waitFor } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { showAlert } from '../shell/dialogRequests';
import type { ShellStore } from '../shell/shellStore';
import { saveVault } from '../storage/vaultDatabase';
import { vault } from '../testing/fixtures';
import { renderWithShell } from '../testing/renderWithShell';
import { freshProfile, reloadPage } from '../testing/storeKit';
import { ApplicationShell } from './ApplicationShell';

beforeEach(async () => {
  freshProfile();
  await reloadPage();
});
afterEach(cleanup);

const mount = (): ShellStore => renderWithShell((store) => <ApplicationShell store={store} />);

async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
}

describe('ApplicationShell', () => {
  it('draws the empty launchpad first, then the vaults the store holds', async () => {
    await saveVault(vault('Stored_One'));
    const store = mount();
    expect(screen.getByText('SECURE VOLUMES (0)')).toBeTruthy();
    await settle();
    expect(screen.getByText('SECURE VOLUMES (1)')).toBeTruthy();
    expect(store.get().vaultList.map((record) => record.name)).toEqual(['Stored_One']);
  });

  it.each([
    { view: 'launchpad', openVault: null, shows: 'btn-navigate-create-vault', grid: true },
    { view: 'create-vault', openVault: null, shows: 'btn-create-vault-submit', grid: true },
    {
      view: 'workspace',
      openVault: { vaultName: 'Open_One', vaultKey: 'k' },
      shows: 'btn-disconnect-vault',
      grid: false,
    },
    { view: 'workspace', openVault: null, shows: null, grid: false },
  ] as const)(
    'shows exactly one screen for $view (open vault: $openVault), the grid behind it: $grid',
    async ({ view, openVault, shows, grid }) => {
      const store = mount();
      await settle();
      act(() => store.update({ currentView: view, openVault }));
      const screens = [
        'btn-navigate-create-vault',
        'btn-create-vault-submit',
        'btn-disconnect-vault',
      ];
      // every screen but the launchpad is a chunk of its own, fetched when first drawn
      if (shows) await waitFor(() => expect(document.getElementById(shows)).toBeTruthy());
      else await settle();
      expect(screens.filter((id) => document.getElementById(id))).toEqual(shows ? [shows] : []);
      // the workspace covers the window: the grid would only be painted beneath it
      expect(document.querySelector('.page-backdrop') !== null).toBe(grid);
      expect(document.querySelector('.page-accent-line')).not.toBeNull();
    },
  );

  it('lays the unlock dialog above the message dialog', async () => {
    const store = mount();
    await settle();
    act(() => {
      store.update({ unlockTarget: vault('Both') });
      showAlert(store, 'Error', 'Both open.');
    });
    await waitFor(() => expect(document.getElementById('unlock-modal-overlay')).toBeTruthy());
    const overlays = [...document.querySelectorAll('[id$="-overlay"]')].map(
      (element) => element.id,
    );
    expect(overlays).toEqual(['custom-dialog-overlay', 'unlock-modal-overlay']);
  });
});

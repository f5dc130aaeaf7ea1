import { cleanup, screen, waitFor, within } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { ShellStore } from '../shell/shellStore';
import type { VaultRecord } from '../storage/records';
import { vault } from '../testing/fixtures';
import { renderWithShell } from '../testing/renderWithShell';
import { LaunchpadScreen } from './LaunchpadScreen';

afterEach(cleanup);

const mount = (vaultList: VaultRecord[]): ShellStore =>
  renderWithShell(<LaunchpadScreen />, { vaultList });

const byId = (id: string) => document.getElementById(id) as HTMLElement;
const card = (name: string) => document.querySelector(`[data-vault-card="${name}"]`) as HTMLElement;

describe('LaunchpadScreen', () => {
  it.each(['btn-navigate-create-vault', 'btn-create-first-vault'])(
    'with no vaults shows the empty state, and %s leads to the creation screen',
    (id) => {
      const store = mount([]);
      expect(screen.getByText('SECURE VOLUMES (0)')).toBeTruthy();
      expect(screen.getByText('No encrypted volumes found on this sector.')).toBeTruthy();
      act(() => byId(id).click());
      expect(store.get().currentView).toBe('create-vault');
    },
  );

  it('lists the vaults in the order of the list, with their dates', () => {
    const list = [
      vault('Zulu', '2026-05-14T12:00:00.000Z'),
      vault('alpha'),
      vault('Broken', 'not a date'),
    ];
    mount(list);
    expect(screen.getByText('SECURE VOLUMES (3)')).toBeTruthy();
    const cards = [...document.querySelectorAll('[data-vault-card]')];
    expect(cards.map((card) => card.getAttribute('data-vault-card'))).toEqual([
      'Zulu',
      'alpha',
      'Broken',
    ]);
    expect(cards[0].textContent).toContain(
      `Initialized: ${new Date('2026-05-14T12:00:00.000Z').toLocaleDateString()}`,
    );
    expect(cards[2].textContent).toContain(
      `Initialized: ${new Date('not a date').toLocaleDateString()}`,
    );
    expect(byId('btn-purge-Zulu').title).toBe('Purge Volume');
  });

  it.each([
    { part: 'the name', target: () => screen.getByText('Vault_1') },
    { part: 'the badge', target: () => within(card('Vault_1')).getByText('AES-256') },
    { part: 'the card itself', target: () => card('Vault_1') },
    { part: 'UNSEAL', target: () => byId('btn-unseal-vault-Vault_1') },
  ])('a click on $part opens the unlock dialog for that vault', async ({ target }) => {
    const list = [vault('Vault_0'), vault('Vault_1')];
    const store = mount(list);
    act(() => target().click());
    // the unlock's code is fetched after the launchpad is drawn
    await waitFor(() => expect(store.get().unlockTarget).toBe(list[1]));
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it('the purge button asks for the passcode and never opens the unlock dialog', async () => {
    const store = mount([vault('Vault_1')]);
    act(() => byId('btn-purge-Vault_1').click());
    await waitFor(() =>
      expect(store.get().dialogRequest).toMatchObject({
        isOpen: true,
        type: 'password',
        title: 'Delete Vault Volume',
      }),
    );
    expect(store.get().unlockTarget).toBeNull();
  });
});

import { cleanup, fireEvent, waitFor } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { renderWithShell } from '../testing/renderWithShell';
import { DEFAULT_LOCK_SETTINGS, formatLockSettings, IDLE_MINUTES_ERROR } from './lockSettings';
import { SETTINGS_DAMAGED_NOTE, SettingsDialog } from './SettingsDialog';

const stops: (() => void)[] = [];
afterEach(() => {
  cleanup();
  while (stops.length) stops.pop()!();
});

/** The host as the page meets it on the document: what it was sent, and what it answers. */
function hostOnDocument(reply: { settings: string; damaged: boolean; problem: string }) {
  const sent: string[] = [];
  const listen = (type: string) => {
    const onRequest = (event: Event) => {
      event.preventDefault();
      const { detail } = event as CustomEvent<string | null>;
      if (detail) sent.push(detail);
      setTimeout(() =>
        document.dispatchEvent(new CustomEvent('tavrin-host-settings', { detail: reply })),
      );
    };
    document.addEventListener(type, onRequest);
    stops.push(() => document.removeEventListener(type, onRequest));
  };
  listen('tavrin-host-read-settings');
  listen('tavrin-host-save-settings');
  return sent;
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement;

describe('SettingsDialog', () => {
  it('shows what the host keeps, refuses a value out of its range, and saves the rest', async () => {
    const stored = { ...DEFAULT_LOCK_SETTINGS, onSuspend: true, idleMinutes: 20 };
    const sent = hostOnDocument({
      settings: formatLockSettings(stored),
      damaged: false,
      problem: '',
    });
    const store = renderWithShell(<SettingsDialog />, { settingsOpen: true });

    await waitFor(() => expect(field('input-lock-suspend')).toBeTruthy());
    expect(field('input-lock-suspend').checked).toBe(true);
    expect(field('input-lock-screen').checked).toBe(false);
    expect(field('input-idle-minutes').value).toBe('20');
    expect(field('input-clipboard-seconds').value).toBe('30');
    // the first setting takes the focus once the settings are read
    await waitFor(() => expect(document.activeElement).toBe(field('input-lock-screen')));
    expect(document.getElementById('settings-damaged')).toBeNull();

    act(() => field('input-lock-screen').click());
    field('input-idle-minutes').value = '500';
    fireEvent.input(field('input-idle-minutes'));
    act(() => document.getElementById('btn-settings-save')!.click());
    expect(document.getElementById('settings-error')!.textContent).toBe(IDLE_MINUTES_ERROR);
    expect(document.activeElement).toBe(field('input-idle-minutes'));
    expect(sent).toEqual([]);

    field('input-idle-minutes').value = '240';
    fireEvent.input(field('input-idle-minutes'));
    act(() => document.getElementById('btn-settings-save')!.click());
    await waitFor(() => expect(store.get().settingsOpen).toBe(false));
    expect(sent).toEqual([formatLockSettings({ ...stored, onScreenLock: true, idleMinutes: 240 })]);
  });

  it('says when the saved settings were damaged, and keeps itself open with the problem the host had', async () => {
    const problem = 'The settings apply now but could not be kept for the next start: disk full';
    hostOnDocument({ settings: formatLockSettings(DEFAULT_LOCK_SETTINGS), damaged: true, problem });
    const store = renderWithShell(<SettingsDialog />, { settingsOpen: true });
    await waitFor(() =>
      expect(document.getElementById('settings-damaged')!.textContent).toBe(SETTINGS_DAMAGED_NOTE),
    );
    act(() => document.getElementById('btn-settings-save')!.click());
    await waitFor(() =>
      expect(document.getElementById('settings-error')!.textContent).toBe(problem),
    );
    expect(store.get().settingsOpen).toBe(true);
  });
});

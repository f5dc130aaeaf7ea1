import { describe, expect, it } from 'vitest';
import {
  CLIPBOARD_SECONDS_ERROR,
  checkLockSettingsForm,
  DEFAULT_LOCK_SETTINGS,
  formatLockSettings,
  IDLE_MINUTES_ERROR,
  lockSettingsForm,
  parseLockSettings,
  type LockSettings,
} from './lockSettings';

const chosen: LockSettings = {
  onScreenLock: true,
  onSuspend: true,
  onIdle: true,
  idleMinutes: 1,
  onMinimise: false,
  clipboardSeconds: 300,
};

describe('the lock settings', () => {
  it('lock on nothing and clear the clipboard after 30 seconds for a user who chose nothing', () => {
    expect(DEFAULT_LOCK_SETTINGS).toEqual({
      onScreenLock: false,
      onSuspend: false,
      onIdle: false,
      idleMinutes: 15,
      onMinimise: false,
      clipboardSeconds: 30,
    });
    expect(parseLockSettings('')).toEqual(DEFAULT_LOCK_SETTINGS);
  });

  it('travel in the form the host writes its file in, and read back the same', () => {
    expect(formatLockSettings(chosen)).toBe(
      '[lock]\nscreen-lock=true\nsuspend=true\nidle=true\nidle-minutes=1\nminimise=false\nclipboard-seconds=300\n',
    );
    for (const settings of [DEFAULT_LOCK_SETTINGS, chosen]) {
      expect(parseLockSettings(formatLockSettings(settings))).toEqual(settings);
    }
    // what a later host adds, comments and other sections are passed over; a key left out
    // keeps its default
    expect(
      parseLockSettings(
        '# by hand\r\n[window]\nidle=true\n[lock]\r\n suspend = true \nsound=off\n',
      ),
    ).toEqual({ ...DEFAULT_LOCK_SETTINGS, onSuspend: true });
  });

  it.each([
    ['a broken heading', '[lock\nsuspend=true'],
    ['a line without "="', '[lock]\nsuspend'],
    ['a truth value that is not one', '[lock]\nidle=yes'],
    ['no idle minutes', '[lock]\nidle-minutes=0'],
    ['more idle minutes than 240', '[lock]\nidle-minutes=241'],
    ['idle minutes in parts', '[lock]\nidle-minutes=1.5'],
    ['fewer clipboard seconds than 5', '[lock]\nclipboard-seconds=4'],
    ['more clipboard seconds than 300', '[lock]\nclipboard-seconds=301'],
    ['a number with a unit', '[lock]\nclipboard-seconds=30s'],
    ['an exponent', '[lock]\nidle-minutes=1e2'],
  ])('are nothing when they hold %s', (_, text) => {
    expect(parseLockSettings(text)).toBeNull();
  });
});

describe('checkLockSettingsForm', () => {
  const form = lockSettingsForm(chosen);

  it.each([
    ['the fewest idle minutes', { idleMinutes: '1' }, { idleMinutes: 1 }],
    ['the most idle minutes', { idleMinutes: '240' }, { idleMinutes: 240 }],
    ['the fewest clipboard seconds', { clipboardSeconds: '5' }, { clipboardSeconds: 5 }],
    ['the most clipboard seconds', { clipboardSeconds: '300' }, { clipboardSeconds: 300 }],
    ['blanks around a number', { idleMinutes: ' 20 ' }, { idleMinutes: 20 }],
    ['every flag off', { onScreenLock: false, onSuspend: false, onIdle: false }, {}],
  ])('takes %s', (_, fields, expected) => {
    const { onScreenLock, onSuspend, onIdle } = { ...form, ...fields };
    expect(checkLockSettingsForm({ ...form, ...fields })).toEqual({
      settings: { ...chosen, onScreenLock, onSuspend, onIdle, ...expected },
    });
  });

  it.each([
    ['no idle minutes', { idleMinutes: '0' }, 'idleMinutes', IDLE_MINUTES_ERROR],
    ['241 idle minutes', { idleMinutes: '241' }, 'idleMinutes', IDLE_MINUTES_ERROR],
    ['empty idle minutes', { idleMinutes: '' }, 'idleMinutes', IDLE_MINUTES_ERROR],
    ['idle minutes in words', { idleMinutes: 'ten' }, 'idleMinutes', IDLE_MINUTES_ERROR],
    ['negative idle minutes', { idleMinutes: '-5' }, 'idleMinutes', IDLE_MINUTES_ERROR],
    ['4 clipboard seconds', { clipboardSeconds: '4' }, 'clipboardSeconds', CLIPBOARD_SECONDS_ERROR],
    [
      '301 clipboard seconds',
      { clipboardSeconds: '301' },
      'clipboardSeconds',
      CLIPBOARD_SECONDS_ERROR,
    ],
    [
      'clipboard seconds in parts',
      { clipboardSeconds: '7.5' },
      'clipboardSeconds',
      CLIPBOARD_SECONDS_ERROR,
    ],
  ])('refuses %s and names the field', (_, fields, field, error) => {
    expect(checkLockSettingsForm({ ...form, ...fields })).toEqual({ error, field });
  });
});

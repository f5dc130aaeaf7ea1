/**
 * When the open vault locks by itself, and how long a copied value stays on the clipboard: the
 * user's, not a vault's. The desktop host keeps them in a file of the user's configuration folder
 * and acts on them (it hears the screen lock, the suspend, the window's idle time); the page only
 * shows and checks them. They travel in the file's own form, which the host checks again.
 */
export interface LockSettings {
  onScreenLock: boolean;
  onSuspend: boolean;
  onIdle: boolean;
  idleMinutes: number;
  onMinimise: boolean;
  clipboardSeconds: number;
}

/** A user who chose nothing: no automatic lock at all, the clipboard cleared after 30 seconds. */
export const DEFAULT_LOCK_SETTINGS: Readonly<LockSettings> = Object.freeze({
  onScreenLock: false,
  onSuspend: false,
  onIdle: false,
  idleMinutes: 15,
  onMinimise: false,
  clipboardSeconds: 30,
});

export const IDLE_MINUTES = Object.freeze({ least: 1, most: 240 });
export const CLIPBOARD_SECONDS = Object.freeze({ least: 5, most: 300 });

const FLAG_KEYS = {
  'screen-lock': 'onScreenLock',
  suspend: 'onSuspend',
  idle: 'onIdle',
  minimise: 'onMinimise',
} as const;
const NUMBER_KEYS = {
  'idle-minutes': ['idleMinutes', IDLE_MINUTES],
  'clipboard-seconds': ['clipboardSeconds', CLIPBOARD_SECONDS],
} as const;

export function formatLockSettings(settings: LockSettings): string {
  return [
    '[lock]',
    `screen-lock=${settings.onScreenLock}`,
    `suspend=${settings.onSuspend}`,
    `idle=${settings.onIdle}`,
    `idle-minutes=${settings.idleMinutes}`,
    `minimise=${settings.onMinimise}`,
    `clipboard-seconds=${settings.clipboardSeconds}`,
    '',
  ].join('\n');
}

/** A whole number written plainly ("15", not "1.5e1" or " 15"), or null. */
function wholeNumber(text: string): number | null {
  return /^\d{1,9}$/.test(text) ? Number(text) : null;
}

function within(value: number | null, range: { least: number; most: number }): value is number {
  return value !== null && value >= range.least && value <= range.most;
}

/**
 * Settings as the host hands them over (formatLockSettings' form); a key left out keeps its
 * default, and anything malformed or out of its range gives null.
 */
export function parseLockSettings(text: string): LockSettings | null {
  const settings: LockSettings = { ...DEFAULT_LOCK_SETTINGS };
  let inLock = false;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#') || line.startsWith(';')) continue;
    if (line.startsWith('[')) {
      if (!line.endsWith(']')) return null;
      inLock = line === '[lock]';
      continue;
    }
    if (!inLock) continue;
    const equals = line.indexOf('=');
    if (equals < 0) return null;
    const key = line.slice(0, equals).trim();
    const value = line.slice(equals + 1).trim();
    if (key in FLAG_KEYS) {
      if (value !== 'true' && value !== 'false') return null;
      settings[FLAG_KEYS[key as keyof typeof FLAG_KEYS]] = value === 'true';
    } else if (key in NUMBER_KEYS) {
      const [field, range] = NUMBER_KEYS[key as keyof typeof NUMBER_KEYS];
      const number = wholeNumber(value);
      if (!within(number, range)) return null;
      settings[field] = number;
    }
  }
  return settings;
}

/** The dialog's fields: the numbers as typed. */
export interface LockSettingsForm {
  onScreenLock: boolean;
  onSuspend: boolean;
  onIdle: boolean;
  idleMinutes: string;
  onMinimise: boolean;
  clipboardSeconds: string;
}

export function lockSettingsForm(settings: LockSettings): LockSettingsForm {
  return {
    ...settings,
    idleMinutes: String(settings.idleMinutes),
    clipboardSeconds: String(settings.clipboardSeconds),
  };
}

export const IDLE_MINUTES_ERROR = `The minutes without use must be a whole number from ${IDLE_MINUTES.least} to ${IDLE_MINUTES.most}.`;
export const CLIPBOARD_SECONDS_ERROR = `The clipboard's seconds must be a whole number from ${CLIPBOARD_SECONDS.least} to ${CLIPBOARD_SECONDS.most}.`;

export type CheckedForm =
  { settings: LockSettings } | { error: string; field: 'idleMinutes' | 'clipboardSeconds' };

/** The settings the form holds, or what is wrong with it (nothing is changed then). */
export function checkLockSettingsForm(form: LockSettingsForm): CheckedForm {
  const idleMinutes = wholeNumber(form.idleMinutes.trim());
  if (!within(idleMinutes, IDLE_MINUTES))
    return { error: IDLE_MINUTES_ERROR, field: 'idleMinutes' };
  const clipboardSeconds = wholeNumber(form.clipboardSeconds.trim());
  if (!within(clipboardSeconds, CLIPBOARD_SECONDS)) {
    return { error: CLIPBOARD_SECONDS_ERROR, field: 'clipboardSeconds' };
  }
  return { settings: { ...form, idleMinutes, clipboardSeconds } };
}

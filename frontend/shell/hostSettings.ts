import {
  DEFAULT_LOCK_SETTINGS,
  formatLockSettings,
  parseLockSettings,
  type LockSettings,
} from './lockSettings';

/** The lock settings as the keeper of them has them. */
export interface KeptSettings {
  settings: LockSettings;
  /** the saved settings could not be read: these are the defaults */
  damaged: boolean;
  /** what went wrong with the last change, empty when nothing did */
  problem: string;
  /** false in a browser, where nobody locks by these settings */
  byHost: boolean;
}

/** How long the page waits for the host's answer before it says the host did not give one. */
export const HOST_ANSWER_WAIT_MS = 5_000;
export const NO_ANSWER = 'The desktop program did not answer; nothing was changed.';
const BROWSER_KEY = 'tavrin-lock-settings';

interface HostAnswer {
  settings: string;
  damaged: boolean;
  problem: string;
}

function isHostAnswer(detail: unknown): detail is HostAnswer {
  if (typeof detail !== 'object' || detail === null) return false;
  const answer = detail as Record<string, unknown>;
  return (
    typeof answer.settings === 'string' &&
    typeof answer.damaged === 'boolean' &&
    typeof answer.problem === 'string'
  );
}

/**
 * Fires the cancelable `type` (with `detail`) for the host's relay, which cancels it and passes it
 * on; the host answers with "tavrin-host-settings". Null when nobody cancelled it (a browser).
 */
function askHost(
  target: EventTarget,
  type: string,
  detail?: string,
  waitMs = HOST_ANSWER_WAIT_MS,
): Promise<KeptSettings> | null {
  let done: (answer: KeptSettings) => void = () => {};
  let failed: (error: Error) => void = () => {};
  const answered = new Promise<KeptSettings>((resolve, reject) => {
    done = resolve;
    failed = reject;
  });
  const onAnswer = (event: Event) => {
    const answer = (event as CustomEvent<unknown>).detail;
    if (!isHostAnswer(answer)) return;
    finish();
    const settings = parseLockSettings(answer.settings);
    done({
      settings: settings ?? { ...DEFAULT_LOCK_SETTINGS },
      damaged: answer.damaged || !settings,
      problem: answer.problem,
      byHost: true,
    });
  };
  const timer = setTimeout(() => {
    finish();
    failed(new Error(NO_ANSWER));
  }, waitMs);
  const finish = () => {
    clearTimeout(timer);
    target.removeEventListener('tavrin-host-settings', onAnswer);
  };
  target.addEventListener('tavrin-host-settings', onAnswer);
  const taken = !target.dispatchEvent(new CustomEvent(type, { detail, cancelable: true }));
  if (taken) return answered;
  finish();
  return null;
}

function browserSettings(storage: Storage | undefined): KeptSettings {
  const text = storage?.getItem(BROWSER_KEY) ?? null;
  const settings = text === null ? { ...DEFAULT_LOCK_SETTINGS } : parseLockSettings(text);
  return {
    settings: settings ?? { ...DEFAULT_LOCK_SETTINGS },
    damaged: !settings,
    problem: '',
    byHost: false,
  };
}

function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** The settings the host keeps, or in a browser the page's own copy of them. */
export function readLockSettings(
  target: EventTarget = globalThis.document,
  storage: Storage | undefined = pageStorage(),
  waitMs?: number,
): Promise<KeptSettings> {
  return (
    askHost(target, 'tavrin-host-read-settings', undefined, waitMs) ??
    Promise.resolve(browserSettings(storage))
  );
}

/** Hands new settings to the host, which applies and keeps them, and answers with what it has. */
export function keepLockSettings(
  settings: LockSettings,
  target: EventTarget = globalThis.document,
  storage: Storage | undefined = pageStorage(),
  waitMs?: number,
): Promise<KeptSettings> {
  const text = formatLockSettings(settings);
  const asked = askHost(target, 'tavrin-host-save-settings', text, waitMs);
  if (asked) return asked;
  try {
    storage?.setItem(BROWSER_KEY, text);
    return Promise.resolve({ settings, damaged: false, problem: '', byHost: false });
  } catch (failure) {
    return Promise.resolve({
      ...browserSettings(storage),
      problem: `The settings were not kept: ${String(failure)}`,
    });
  }
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import { followHostLocks } from './hostLocks';
import { keepLockSettings, NO_ANSWER, readLockSettings } from './hostSettings';
import { DEFAULT_LOCK_SETTINGS, formatLockSettings, type LockSettings } from './lockSettings';
import { createShellStore } from './shellStore';

const chosen: LockSettings = { ...DEFAULT_LOCK_SETTINGS, onSuspend: true, idleMinutes: 5 };

/**
 * The host's relay and the host as the page meets them: the requests are cancelled, and the
 * answer comes later as "tavrin-host-settings" with what `answer` gives.
 */
function fakeHost(answer: (type: string, detail: unknown) => object | null) {
  const target = new EventTarget();
  const heard: { type: string; detail: unknown }[] = [];
  for (const type of ['tavrin-host-read-settings', 'tavrin-host-save-settings']) {
    target.addEventListener(type, (event) => {
      event.preventDefault();
      const { detail } = event as CustomEvent<unknown>;
      heard.push({ type, detail });
      const reply = answer(type, detail);
      if (reply) {
        setTimeout(() =>
          target.dispatchEvent(new CustomEvent('tavrin-host-settings', { detail: reply })),
        );
      }
    });
  }
  return { target, heard };
}

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('the lock settings kept by the host', () => {
  it('are read and saved through the host, in the file form, with what the host says', async () => {
    let kept = formatLockSettings(DEFAULT_LOCK_SETTINGS);
    const { target, heard } = fakeHost((type, detail) => {
      if (type === 'tavrin-host-save-settings') kept = detail as string;
      return { settings: kept, damaged: false, problem: '' };
    });
    const storage = memoryStorage();

    expect(await readLockSettings(target, storage)).toEqual({
      settings: DEFAULT_LOCK_SETTINGS,
      damaged: false,
      problem: '',
      byHost: true,
    });
    expect(await keepLockSettings(chosen, target, storage)).toMatchObject({
      settings: chosen,
      byHost: true,
    });
    expect(heard).toEqual([
      { type: 'tavrin-host-read-settings', detail: null },
      { type: 'tavrin-host-save-settings', detail: formatLockSettings(chosen) },
    ]);
    expect(storage.length).toBe(0);
  });

  it.each([
    ['a damaged file', { settings: formatLockSettings(DEFAULT_LOCK_SETTINGS), damaged: true }],
    ['settings it cannot have', { settings: '[lock]\nidle-minutes=0\n', damaged: false }],
  ])('are the defaults, said to be damaged, after %s', async (_, reply) => {
    const { target } = fakeHost(() => ({ ...reply, problem: '' }));
    expect(await readLockSettings(target)).toMatchObject({
      settings: DEFAULT_LOCK_SETTINGS,
      damaged: true,
    });
  });

  it('carry the problem the host had keeping them', async () => {
    const problem = 'The settings apply now but could not be kept for the next start: disk full';
    const { target } = fakeHost(() => ({
      settings: formatLockSettings(chosen),
      damaged: false,
      problem,
    }));
    expect(await keepLockSettings(chosen, target)).toMatchObject({ settings: chosen, problem });
  });

  it('fail with a clear message when the host never answers, and ignore answers of another shape', async () => {
    vi.useFakeTimers();
    const { target } = fakeHost(() => ({ settings: 42 }));
    const reading = readLockSettings(target, undefined, 1_000);
    const failed = expect(reading).rejects.toThrow(NO_ANSWER);
    await vi.advanceTimersByTimeAsync(1_000);
    await failed;
  });
});

describe('the lock settings in a browser', () => {
  it("are the page's own copy, kept in its storage, and lock nothing", async () => {
    const target = new EventTarget();
    const storage = memoryStorage();
    expect(await readLockSettings(target, storage)).toEqual({
      settings: DEFAULT_LOCK_SETTINGS,
      damaged: false,
      problem: '',
      byHost: false,
    });
    await keepLockSettings(chosen, target, storage);
    expect(await readLockSettings(target, storage)).toMatchObject({
      settings: chosen,
      byHost: false,
    });
  });

  it('are the defaults, said to be damaged, when the stored copy is not settings', async () => {
    const storage = memoryStorage({ 'tavrin-lock-settings': '[lock]\nclipboard-seconds=1\n' });
    expect(await readLockSettings(new EventTarget(), storage)).toMatchObject({
      settings: DEFAULT_LOCK_SETTINGS,
      damaged: true,
    });
  });
});

describe('followHostLocks', () => {
  it("locks at the host's word only while a vault is open, and tells the host at each opening", () => {
    const target = new EventTarget();
    const store = createShellStore();
    const told: string[] = [];
    target.addEventListener('tavrin-host-opened', (event) => told.push(event.type));
    const lock = vi.fn((locked: typeof store) => locked.update({ openVault: null }));
    const stop = followHostLocks(store, lock, target);

    target.dispatchEvent(new Event('tavrin-host-lock'));
    expect(lock).not.toHaveBeenCalled();

    store.update({ openVault: { vaultName: 'Home', vaultKey: 'k' } });
    store.update({ searchText: 'bank' });
    expect(told).toEqual(['tavrin-host-opened']);
    target.dispatchEvent(new Event('tavrin-host-lock'));
    expect(lock).toHaveBeenCalledTimes(1);
    expect(lock).toHaveBeenCalledWith(store);

    store.update({ openVault: { vaultName: 'Work', vaultKey: 'k2' } });
    expect(told).toHaveLength(2);

    stop();
    target.dispatchEvent(new Event('tavrin-host-lock'));
    expect(lock).toHaveBeenCalledTimes(1);
  });
});

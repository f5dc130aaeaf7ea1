import { describe, expect, it, vi } from 'vitest';
import { logActivity } from './activityStream';
import { createShellStore, INITIAL_ACTIVITY_LINES } from './shellStore';

const TIME_STAMPED = /^\[[^\]]*\d{1,2}:\d{2}:\d{2}[^\]]*\] (.*)$/;

function textOf(line: string): string {
  const match = TIME_STAMPED.exec(line);
  if (!match) throw new Error(`not a time-stamped line: ${line}`);
  return match[1];
}

describe('activity stream', () => {
  it('starts with the three start-up lines, without time stamps', () => {
    expect(createShellStore().get().activityStream).toEqual([
      'System Initialized: Offline sandbox active.',
      'PBKDF2 ready (100,000 SHA-256 iterations).',
      'AES-256-GCM cipher loaded successfully.',
    ]);
  });

  it('puts "[time] text" at the front, the time being the locale\'s time of day', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const at = new Date(2026, 4, 14, 15, 4, 5);
      vi.setSystemTime(at);
      const store = createShellStore();
      logActivity(store, 'Vault [A] unsealed via master passcode modal.');
      expect(store.get().activityStream).toEqual([
        `[${at.toLocaleTimeString()}] Vault [A] unsealed via master passcode modal.`,
        ...INITIAL_ACTIVITY_LINES,
      ]);
      expect(at.toLocaleTimeString()).toMatch(/05/);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    { logged: 12, length: 15, oldest: 'AES-256-GCM cipher loaded successfully.' },
    { logged: 13, length: 15, oldest: 'PBKDF2 ready (100,000 SHA-256 iterations).' },
    { logged: 15, length: 15, oldest: 'line 1' },
    { logged: 16, length: 15, oldest: 'line 2' },
  ])(
    'after $logged logged lines it holds $length, the oldest being "$oldest"',
    ({ logged, length, oldest }) => {
      const store = createShellStore();
      for (let n = 1; n <= logged; n += 1) logActivity(store, `line ${n}`);
      const stream = store.get().activityStream;
      expect(stream).toHaveLength(length);
      expect(textOf(stream[0])).toBe(`line ${logged}`);
      const last = stream[stream.length - 1];
      expect(TIME_STAMPED.test(last) ? textOf(last) : last).toBe(oldest);
    },
  );
});

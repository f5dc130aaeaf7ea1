import type { ShellStore } from './shellStore';

export const ACTIVITY_STREAM_LIMIT = 15;

/** The locale's default time of day, seconds included (e.g. "3:04:05 PM" in US English). */
export function formatActivityTime(at: Date): string {
  return at.toLocaleTimeString();
}

/**
 * Puts a time-stamped line at the front of the stream. It works on the stream as it is at
 * this moment, so handlers that log in turn after their awaits never drop each other's lines.
 */
export function logActivity(store: ShellStore, text: string): void {
  const line = `[${formatActivityTime(new Date())}] ${text}`;
  store.update((state) => ({
    activityStream: [line, ...state.activityStream].slice(0, ACTIVITY_STREAM_LIMIT),
  }));
}

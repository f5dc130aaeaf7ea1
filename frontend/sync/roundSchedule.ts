// When an open vault's sync runs its rounds: soon after a save (saves in quick succession share
// one round), when the host says the folder changed, and at unlock. One round runs at a time; a
// request made while one runs gets one more round after it, however many requests came.

export interface RoundSchedule {
  /** Asks for a round within `delayMs` (a later request never puts an earlier one off). */
  request(delayMs?: number): void;
  /** Resolves once no round is running or waiting. */
  settled(): Promise<void>;
  /** No more rounds: a running one ends, and nothing waits. */
  stop(): void;
}

/** Saves close together share a round: the folder gets one log for them, not one each. */
export const ROUND_DELAY_AFTER_SAVE_MS = 500;

export function scheduleRounds(
  run: () => Promise<void>,
  timers: Pick<typeof globalThis, 'setTimeout' | 'clearTimeout'> = globalThis,
): RoundSchedule {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let dueAt = Infinity;
  let running: Promise<void> | null = null;
  let again = false;
  let stopped = false;
  let idle: (() => void)[] = [];

  const settle = () => {
    if (running || timer !== undefined) return;
    const waiting = idle;
    idle = [];
    for (const resolve of waiting) resolve();
  };

  const start = () => {
    timer = undefined;
    dueAt = Infinity;
    if (stopped) return settle();
    if (running) {
      again = true;
      return;
    }
    running = run()
      .catch(() => undefined) // the caller reports its own failures; the schedule goes on
      .finally(() => {
        running = null;
        if (again && !stopped) {
          again = false;
          start();
        } else settle();
      });
  };

  return {
    request(delayMs = 0) {
      if (stopped) return;
      const at = Date.now() + delayMs;
      if (at >= dueAt) return;
      if (timer !== undefined) timers.clearTimeout(timer);
      dueAt = at;
      timer = timers.setTimeout(start, delayMs);
    },
    settled() {
      if (!running && timer === undefined) return Promise.resolve();
      return new Promise((resolve) => idle.push(resolve));
    },
    stop() {
      stopped = true;
      again = false;
      if (timer !== undefined) timers.clearTimeout(timer);
      timer = undefined;
      settle();
    },
  };
}

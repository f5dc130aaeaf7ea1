import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { scheduleRounds } from './roundSchedule';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A round that ends when the test says so. */
function rounds() {
  const ends: (() => void)[] = [];
  let fail = false;
  const run = vi.fn(
    () =>
      new Promise<void>((resolve, reject) => {
        ends.push(() => (fail ? reject(new Error('the folder is gone')) : resolve()));
      }),
  );
  return {
    run,
    endRound: async () => {
      ends.shift()?.();
      await vi.advanceTimersByTimeAsync(0);
    },
    failNext: () => (fail = true),
  };
}

describe('the rounds of an open vault', () => {
  it('gives saves close together one round, and a later request no later than asked', async () => {
    const { run, endRound } = rounds();
    const schedule = scheduleRounds(run);
    schedule.request(500);
    await vi.advanceTimersByTimeAsync(200);
    schedule.request(500);
    schedule.request(0); // the folder changed: now, not after the saves' delay
    await vi.advanceTimersByTimeAsync(0);
    expect(run).toHaveBeenCalledTimes(1);
    await endRound();
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('runs one more round after a running one, however many requests came meanwhile', async () => {
    const { run, endRound, failNext } = rounds();
    const schedule = scheduleRounds(run);
    schedule.request();
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 5; i += 1) {
      schedule.request();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(run).toHaveBeenCalledTimes(1);
    failNext();
    await endRound(); // a failed round does not end the schedule
    expect(run).toHaveBeenCalledTimes(2);
    await endRound();
    await schedule.settled();
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('runs nothing more once stopped, and settles', async () => {
    const { run, endRound } = rounds();
    const schedule = scheduleRounds(run);
    schedule.request();
    await vi.advanceTimersByTimeAsync(0);
    schedule.request();
    schedule.request(500);
    schedule.stop();
    const settled = schedule.settled();
    await endRound();
    await settled;
    await vi.advanceTimersByTimeAsync(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });
});

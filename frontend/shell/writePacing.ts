// When an import writes the items it has sealed. Every write costs several milliseconds of the
// cores the seals need, a write of one item about as much as one of fifty, so the items whose
// seals have finished wait a little for the next ones and go into the store together.

import { MOST_ITEMS_PER_WRITE } from '../storage/vaultDatabase';

/**
 * How long sealed items wait for more to store with them while the next seal still runs. Stored
 * one by one as their seals finished, a batch of 50 small files took a fifth longer.
 */
export const WRITE_DELAY_MS = 250;

/** The seal that comes next in the import's order; its promise never rejects. */
export interface NextSeal {
  settled: boolean;
  finished: Promise<unknown>;
}

/** true when the seal finishes within `ms` */
function finishedWithin(seal: NextSeal, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    void seal.finished.then(() => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

/**
 * Whether the `waiting` sealed items, the first of them sealed at `waitingSince`
 * (performance.now()), are to be written now: when they fill a write, when no seal follows, or
 * once the first has waited `WRITE_DELAY_MS` for the next seal (waiting for that seal until then).
 * False when the next seal has finished, or finishes in time: it joins them.
 */
export async function writeDue(
  waiting: number,
  waitingSince: number,
  next: NextSeal | undefined,
): Promise<boolean> {
  if (waiting === 0) return false;
  if (!next || waiting >= MOST_ITEMS_PER_WRITE) return true;
  if (next.settled) return false;
  const left = waitingSince + WRITE_DELAY_MS - performance.now();
  return left <= 0 || !(await finishedWithin(next, left));
}

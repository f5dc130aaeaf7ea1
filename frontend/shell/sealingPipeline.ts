// What both imports do with what they seal: the workers seal a few items ahead while the page
// stores the ones before, sealed items wait a little for the next ones and go into the store
// together (writePacing.ts), and everything is listed and logged in the source's order, each
// item only once its write has committed. A lock stops it before its next write: nothing sealed
// under a vault that is shut is stored. The imports pass in what differs: what is sealed, when
// another seal may start, how a batch is stored, listed and logged.

import { writeDue } from './writePacing';

/** How the seal of an item ended: sealed, failed (to be told in order), or nothing to say. */
export type SealOutcome<S> = { sealed: S } | { failed: unknown } | null;

/** What the pipeline holds when it asks whether another seal may start. */
export interface HeldItems<T> {
  /** seals started and not yet taken in order, finished or not */
  pending: number;
  /** seals started and not yet finished */
  sealing: number;
  /** every item started and not yet stored: sealing, sealed and waiting, or being written */
  items: readonly T[];
}

export interface SealingSteps<T, S> {
  /** the items, in the order they are stored, listed and logged */
  items: readonly T[];
  /** whether the vault (and the import) still stands: nothing is sealed or stored after it */
  stillOpen(): boolean;
  /** the pipeline reaches the item (it shows its progress); false stops it before that item */
  reach(item: T, index: number): boolean;
  /** whether the next seal may start while these are held; with nothing held, one always does */
  mayStart(item: T, held: HeldItems<T>): boolean;
  /** seals one item */
  seal(item: T): Promise<SealOutcome<S>>;
  /** a seal that failed, told in the items' order */
  failed(item: T, failure: unknown): void;
  /** stores the sealed items in one write, then lists and logs them; called in order */
  store(batch: { item: T; sealed: S }[]): Promise<void>;
  /** the pipeline has stopped: ends what still seals (its workers, say) */
  end(): void;
}

interface Pending<T, S> {
  item: T;
  outcome: Promise<SealOutcome<S>>;
  settled: boolean;
}

/** Runs the steps over every item in order; answers how many items it reached. */
export async function runSealingPipeline<T, S>(steps: SealingSteps<T, S>): Promise<number> {
  const { items } = steps;
  const pending: Pending<T, S>[] = [];
  let waiting: { item: T; sealed: S }[] = [];
  let storing: readonly { item: T; sealed: S }[] = [];
  // when the first of the items waiting now was sealed
  let waitingSince = 0;
  let launched = 0;
  let reached = 0;
  let ended = false;

  const launch = () => {
    while (!ended && launched < items.length && steps.stillOpen()) {
      const item = items[launched];
      const heldItems = [...pending, ...waiting, ...storing].map((entry) => entry.item);
      if (heldItems.length > 0) {
        const held = {
          pending: pending.length,
          sealing: pending.filter((entry) => !entry.settled).length,
          items: heldItems,
        };
        if (!steps.mayStart(item, held)) return;
      }
      const entry: Pending<T, S> = {
        item,
        outcome: steps.seal(item).catch((failure: unknown) => ({ failed: failure })),
        settled: false,
      };
      void entry.outcome.then(() => {
        entry.settled = true;
        // a finished seal makes room for the next at once, whichever item it was
        launch();
      });
      pending.push(entry);
      launched += 1;
    }
  };

  const storeWaiting = async () => {
    storing = waiting;
    waiting = [];
    // sealed before a lock, they wait for a write the lock forbids
    if (storing.length === 0 || !steps.stillOpen()) {
      storing = [];
      return;
    }
    launch();
    await steps.store([...storing]);
    storing = [];
  };

  try {
    for (const [index, item] of items.entries()) {
      if (!steps.stillOpen() || !steps.reach(item, index)) break;
      reached = index + 1;
      launch();
      const next = pending[0];
      if (!next) break;
      const outcome = await next.outcome;
      pending.shift();
      // a lock meanwhile: nothing sealed after it is stored for a vault that is shut
      if (!steps.stillOpen()) break;
      if (outcome && 'failed' in outcome) {
        steps.failed(item, outcome.failed);
      } else if (outcome) {
        if (waiting.length === 0) waitingSince = performance.now();
        waiting.push({ item, sealed: outcome.sealed });
      }
      launch();
      const following = pending[0];
      const nextSeal = following && { settled: following.settled, finished: following.outcome };
      if (await writeDue(waiting.length, waitingSince, nextSeal)) await storeWaiting();
    }
    await storeWaiting();
  } finally {
    ended = true;
    steps.end();
    await Promise.all(pending.map((entry) => entry.outcome));
  }
  return reached;
}

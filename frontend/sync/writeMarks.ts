// What every item write of the page does for the sync before it is made: it waits for its turn
// beside the sync's rounds and marks its items for the next round of a vault that syncs. Small,
// so that the page's first script installs it before anything can be written.

import { heedItemWrites } from '../storage/itemWriteNotice';
import { markPending } from './syncStore';

/** Runs tasks one at a time, in the order they asked. */
export class TurnTaker {
  private last: Promise<unknown> = Promise.resolve();

  /** Resolves when it is the caller's turn, with the function that ends it. */
  async turn(): Promise<() => void> {
    let end!: () => void;
    const ended = new Promise<void>((resolve) => (end = resolve));
    const before = this.last;
    this.last = before.then(() => ended);
    await before;
    return end;
  }
}

/**
 * The turns of the page's item writes, which a round of the sync takes only while it writes what
 * it took in: a save never waits for a round's reading, sealing or opening.
 */
export const vaultTurns = new TurnTaker();

/**
 * The turns of a vault's sync state: a round holds one from its start to its state kept, and
 * choosing, stopping or naming machines waits for it, so that none is lost under a round's state.
 */
export const syncStateTurns = new TurnTaker();

/**
 * Both turns, the sync state's first (as a round takes them): no round runs and nothing is saved
 * until the returned function is called. For starting a vault's sync from what it holds.
 */
export async function stateAndWriteTurns(): Promise<() => void> {
  const endState = await syncStateTurns.turn();
  const endWrites = await vaultTurns.turn();
  return () => {
    endWrites();
    endState();
  };
}

/** Told the vault's name once one of the page's own item writes has ended. */
export type WriteListener = (vaultName: string) => void;

const writeListeners = new Set<WriteListener>();

/** Hears of every item write of the page once it has ended; returns what stops it hearing. */
export function onItemWritten(listener: WriteListener): () => void {
  writeListeners.add(listener);
  return () => writeListeners.delete(listener);
}

/**
 * Has every item write of the page wait for its turn and mark its items for the next round of a
 * vault that syncs (a vault that does not keeps no marks). Called before a vault is opened; a
 * later call puts the same listener in place again.
 */
export function markWritesForSync(turns: TurnTaker = vaultTurns): void {
  heedItemWrites(async (vaultName, ids) => {
    const end = await turns.turn();
    try {
      await markPending(vaultName, ids);
    } catch (error) {
      end();
      throw error;
    }
    return () => {
      end();
      for (const listener of writeListeners) listener(vaultName);
    };
  });
}

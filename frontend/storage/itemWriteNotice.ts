// Who hears of an item write before it is made. A vault that syncs marks each item saved or
// deleted here, so that the item reaches the sync folder even when the program is killed right
// after the save; the mark must land first, and a write whose mark could not be made is refused
// rather than reported as saved and then never carried to the other machines. The listener may
// also hold the write back while a round of the sync runs, and is told when the write has ended.

/**
 * Told the ids of a vault's items about to be written or deleted; the write waits for it, then
 * calls what it returned once the write has ended, whether it was stored or not.
 */
export type ItemWriteNotice = (vaultName: string, ids: readonly string[]) => Promise<() => void>;

let notice: ItemWriteNotice | null = null;

/** Sets (or, with null, clears) the one listener of the page's item writes. */
export function heedItemWrites(listener: ItemWriteNotice | null): void {
  notice = listener;
}

/** How a write is made: `announce: false` for the sync's own writes of what it took in. */
export interface ItemWriteOptions {
  readonly announce?: boolean;
}

/** Runs `write` once the listener has heard of it, and tells the listener when it has ended. */
export async function announcedWrite<T>(
  vaultName: string,
  ids: readonly string[],
  options: ItemWriteOptions | undefined,
  write: () => Promise<T>,
): Promise<T> {
  if (!notice || ids.length === 0 || options?.announce === false) return write();
  const ended = await notice(vaultName, ids);
  try {
    return await write();
  } finally {
    ended();
  }
}

// Long work on the page's one thread, done in slices: between two slices the page draws, takes
// clicks and keys, and runs what waits, so a large file never freezes the window.

/** How long one slice of such work may run before the page gets its turn. */
export const SLICE_MS = 8;

/**
 * Resolves in a task of its own, after what the page has waiting. A message through a channel is
 * not held back as nested timers are (a fifth nested setTimeout waits at least 4 ms).
 */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Says, when asked, whether the slice that began when it was made has run its time. */
export function sliceClock(ms: number = SLICE_MS): () => boolean {
  const end = performance.now() + ms;
  return () => performance.now() >= end;
}

/** How a long task shares the page: it asks when its slice is over, and then gives a turn. */
export interface Pacing {
  /** starts a slice; the answer says, when asked, whether the slice has run its time */
  slice: () => () => boolean;
  /** gives the page its turn */
  pause: () => Promise<void>;
}

export const PAGE_PACING: Pacing = { slice: () => sliceClock(), pause: yieldToPage };

/** Runs `each` over the items, a slice at a time, with the page's turn between slices. */
export async function eachInSlices<T>(
  items: readonly T[],
  each: (item: T, index: number) => void,
  pacing: Pacing = PAGE_PACING,
): Promise<void> {
  let enough = pacing.slice();
  for (let index = 0; index < items.length; index++) {
    each(items[index], index);
    if ((index & 63) === 63 && index + 1 < items.length && enough()) {
      await pacing.pause();
      enough = pacing.slice();
    }
  }
}

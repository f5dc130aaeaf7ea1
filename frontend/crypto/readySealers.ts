// The sealing pool started ahead of its work and not taken yet, apart from the pool itself so
// that a lock can end it without loading the workers' code.

import type { SealerPool } from './sealerPoolType';

let readyPool: SealerPool | null = null;

export function readySealers(): SealerPool | null {
  return readyPool;
}

export function keepReadySealers(pool: SealerPool): void {
  readyPool = pool;
}

/** The pool started ahead, now the taker's to close; null when none waits. */
export function takeReadySealers(): SealerPool | null {
  const pool = readyPool;
  readyPool = null;
  return pool;
}

/** Ends the workers started ahead and not taken (the vault was locked meanwhile). */
export function dropReadySealers(): void {
  readyPool?.close();
  readyPool = null;
}

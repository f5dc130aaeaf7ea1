// What a pool of sealers promises, apart from the pool's code: the pool started ahead is kept by
// a module that a lock loads without the workers' code, and both speak of the same pool.

import type { PayloadParts, SealedPayload } from './sealedPayload';

export interface SealerPool {
  /** how many requests run side by side */
  readonly size: number;
  /**
   * A text, or bytes (a file's): bytes are copied to the worker, so the caller's stay whole and a
   * worker that breaks can hand the request on.
   */
  seal(data: string | Uint8Array<ArrayBuffer>, passcode: string): Promise<SealedPayload>;
  /** a payload's text, as openPayload gives it */
  open(payload: PayloadParts, passcode: string): Promise<string>;
  /** settles once the payload opens under the passcode (its plaintext stays where it was opened) */
  check(payload: PayloadParts, passcode: string): Promise<void>;
  /**
   * Ends the workers, with whatever they were deriving and every key they held; requests not yet
   * answered fail with PoolClosedError.
   */
  close(): void;
}

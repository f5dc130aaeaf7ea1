// The code of a sealed backup's body, made while the body is made (incrementalHmac.ts). On the
// page's thread it would take its turn with reading the vault, encoding and handing on each
// piece: for a vault of hundreds of megabytes, seconds. A worker of its own codes the pieces on
// the other core meanwhile; where there are no workers (tests, old engines) it is coded in place.

import { HmacSha256 } from './incrementalHmac';

/** Coding the pieces in order; `update` answers once the piece is taken (not yet coded). */
export interface PieceCoder {
  update(piece: Uint8Array<ArrayBuffer>): Promise<void>;
  digest(): Promise<Uint8Array<ArrayBuffer>>;
  close(): void;
}

/** What the worker is told: the key first, then the pieces, then the call for the code. */
export type CoderRequest =
  | { op: 'key'; key: Uint8Array<ArrayBuffer> }
  | { op: 'piece'; bytes: Uint8Array<ArrayBuffer> }
  | { op: 'digest' };

/** What the worker answers: each piece coded, and the code at the end. */
export type CoderAnswer =
  { op: 'coded'; bytes: Uint8Array<ArrayBuffer> } | { op: 'digest'; code: Uint8Array<ArrayBuffer> };

/** The smallest part of a worker the coder uses, so that a test can stand in for one. */
export type CoderWorker = Pick<
  Worker,
  'postMessage' | 'addEventListener' | 'removeEventListener' | 'terminate'
>;

// Pieces waiting for the worker at most: the page holds no more of the body than these
const MOST_WAITING = 2;

export function codeInPlace(key: Uint8Array): PieceCoder {
  const hmac = new HmacSha256(key);
  return {
    update: async (piece) => void hmac.update(piece),
    digest: async () => hmac.digest(),
    close: () => undefined,
  };
}

/** The page's module worker for coding; null where the platform has no workers. */
export function startCoderWorker(): CoderWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./pieceCoderWorker.ts', import.meta.url), {
    type: 'module',
    name: 'backup-coder',
  });
}

/**
 * Codes in `worker`, which it ends at `close`. Each piece is copied to the worker (the caller's
 * piece stays the caller's); `update` waits while more than a couple are waiting there.
 */
export function codeInWorker(key: Uint8Array<ArrayBuffer>, worker: CoderWorker): PieceCoder {
  let waiting = 0;
  // the pieces the worker gave back once coded, filled again: no new memory for each piece
  const spares: Uint8Array<ArrayBuffer>[] = [];
  let failure: unknown = null;
  let wake: (() => void) | null = null;
  let coded: ((code: Uint8Array<ArrayBuffer>) => void) | null = null;
  const listen = (event: Event) => {
    const answer = (event as MessageEvent<CoderAnswer>).data;
    if (answer.op === 'coded') {
      waiting -= 1;
      spares.push(answer.bytes);
    } else coded?.(answer.code);
    wake?.();
  };
  const fail = (event: Event) => {
    failure = (event as ErrorEvent).error ?? new Error('The backup could not be coded.');
    wake?.();
  };
  worker.addEventListener('message', listen);
  worker.addEventListener('error', fail);
  const keyCopy = key.slice();
  worker.postMessage({ op: 'key', key: keyCopy } satisfies CoderRequest, [keyCopy.buffer]);

  const until = async (ready: () => boolean) => {
    while (!ready()) {
      if (failure) throw failure;
      await new Promise<void>((resolve) => (wake = resolve));
      wake = null;
    }
    if (failure) throw failure;
  };

  return {
    async update(piece) {
      await until(() => waiting < MOST_WAITING);
      const spare = spares.pop();
      const copy = spare?.length === piece.length ? spare : piece.slice();
      if (copy === spare) copy.set(piece);
      waiting += 1;
      worker.postMessage({ op: 'piece', bytes: copy } satisfies CoderRequest, [copy.buffer]);
    },
    async digest() {
      let code: Uint8Array<ArrayBuffer> | null = null;
      coded = (made) => (code = made);
      worker.postMessage({ op: 'digest' } satisfies CoderRequest);
      await until(() => code !== null);
      return code!;
    },
    close() {
      worker.removeEventListener('message', listen);
      worker.removeEventListener('error', fail);
      worker.terminate();
    },
  };
}

/** The worker's side: one HMAC, fed in order. */
export function coderAnswers(
  post: (answer: CoderAnswer, transfer?: Transferable[]) => void,
): (request: CoderRequest) => void {
  let hmac: HmacSha256 | null = null;
  return (request) => {
    if (request.op === 'key') {
      hmac = new HmacSha256(request.key);
      request.key.fill(0);
    } else if (request.op === 'piece') {
      hmac!.update(request.bytes);
      // the piece goes back to be filled again
      post({ op: 'coded', bytes: request.bytes }, [request.bytes.buffer]);
    } else {
      post({ op: 'digest', code: hmac!.digest() });
      hmac = null;
    }
  };
}

import { randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  codeInPlace,
  codeInWorker,
  coderAnswers,
  type CoderAnswer,
  type CoderRequest,
  type CoderWorker,
} from './pieceCoder';
import { toHex } from './byteCodecs';

/**
 * A worker in this thread: the worker's own answers, given when the test lets them go (all at
 * once unless `held`), as messages cross between threads.
 */
function standInWorker({ held = false } = {}) {
  const listeners = new Map<string, Set<(event: Event) => void>>();
  const queue: CoderRequest[] = [];
  const emit = (type: string, event: Event) => listeners.get(type)?.forEach((fn) => fn(event));
  const answer = coderAnswers((reply: CoderAnswer) =>
    setTimeout(() => emit('message', new MessageEvent('message', { data: reply }))),
  );
  let terminated = false;
  const release = () => {
    for (const request of queue.splice(0)) answer(request);
  };
  const worker: CoderWorker = {
    postMessage: (request: CoderRequest) => {
      // what crosses is a copy: a transferred buffer is gone from the sender
      queue.push(structuredClone(request));
      if (!held) setTimeout(release);
    },
    addEventListener: (type: string, fn: (event: Event) => void) => {
      listeners.set(type, (listeners.get(type) ?? new Set()).add(fn));
    },
    removeEventListener: (type: string, fn: (event: Event) => void) => {
      listeners.get(type)?.delete(fn);
    },
    terminate: () => void (terminated = true),
  } as CoderWorker;
  return {
    worker,
    release,
    fail: () => emit('error', new ErrorEvent('error', { error: new Error('worker died') })),
    terminated: () => terminated,
  };
}

// pieces of one size come again and again, as a backup's do: the worker's spares are refilled
const pieces = () =>
  [0, 1, 64, 1000, 4096, 4096, 4096, 4096, 70_000].map((n) => new Uint8Array(randomBytes(n)));

describe('coding the pieces of a backup', () => {
  it('gives the same code on a worker as in place, whatever the caller does with its pieces after', async () => {
    const key = new Uint8Array(randomBytes(32));
    const inPlace = codeInPlace(key);
    const stand = standInWorker();
    const onWorker = codeInWorker(key, stand.worker);
    for (const piece of pieces()) {
      await inPlace.update(piece);
      await onWorker.update(piece);
      piece.fill(0);
    }
    expect(toHex(await onWorker.digest())).toBe(toHex(await inPlace.digest()));
    onWorker.close();
    expect(stand.terminated()).toBe(true);
  });

  it('holds the maker back while two pieces wait on the worker, and fails once the worker fails', async () => {
    const stand = standInWorker({ held: true });
    const coder = codeInWorker(new Uint8Array(32), stand.worker);
    await coder.update(new Uint8Array(8));
    await coder.update(new Uint8Array(8));
    let third = false;
    const taking = coder.update(new Uint8Array(8)).then(() => (third = true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(third).toBe(false);
    stand.release();
    await taking;
    expect(third).toBe(true);

    const failing = standInWorker({ held: true });
    const broken = codeInWorker(new Uint8Array(32), failing.worker);
    await broken.update(new Uint8Array(8));
    await broken.update(new Uint8Array(8));
    const waiting = broken.update(new Uint8Array(8));
    failing.fail();
    await expect(waiting).rejects.toThrow('worker died');
    await expect(broken.digest()).rejects.toThrow('worker died');
  });
});

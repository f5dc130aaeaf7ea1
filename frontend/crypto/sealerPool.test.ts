import { describe, expect, it } from 'vitest';
import { openPayload, sealPayload, type SealedPayload } from './sealedPayload';
import { answer, type SealerAnswer, type SealerRequest } from './sealerAnswers';
import { dropReadySealers } from './readySealers';
import {
  createSealerPool,
  PoolClosedError,
  poolSizeFor,
  startSealersAhead,
  takeSealerPool,
} from './sealerPool';

const PASSCODE = 'pool passcode ✓';

/**
 * A stand-in for the sealing worker: it answers as the worker does, when the test lets it, and
 * can break as a worker whose script fails to load.
 */
class FakeWorker extends EventTarget {
  static made: FakeWorker[] = [];
  readonly received: SealerRequest[] = [];
  readonly answers: SealerAnswer[] = [];
  terminated = false;

  constructor() {
    super();
    FakeWorker.made.push(this);
  }

  postMessage(request: SealerRequest) {
    this.received.push(request);
  }

  /** Answers the oldest request not answered yet. */
  async answerNext() {
    const request = this.received.find((r) => !this.answered.has(r.id))!;
    this.answered.add(request.id);
    const data = await answer(request);
    this.answers.push(data);
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  private readonly answered = new Set<number>();

  fail() {
    this.dispatchEvent(new ErrorEvent('error', { message: 'script failed to load' }));
  }

  terminate() {
    this.terminated = true;
  }
}

function fakePool(size: number) {
  FakeWorker.made = [];
  const pool = createSealerPool(size, () => new FakeWorker() as unknown as Worker);
  return { pool, workers: FakeWorker.made };
}

const settled = <T>(promise: Promise<T>) => {
  const state = { done: false, value: undefined as T | undefined };
  void promise.then((value) => Object.assign(state, { done: true, value }));
  return state;
};

describe('the sealer pool', { timeout: 30_000 }, () => {
  it('hands one request at a time to each worker, and each answer to the request it belongs to', async () => {
    const { pool, workers } = fakePool(2);
    expect(pool.size).toBe(2);
    const first = settled(pool.seal('first', PASSCODE));
    const second = settled(pool.seal('second', PASSCODE));
    const third = settled(pool.seal('third', PASSCODE));
    expect(workers.map((w) => w.received.length)).toEqual([1, 1]);

    // the second worker answers before the first
    await workers[1].answerNext();
    await expect.poll(() => second.done).toBe(true);
    expect(first.done).toBe(false);
    // the third request went to the worker that became free
    expect(workers.map((w) => w.received.length)).toEqual([1, 2]);
    await workers[0].answerNext();
    await workers[1].answerNext();
    await expect.poll(() => first.done && third.done).toBe(true);

    const opened = await Promise.all(
      [first, second, third].map((s) => openPayload(s.value as SealedPayload, PASSCODE)),
    );
    expect(opened).toEqual(['first', 'second', 'third']);
  });

  it('passes a failure of the worker on to its request', async () => {
    const { pool, workers } = fakePool(1);
    const opening = pool.open({ ciphertext: 'AAAA', salt: '00', iv: '00' }, PASSCODE);
    await workers[0].answerNext();
    await expect(opening).rejects.toThrow(/Decryption integrity failure|Missing/);
  });

  it('checks a payload where it is opened, and sends no plaintext back', async () => {
    const { pool, workers } = fakePool(1);
    const sealed = await sealPayload('kept where it was opened', PASSCODE);
    const good = pool.check(sealed, PASSCODE);
    const wrong = pool.check(sealed, 'another passcode');
    await workers[0].answerNext();
    await expect(good).resolves.toBeUndefined();
    await workers[0].answerNext();
    await expect(wrong).rejects.toThrow(/Decryption integrity failure/);
    expect(JSON.stringify(workers[0].answers)).not.toContain('kept where');
    // a ciphertext that is no Base64 fails its own check; the worker goes on with the next
    const undecodable = pool.check({ ...sealed, ciphertext: '*not base64*' }, PASSCODE);
    const after = pool.check(sealed, PASSCODE);
    await expect(undecodable).rejects.toThrow();
    await workers[0].answerNext();
    await expect(after).resolves.toBeUndefined();
    // the page's own checker, where no worker runs, answers alike
    const onPage = createSealerPool(1, () => null);
    await expect(onPage.check(sealed, PASSCODE)).resolves.toBeUndefined();
    await expect(onPage.check(sealed, 'another passcode')).rejects.toThrow();
  });

  it('a worker that breaks hands its request to the page, which serves the rest too', async () => {
    const { pool, workers } = fakePool(1);
    const sealing = pool.seal('kept', PASSCODE);
    const later = pool.seal('later', PASSCODE);
    workers[0].fail();
    expect(workers[0].terminated).toBe(true);
    expect(await openPayload(await sealing, PASSCODE)).toBe('kept');
    expect(await openPayload(await later, PASSCODE)).toBe('later');
  });

  it('seals bytes as sealPayload does, and leaves the caller its bytes', async () => {
    const bytes = Uint8Array.from([0, 1, 2, 250, 255]);
    const { pool, workers } = fakePool(1);
    const sealing = pool.seal(bytes, PASSCODE);
    await workers[0].answerNext();
    const onPage = createSealerPool(1, () => null);
    for (const sealed of [await sealing, await onPage.seal(bytes, PASSCODE)]) {
      expect(Array.from(await openPayload(sealed, PASSCODE, 'buffer'))).toEqual([
        0, 1, 2, 250, 255,
      ]);
    }
    expect(Array.from(bytes)).toEqual([0, 1, 2, 250, 255]);
  });

  it('without workers the page seals, each request with its own salt', async () => {
    const pool = createSealerPool(3, () => null);
    const sealed = await Promise.all(['a', 'b', 'c'].map((text) => pool.seal(text, PASSCODE)));
    expect(new Set(sealed.map((payload) => payload.salt)).size).toBe(3);
    expect(await pool.open(sealed[1], PASSCODE)).toBe('b');
  });

  it('close ends the workers and fails what was not answered', async () => {
    const { pool, workers } = fakePool(1);
    const running = pool.seal('running', PASSCODE);
    const queued = pool.seal('queued', PASSCODE);
    pool.close();
    expect(workers[0].terminated).toBe(true);
    await expect(running).rejects.toBeInstanceOf(PoolClosedError);
    await expect(queued).rejects.toBeInstanceOf(PoolClosedError);
    await expect(pool.seal('after', PASSCODE)).rejects.toBeInstanceOf(PoolClosedError);
  });

  it.each([
    [undefined, 1],
    [1, 1],
    [2, 2],
    [16, 4],
  ])('takes %s cores as %i workers', (cores, size) => {
    expect(poolSizeFor(cores)).toBe(size);
  });
});

describe('a pool started ahead of its work', { timeout: 30_000 }, () => {
  const start = () => createSealerPool(2, () => new FakeWorker() as unknown as Worker);

  it('is the pool the work takes, once; another start meanwhile keeps it', async () => {
    FakeWorker.made = [];
    startSealersAhead(start);
    startSealersAhead(start);
    expect(FakeWorker.made).toHaveLength(2);
    const taken = takeSealerPool(start);
    expect(FakeWorker.made).toHaveLength(2);
    const sealing = taken.seal('ahead', PASSCODE);
    await FakeWorker.made[0].answerNext();
    expect(await openPayload(await sealing, PASSCODE)).toBe('ahead');
    // nothing waits any more: the next work starts its own
    const next = takeSealerPool(start);
    expect(next).not.toBe(taken);
    expect(FakeWorker.made).toHaveLength(4);
    taken.close();
    next.close();
  });

  it('ends its workers when dropped, and the work then starts its own', () => {
    FakeWorker.made = [];
    startSealersAhead(start);
    dropReadySealers();
    expect(FakeWorker.made.map((worker) => worker.terminated)).toEqual([true, true]);
    const taken = takeSealerPool(start);
    expect(FakeWorker.made).toHaveLength(4);
    expect(FakeWorker.made.slice(2).some((worker) => worker.terminated)).toBe(false);
    taken.close();
  });
});

// Sealing and opening on several cores. Every seal costs a full key derivation, and an engine
// runs the derivations asked on the page's thread one after another; workers derive side by
// side. Each request is sealed or opened exactly as sealPayload and openPayload do it (its own
// salt and derivation), only elsewhere. Where no worker can run, the page's own sealer does the
// work, one request after another.

import {
  createPayloadSealer,
  fromBase64,
  type PayloadParts,
  type SealedPayload,
} from './sealedPayload';
import { keepReadySealers, readySealers, takeReadySealers } from './readySealers';
import type { SealerPool } from './sealerPoolType';
import type { SealerAnswer, SealerRequest } from './sealWorker';

export type { SealerPool };

export class PoolClosedError extends Error {
  constructor() {
    super('The sealing was stopped.');
    this.name = 'PoolClosedError';
  }
}

/** The page's module worker; null where the platform has no workers. */
export function startSealWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./sealWorker.ts', import.meta.url), {
    type: 'module',
    name: 'sealer',
  });
}

/** Two workers on a machine of two cores, at most four on a larger one. */
export function poolSizeFor(cores: number | undefined): number {
  return Math.min(4, Math.max(1, cores || 1));
}

type Work =
  | { op: 'seal'; data: string | Uint8Array<ArrayBuffer>; passcode: string }
  | { op: 'open'; payload: PayloadParts; passcode: string }
  | { op: 'check'; payload: PayloadParts; passcode: string };

type Outcome = SealedPayload | string | undefined;

interface Task {
  work: Work;
  resolve: (value: Outcome) => void;
  reject: (reason: unknown) => void;
}

interface Lane {
  worker: Worker;
  busy: Task | null;
  busyId: number;
}

/**
 * The page's own sealer for a pool: as a worker, it keeps no key past its request (a key cached
 * on the page would outlive the work, and the vault, until the next lock).
 */
function pageSealer(): (work: Work) => Promise<Outcome> {
  const sealer = createPayloadSealer(globalThis.crypto);
  return async (work) => {
    try {
      if (work.op === 'seal') return await sealer.sealPayload(work.data, work.passcode);
      if (work.op === 'open')
        return await sealer.openPayload(work.payload, work.passcode, 'string');
      const opened = await sealer.openPayload(work.payload, work.passcode, 'buffer');
      opened.fill(0);
      return undefined;
    } finally {
      sealer.clearKeyCache();
    }
  };
}

export function createSealerPool(
  size = poolSizeFor(globalThis.navigator?.hardwareConcurrency),
  startWorker: () => Worker | null = startSealWorker,
): SealerPool {
  const queue: Task[] = [];
  const lanes: Lane[] = [];
  let closed = false;
  let nextId = 0;
  // the page's sealer, for a platform without workers or after every worker failed to start
  let pageTask: Task | null = null;
  const onPage = pageSealer();

  const settle = (lane: Lane, answer: SealerAnswer) => {
    const task = lane.busy;
    if (!task || answer.id !== lane.busyId) return;
    lane.busy = null;
    if ('error' in answer) task.reject(new Error(answer.error));
    else if ('sealed' in answer) task.resolve(answer.sealed);
    else task.resolve('opened' in answer ? answer.opened : undefined);
    pump();
  };

  const retire = (lane: Lane) => {
    // a worker that could not start or broke hands its request to whoever is left
    lanes.splice(lanes.indexOf(lane), 1);
    lane.worker.terminate();
    if (lane.busy) queue.unshift(lane.busy);
    lane.busy = null;
    pump();
  };

  for (let i = 0; i < size; i++) {
    let worker: Worker | null = null;
    try {
      worker = startWorker();
    } catch (failure) {
      console.warn('A sealing worker could not start; the page seals instead.', failure);
    }
    if (!worker) break;
    const lane: Lane = { worker, busy: null, busyId: -1 };
    worker.addEventListener('message', (event: MessageEvent<SealerAnswer>) =>
      settle(lane, event.data),
    );
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      console.warn('A sealing worker failed; the page seals instead.', event.message);
      retire(lane);
    });
    lanes.push(lane);
  }

  function post(lane: Lane, work: Work): void {
    if (work.op !== 'check') {
      lane.worker.postMessage({ id: lane.busyId, ...work } satisfies SealerRequest);
      return;
    }
    // decoded here and handed over, so the worker holds no copy of the text; decoded again from
    // the text if this worker breaks and another takes the request
    const { ciphertext, salt, iv } = work.payload;
    const sealed = fromBase64(ciphertext);
    const request: SealerRequest = {
      id: lane.busyId,
      op: 'check',
      sealed,
      salt,
      iv,
      passcode: work.passcode,
    };
    lane.worker.postMessage(request, [sealed.buffer]);
  }

  function pump(): void {
    if (closed) return;
    for (const lane of lanes) {
      while (!lane.busy) {
        const task = queue.shift();
        if (!task) return;
        lane.busy = task;
        lane.busyId = nextId++;
        try {
          post(lane, task.work);
        } catch (failure) {
          // a payload that does not even decode fails its own request, and the lane takes the next
          lane.busy = null;
          task.reject(failure);
        }
      }
    }
    if (lanes.length > 0 || pageTask) return;
    const task = queue.shift();
    if (!task) return;
    pageTask = task;
    onPage(task.work)
      .then(task.resolve, task.reject)
      .finally(() => {
        pageTask = null;
        pump();
      });
  }

  function submit<T extends Outcome>(work: Work): Promise<T> {
    if (closed) return Promise.reject(new PoolClosedError());
    return new Promise<T>((resolve, reject) => {
      queue.push({ work, resolve: resolve as Task['resolve'], reject });
      pump();
    });
  }

  return {
    size: Math.max(1, lanes.length),
    seal: (data, passcode) => submit<SealedPayload>({ op: 'seal', data, passcode }),
    open: (payload, passcode) => submit<string>({ op: 'open', payload, passcode }),
    check: (payload, passcode) => submit<undefined>({ op: 'check', payload, passcode }),
    close() {
      if (closed) return;
      closed = true;
      const dropped = [
        ...queue.splice(0),
        ...lanes.flatMap((lane) => lane.busy ?? []),
        ...(pageTask ? [pageTask] : []),
      ];
      for (const lane of lanes.splice(0)) lane.worker.terminate();
      for (const task of dropped) task.reject(new PoolClosedError());
    },
  };
}

// ---- workers started ahead ----------------------------------------------------------------

/**
 * Starts a pool's workers before the bulk work that will take them (a file chooser opening,
 * files dragged over the page), so that work does not wait for them to start. The workers hold
 * no key and no passcode until they are given work. A pool already waiting is kept.
 */
export function startSealersAhead(start: () => SealerPool = createSealerPool): void {
  if (!readySealers()) keepReadySealers(start());
}

/** The pool started ahead, or a new one when none waits; whoever takes it closes it. */
export function takeSealerPool(start: () => SealerPool = createSealerPool): SealerPool {
  return takeReadySealers() ?? start();
}

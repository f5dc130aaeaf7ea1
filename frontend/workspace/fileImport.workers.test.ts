// A batch of files sealed side by side on the sealing workers, stood in for by a pool whose seals
// finish when the test says, in any order.
import { ITEMS_STORE } from '../storage/records';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPayload, sealPayload, type SealedPayload } from '../crypto/sealedPayload';
import { PoolClosedError, type SealerPool } from '../crypto/sealerPool';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import { logged } from '../testing/activityLog';
import { freshProfile, reloadPage } from '../testing/storeKit';
import { listItems, MOST_ITEMS_PER_WRITE, readItem } from '../storage/vaultDatabase';
import { answer, type SealerRequest } from '../crypto/sealerAnswers';
import { dragOverDropZone, importFiles, notStoredMessage, startImportWorkers } from './fileImport';

const VAULT = 'Imports';
const PASSCODE = 'correct horse';

beforeEach(async () => {
  freshProfile();
  await reloadPage();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function openStore(): ShellStore {
  return createShellStore({
    ...createShellStore().get(),
    currentView: 'workspace',
    openVault: { vaultName: VAULT, vaultKey: PASSCODE },
  });
}

/** Two workers whose seals are held until `finish(name)`; each seal knows its file by its text. */
function heldPool() {
  const held = new Map<string, { finish: () => void; fail: (reason: unknown) => void }>();
  let inFlight = 0;
  const state = { closed: false, mostInFlight: 0 };
  const pool: SealerPool = {
    size: 2,
    async seal(data, passcode) {
      const name = typeof data === 'string' ? data : new TextDecoder().decode(data);
      inFlight += 1;
      state.mostInFlight = Math.max(state.mostInFlight, inFlight);
      try {
        await new Promise<void>((finish, fail) => held.set(name, { finish, fail }));
        const payload = await sealPayload(data, passcode);
        sealed.add(name);
        return payload;
      } finally {
        inFlight -= 1;
        held.delete(name);
      }
    },
    open: (payload, passcode) => openPayload(payload, passcode),
    check: async (payload, passcode) => {
      await openPayload(payload, passcode);
    },
    close() {
      state.closed = true;
      for (const seal of held.values()) seal.fail(new PoolClosedError());
    },
  };
  const sealed = new Set<string>();
  /** lets the seal of `name` go, and returns once its sealed payload has reached the caller */
  const finish = async (name: string) => {
    await vi.waitFor(() => expect(held.has(name)).toBe(true));
    held.get(name)!.finish();
    await vi.waitFor(() => expect(sealed.has(name)).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { pool, state, finish, waiting: () => [...held.keys()].sort() };
}

/**
 * The names each write of items put, one list per transaction, in the order of the writes; while
 * `failing` is set, a write's requests succeed and its commit then fails, as when the disk fills.
 */
function recordWrites() {
  const writes = new Map<IDBTransaction, string[]>();
  const control = { failing: false, writes: () => [...writes.values()] };
  const put = IDBObjectStore.prototype.put;
  vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (
    this: IDBObjectStore,
    ...args: Parameters<IDBObjectStore['put']>
  ) {
    const transaction = this.transaction;
    // the items' listed records, not their contents, which a store of their own keeps
    if (this.name === ITEMS_STORE) {
      writes.set(transaction, [
        ...(writes.get(transaction) ?? []),
        (args[0] as { name: string }).name,
      ]);
    }
    const request = put.apply(this, args);
    if (control.failing) {
      request.addEventListener('success', () => {
        if (transaction.error === null) transaction.abort();
      });
    }
    return request;
  });
  return control;
}

const files = (...names: string[]) => names.map((name) => new File([name], name));
const storedNames = async () => (await listItems(VAULT)).map((item) => item.name).sort();
const storedLines = (store: ShellStore) =>
  logged(store)
    .filter((line) => line.startsWith('Encrypted & stored'))
    .map((line) => /\[(.*?)\]/.exec(line)![1])
    .reverse();

describe('a batch sealed on the workers', { timeout: 30_000 }, () => {
  it('lists and logs the files in their order, whichever seal finishes first', async () => {
    const store = openStore();
    const { pool, state, finish, waiting } = heldPool();
    const { writes } = recordWrites();
    const batch = importFiles(store, files('a', 'b', 'c', 'd', 'e'), undefined, () => pool);
    // four seals in flight at once (twice the workers); the first file's finishes last
    await vi.waitFor(() => expect(waiting()).toEqual(['a', 'b', 'c', 'd']));
    for (const name of ['d', 'c', 'b']) await finish(name);
    expect(store.get().itemList).toEqual([]);
    // the finished seals made room: 'e' seals while 'a', which is stored first, still runs
    expect(waiting()).toEqual(['a', 'e']);
    await finish('a');
    // the four that had finished when 'a' did go in one write once they have waited for 'e' long
    // enough; 'e' then goes alone
    await vi.waitFor(() => expect(writes()).toEqual([['a', 'b', 'c', 'd']]));
    expect(waiting()).toEqual(['e']);
    await finish('e');
    await batch;

    expect(state.mostInFlight).toBe(4);
    expect(writes()).toEqual([['a', 'b', 'c', 'd'], ['e']]);
    // stored together, and still each later than the one before, so "newest" shows 'e' first
    const times = store.get().itemList.map((item) => Date.parse(item.createdAt));
    expect(times.every((time, i) => i === 0 || time > times[i - 1])).toBe(true);
    expect(store.get().itemList.map((item) => item.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(storedLines(store)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(await storedNames()).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(state.closed).toBe(true);
    const opened = await Promise.all(
      store
        .get()
        .itemList.map(async (item) =>
          openPayload((await readItem(VAULT, item.id)).encryptedPayload as SealedPayload, PASSCODE),
        ),
    );
    expect(opened).toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('stores nothing after a lock, and ends the workers with the seals they held', async () => {
    const store = openStore();
    const { pool, state, finish, waiting } = heldPool();
    const batch = importFiles(store, files('a', 'b', 'c', 'd', 'e'), undefined, () => pool);
    await finish('a');
    await vi.waitFor(async () => expect(await storedNames()).toEqual(['a']));
    // 'b' to 'e' sealing when the vault is locked; 'c' even finished, but waits for 'b'
    await finish('c');
    await vi.waitFor(() => expect(waiting()).toEqual(['b', 'd', 'e']));
    lockVault(store);
    expect(state.closed).toBe(true);
    await batch;

    expect(await storedNames()).toEqual(['a']);
    expect(storedLines(store)).toEqual(['a']);
    // the seals the lock cut short are no failure to tell
    expect(store.get().dialogRequest).toEqual(createShellStore().get().dialogRequest);
    expect(store.get().importProgress).toEqual([]);
  });

  it('stores none of the files of a write that fails, says so, and goes on with the next', async () => {
    const store = openStore();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { pool, finish } = heldPool();
    const disk = recordWrites();
    const batch = importFiles(store, files('a', 'b', 'c', 'd', 'e'), undefined, () => pool);
    for (const name of ['d', 'c', 'b']) await finish(name);
    // the write of 'a' to 'd' has its requests taken, and its commit fails
    disk.failing = true;
    await finish('a');
    await vi.waitFor(() => expect(store.get().dialogRequest.isOpen).toBe(true));
    disk.failing = false;
    await finish('e');
    await batch;

    expect(disk.writes()).toEqual([['a', 'b', 'c', 'd'], ['e']]);
    expect(await storedNames()).toEqual(['e']);
    expect(store.get().itemList.map((item) => item.name)).toEqual(['e']);
    expect(storedLines(store)).toEqual(['e']);
    expect(store.get().dialogRequest).toMatchObject({ title: 'Storage Error' });
    expect(store.get().dialogRequest.message).toMatch(
      /^None of 4 files was stored in the vault: "a", "b", "c" and "d"\. /,
    );
  });

  it('stores seals that finish together in writes of at most the limit, in order', async () => {
    const store = openStore();
    const names = Array.from({ length: MOST_ITEMS_PER_WRITE + 3 }, (_, i) => `f${i}`);
    // seals that finish at once, as many side by side as the pool takes
    const pool: SealerPool = {
      size: names.length,
      seal: (data, passcode) => sealPayload(data, passcode),
      open: (payload, passcode) => openPayload(payload, passcode),
      check: async (payload, passcode) => {
        await openPayload(payload, passcode);
      },
      close: () => undefined,
    };
    const { writes } = recordWrites();
    await importFiles(store, files(...names), undefined, () => pool);

    // seals that finish close together share their writes, up to the limit
    expect(writes().flat()).toEqual(names);
    expect(writes().map((write) => write.length)).toEqual([MOST_ITEMS_PER_WRITE, 3]);
    expect(store.get().itemList.map((item) => item.name)).toEqual(names);
    expect(await storedNames()).toEqual([...names].sort());
  });
});

/** A module worker that answers every request as the sealing worker does. */
class AnsweringWorker extends EventTarget {
  static made: AnsweringWorker[] = [];
  terminated = false;

  constructor() {
    super();
    AnsweringWorker.made.push(this);
  }

  postMessage(request: SealerRequest) {
    void answer(request).then((data) => {
      if (!this.terminated) this.dispatchEvent(new MessageEvent('message', { data }));
    });
  }

  terminate() {
    this.terminated = true;
  }
}

describe('the workers started while the files are chosen', { timeout: 30_000 }, () => {
  it('are the ones the batch seals on, and a lock ends those no batch took', async () => {
    vi.stubGlobal('Worker', AnsweringWorker);
    AnsweringWorker.made = [];
    const store = openStore();
    dragOverDropZone(store, { preventDefault: () => undefined });
    const ahead = [...AnsweringWorker.made];
    expect(ahead.length).toBeGreaterThan(0);
    await importFiles(store, files('a', 'b', 'c'));

    expect(AnsweringWorker.made).toEqual(ahead);
    expect(ahead.every((worker) => worker.terminated)).toBe(true);
    expect(store.get().itemList.map((item) => item.name)).toEqual(['a', 'b', 'c']);
    expect(await storedNames()).toEqual(['a', 'b', 'c']);

    // started again for a choice that never comes: the lock ends them
    startImportWorkers();
    const unused = AnsweringWorker.made.slice(ahead.length);
    expect(unused.length).toBeGreaterThan(0);
    lockVault(store);
    expect(unused.every((worker) => worker.terminated)).toBe(true);
  });
});

describe('the alert of files a write failed to store', () => {
  it.each([
    [['one.txt'], '"one.txt" was not stored in the vault. Disk full.'],
    [['a', 'b'], 'None of 2 files was stored in the vault: "a" and "b". Disk full.'],
    [
      ['a', 'b', 'c', 'd', 'e', 'f', 'g'],
      'None of 7 files was stored in the vault: "a", "b", "c", "d", "e" and 2 more. Disk full.',
    ],
  ])('names %j', (names, message) => {
    expect(notStoredMessage(names, new Error('Disk full.'))).toBe(message);
  });
});

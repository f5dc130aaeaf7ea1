// A batch of files sealed side by side on the sealing workers, stood in for by a pool whose seals
// finish when the test says, in any order.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPayload, sealPayload, type SealedPayload } from '../crypto/sealedPayload';
import { PoolClosedError, type SealerPool } from '../crypto/sealerPool';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import { logged } from '../testing/activityLog';
import { freshProfile, reloadPage } from '../testing/storeKit';
import { listItems } from '../storage/vaultDatabase';
import { importFiles } from './fileImport';

const VAULT = 'Imports';
const PASSCODE = 'correct horse';

beforeEach(async () => {
  freshProfile();
  await reloadPage();
});
afterEach(() => {
  vi.restoreAllMocks();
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
        return await sealPayload(data, passcode);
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
  const finish = async (name: string) => {
    await vi.waitFor(() => expect(held.has(name)).toBe(true));
    held.get(name)!.finish();
  };
  return { pool, state, finish, waiting: () => [...held.keys()].sort() };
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
    const batch = importFiles(store, files('a', 'b', 'c', 'd', 'e'), undefined, () => pool);
    // four seals in flight at once (twice the workers); the first file's finishes last
    await vi.waitFor(() => expect(waiting()).toEqual(['a', 'b', 'c', 'd']));
    for (const name of ['d', 'c', 'b']) await finish(name);
    expect(store.get().itemList).toEqual([]);
    await finish('a');
    await finish('e');
    await batch;

    expect(state.mostInFlight).toBe(4);
    expect(store.get().itemList.map((item) => item.name)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(storedLines(store)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(await storedNames()).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(state.closed).toBe(true);
    const opened = await Promise.all(
      store
        .get()
        .itemList.map((item) => openPayload(item.encryptedPayload as SealedPayload, PASSCODE)),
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
});

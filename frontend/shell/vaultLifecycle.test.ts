import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearKeyCache, makeCanary, sealPayload, verifyPasscode } from '../crypto/sealedPayload';
import * as database from '../storage/vaultDatabase';
import { listedOf, type VaultItem, type VaultRecord } from '../storage/records';
import { item, vault } from '../testing/fixtures';
import { fillKeyValueStore, freshProfile, refuseDatabaseWrites } from '../testing/storeKit';
import {
  createShellStore,
  INITIAL_ACTIVITY_LINES,
  type ShellState,
  type ShellStore,
} from './shellStore';
import {
  cancelUnlock,
  createVault,
  lockVault,
  pickVaultToUnlock,
  preparePasscode,
  requestDeleteVault,
  unlockVault,
} from './vaultLifecycle';
import { loadVaultItems, loadVaultList } from './vaultListing';
import { logged } from '../testing/activityLog';

// Storage and crypto run for real; a test can make one storage call fail, or watch the cache.
// A gate holds a storage call back until the test opens it, to let another handler run meanwhile.
const injected = vi.hoisted(() => ({
  failures: new Map<string, Error>(),
  gates: new Map<string, Promise<void>>(),
  cacheClears: 0,
  // each passcode derived ahead, as '<text> begun' and '<text> done'
  ahead: [] as string[],
}));

vi.mock('../storage/vaultDatabase', async (importOriginal) => {
  const real = await importOriginal<typeof import('../storage/vaultDatabase')>();
  const failing =
    <A extends unknown[], R>(name: string, operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      await injected.gates.get(name);
      const failure = injected.failures.get(name);
      return failure ? Promise.reject(failure) : operation(...args);
    };
  return {
    ...real,
    listVaults: failing('listVaults', real.listVaults),
    listItems: failing('listItems', real.listItems),
    insertNewVault: failing('insertNewVault', real.insertNewVault),
    deleteVault: failing('deleteVault', real.deleteVault),
  };
});

vi.mock('../crypto/sealedPayload', async (importOriginal) => {
  const real = await importOriginal<typeof import('../crypto/sealedPayload')>();
  return {
    ...real,
    clearKeyCache: () => {
      injected.cacheClears += 1;
      real.clearKeyCache();
    },
    deriveCanaryKeyAhead: async (
      passcode: string,
      canary: Parameters<typeof real.makeCanary>[0] & object,
    ) => {
      injected.ahead.push(`${passcode} begun`);
      await injected.gates.get('deriveCanaryKeyAhead');
      await real.deriveCanaryKeyAhead(passcode, canary as never);
      injected.ahead.push(`${passcode} done`);
    },
  };
});

beforeEach(async () => {
  freshProfile();
  injected.failures.clear();
  injected.gates.clear();
  injected.cacheClears = 0;
  injected.ahead = [];
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Holds the named storage call until the returned function is called. */
function holdBack(operation: string): () => void {
  let release = () => {};
  injected.gates.set(
    operation,
    new Promise<void>((resolve) => {
      release = resolve;
    }),
  );
  return () => {
    injected.gates.delete(operation);
    release();
  };
}

/** Whether the key this passcode derives for the canary is still cached: checking it again derives nothing. */
async function keyStaysCached(passcode: string, record: VaultRecord): Promise<boolean> {
  const derive = vi.spyOn(crypto.subtle, 'deriveKey');
  await verifyPasscode(passcode, record.canary);
  const cached = derive.mock.calls.length === 0;
  derive.mockRestore();
  return cached;
}

function storeWith(patch: Partial<ShellState> = {}): ShellStore {
  const store = createShellStore();
  store.update(patch);
  return store;
}

async function storedVault(name: string, passcode: string): Promise<VaultRecord> {
  const record: VaultRecord = { ...vault(name), canary: await makeCanary(passcode) };
  await database.saveVault(record);
  return record;
}

async function storedItem(vaultName: string, id: string, passcode: string): Promise<VaultItem> {
  const stored = item(id, vaultName, {
    category: 'Text',
    size: 5,
    encryptedPayload: await sealPayload('hello', passcode),
  });
  await database.addItem(vaultName, stored);
  return stored;
}

function fillForm(name: string, passcode: string, confirmation = passcode): Partial<ShellState> {
  return { newVaultName: name, newVaultPasscode: passcode, newVaultConfirmation: confirmation };
}

describe('createVault', () => {
  it.each([
    {
      case: 'everything empty',
      form: fillForm('', ''),
      error: 'Library designation label cannot be empty.',
    },
    {
      case: 'an empty name with a passcode',
      form: fillForm('', 'p'),
      error: 'Library designation label cannot be empty.',
    },
    {
      case: 'a taken name in another case',
      form: fillForm('alpha', ''),
      error: 'A security volume named "alpha" is already initialized.',
    },
    {
      case: 'a name without a passcode',
      form: fillForm('Beta', ''),
      error: 'Access credentials passcode is required.',
    },
    {
      case: 'a confirmation that differs',
      form: fillForm('Beta', 'one', 'one '),
      error: 'Confirm verification keyphrase does not match.',
    },
  ])('refuses $case, first check first, and changes nothing else', async ({ form, error }) => {
    const existing = await storedVault('Alpha', 'a');
    const store = storeWith({ vaultList: [existing], ...form });
    await createVault(store);
    expect(store.get()).toMatchObject({
      createVaultError: error,
      currentView: 'launchpad',
      openVault: null,
      vaultList: [existing],
      ...form,
    });
    expect(logged(store)).toEqual([]);
    expect((await database.listVaults()).map((vault) => vault.name)).toEqual(['Alpha']);
  });

  it('stores and opens the vault with the passcode as typed, then empties the form', async () => {
    const store = storeWith({
      ...fillForm('Gamma', '  spaced  '),
      createVaultError: 'old error',
      itemList: [],
    });
    const event = new Event('submit', { cancelable: true });
    await createVault(store, event);

    expect(event.defaultPrevented).toBe(true);
    const state = store.get();
    expect(state).toMatchObject({
      createVaultError: '',
      currentView: 'workspace',
      openVault: { vaultName: 'Gamma', vaultKey: '  spaced  ' },
      itemList: [],
      ...fillForm('', ''),
    });
    expect(logged(store)).toEqual([
      'Created volume [Gamma]. 100,000 PBKDF2-SHA256 iterations & AES-256-GCM.',
    ]);

    const [stored] = await database.listVaults();
    expect(state.vaultList).toEqual([stored]);
    expect(Object.keys(stored)).toEqual(['name', 'canary', 'biometricEnrollment', 'createdAt']);
    expect(stored).toMatchObject({ name: 'Gamma', biometricEnrollment: false });
    expect(stored.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);

    // the canary proves exactly the typed passcode, spaces included
    lockVault(store);
    for (const [attempt, opens] of [
      ['spaced', false],
      ['  spaced  ', true],
    ] as const) {
      store.update({ unlockTarget: stored });
      await unlockVault(store, attempt);
      expect(store.get().openVault !== null).toBe(opens);
    }
  });

  it('accepts a one-character passcode and appends the vault after the listed ones', async () => {
    const first = await storedVault('Alpha', 'a');
    const store = storeWith({ vaultList: [first], ...fillForm('Zeta', 'z') });
    await createVault(store);
    expect(store.get().vaultList.map((vault) => vault.name)).toEqual(['Alpha', 'Zeta']);
  });

  it.each(['Omega', 'OMEGA', 'omega'])(
    'never replaces a stored vault the list does not show yet (%s)',
    async (typed) => {
      const stored = await storedVault('Omega', 'original');
      const store = storeWith(fillForm(typed, 'intruder'));
      await createVault(store);
      expect(store.get()).toMatchObject({
        createVaultError: `A security volume named "${typed}" is already initialized.`,
        openVault: null,
        currentView: 'launchpad',
        vaultList: [],
      });
      expect(logged(store)).toEqual([]);
      expect(await database.listVaults()).toEqual([stored]);
    },
  );

  it('shows the fixed failure text when the store cannot take the vault', async () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    injected.failures.set('insertNewVault', new Error('mirror write failed'));
    const store = storeWith(fillForm('Delta', 'd'));
    await createVault(store);
    expect(store.get()).toMatchObject({
      createVaultError: 'Failed to initialize local crypto volume block.',
      openVault: null,
      currentView: 'launchpad',
      vaultList: [],
      ...fillForm('Delta', 'd'),
    });
    expect(logged(store)).toEqual([]);
    expect(console).toHaveBeenCalled();
  });

  it('succeeds when the database stored the vault though the key-value store is full', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fillKeyValueStore();
    const store = storeWith(fillForm('Full', 'f'));
    await createVault(store);
    expect(store.get()).toMatchObject({
      createVaultError: '',
      openVault: { vaultName: 'Full', vaultKey: 'f' },
      currentView: 'workspace',
    });
    vi.unstubAllGlobals();
    expect((await database.listVaults()).map((vault) => vault.name)).toEqual(['Full']);
  });

  it('locks a vault opened while the creation ran before opening the new one', async () => {
    const other = await storedVault('Opened', 'o');
    const store = storeWith({ ...fillForm('Made', 'm'), vaultList: [other] });
    const release = holdBack('insertNewVault');
    const creation = createVault(store);
    store.update({ unlockTarget: other });
    await unlockVault(store, 'o');
    expect(store.get().openVault?.vaultName).toBe('Opened');
    release();
    await creation;
    expect(store.get()).toMatchObject({
      openVault: { vaultName: 'Made', vaultKey: 'm' },
      itemList: [],
      currentView: 'workspace',
    });
    expect(injected.cacheClears).toBe(1);
    expect(logged(store).slice(0, 2)).toEqual([
      'Created volume [Made]. 100,000 PBKDF2-SHA256 iterations & AES-256-GCM.',
      'Vault [Opened] locked. All local RAM states shredded and keys flushed.',
    ]);
  });

  it('keeps both vaults when two creations of different names overlap', async () => {
    const store = storeWith(fillForm('First', 'f'));
    const first = createVault(store);
    store.update(fillForm('Second', 's'));
    const second = createVault(store);
    await Promise.all([first, second]);
    expect(
      store
        .get()
        .vaultList.map((vault) => vault.name)
        .sort(),
    ).toEqual(['First', 'Second']);
    expect((await database.listVaults()).map((vault) => vault.name)).toEqual(['First', 'Second']);
  });
});

describe('unlockVault', () => {
  it('does nothing without a picked vault', async () => {
    const store = storeWith({ unlockError: 'kept' });
    await unlockVault(store, 'anything');
    expect(store.get()).toMatchObject({ unlockError: 'kept', openVault: null });
  });

  it('keeps the dialog with a message after a wrong passcode, then opens with the right one', async () => {
    const record = await storedVault('Vault_A', 'right');
    const items = [
      await storedItem('Vault_A', 'tavrin-a1', 'right'),
      await storedItem('Vault_A', 'tavrin-a2', 'right'),
    ];
    await storedItem('Other', 'tavrin-o1', 'other');
    const store = storeWith({ unlockTarget: record });

    await unlockVault(store, 'wrong');
    expect(store.get()).toMatchObject({
      unlockError: 'Incorrect master password. Please try again.',
      unlockTarget: record,
      openVault: null,
      currentView: 'launchpad',
    });
    expect(logged(store)).toEqual([]);

    await unlockVault(store, 'right');
    expect(store.get()).toMatchObject({
      unlockError: '',
      unlockTarget: null,
      openVault: { vaultName: 'Vault_A', vaultKey: 'right' },
      currentView: 'workspace',
    });
    // listed, without their sealed contents
    expect(store.get().itemList).toEqual(expect.arrayContaining(items.map(listedOf)));
    expect(store.get().itemList).toHaveLength(2);
    expect(logged(store)).toEqual(['Vault [Vault_A] unsealed via master passcode modal.']);
  });

  it("reads the picked vault's items once, from the pick, through a wrong passcode to the right one", async () => {
    const record = await storedVault('Vault_A', 'right');
    const items = [await storedItem('Vault_A', 'tavrin-a1', 'right')];
    const store = storeWith();
    const reads = vi.spyOn(database, 'listItems');
    pickVaultToUnlock(store, record);
    expect(store.get().unlockTarget).toBe(record);
    expect(reads).toHaveBeenCalledTimes(1);
    await unlockVault(store, 'wrong');
    await unlockVault(store, 'right');
    expect(reads).toHaveBeenCalledTimes(1);
    expect(store.get().itemList).toEqual(items.map(listedOf));
  });

  it('drops what a pick read when the dialog is cancelled, and reads anew at the next pick', async () => {
    const record = await storedVault('Vault_A', 'right');
    const first = await storedItem('Vault_A', 'tavrin-a1', 'right');
    const store = storeWith();
    pickVaultToUnlock(store, record);
    cancelUnlock(store);
    expect(store.get().unlockTarget).toBeNull();
    const later = await storedItem('Vault_A', 'tavrin-a2', 'right');
    pickVaultToUnlock(store, record);
    await unlockVault(store, 'right');
    expect(store.get().itemList).toEqual([first, later].map(listedOf));
  });

  it('derives the passcode while it is typed, one text at a time and the newest next, and the unlock takes that key', async () => {
    const record = await storedVault('Vault_A', 'right');
    // as after a lock: no key of the vault is cached
    clearKeyCache();
    const store = storeWith();
    pickVaultToUnlock(store, record);
    const release = holdBack('deriveCanaryKeyAhead');
    for (const typed of ['r', 'ri', 'rig', 'right']) preparePasscode(store, typed);
    expect(injected.ahead).toEqual(['r begun']);
    release();
    await vi.waitFor(() => expect(injected.ahead.at(-1)).toBe('right done'));
    expect(injected.ahead).toEqual(['r begun', 'r done', 'right begun', 'right done']);

    const derive = vi.spyOn(crypto.subtle, 'deriveKey');
    await unlockVault(store, 'right');
    expect(derive).not.toHaveBeenCalled();
    expect(store.get().openVault).toEqual({ vaultName: 'Vault_A', vaultKey: 'right' });
  });

  it('derives nothing more ahead once the dialog is cancelled, and no key of it serves the next pick', async () => {
    const record = await storedVault('Vault_A', 'right');
    clearKeyCache();
    const store = storeWith();
    pickVaultToUnlock(store, record);
    const release = holdBack('deriveCanaryKeyAhead');
    preparePasscode(store, 'righ');
    preparePasscode(store, 'right');
    cancelUnlock(store);
    release();
    await vi.waitFor(() => expect(injected.ahead).toEqual(['righ begun', 'righ done']));

    preparePasscode(store, 'right');
    expect(injected.ahead).toHaveLength(2);
    pickVaultToUnlock(store, record);
    const derive = vi.spyOn(crypto.subtle, 'deriveKey');
    await unlockVault(store, 'right');
    expect(derive).toHaveBeenCalledTimes(1);
    expect(store.get().currentView).toBe('workspace');
  });

  it('shows the failure of a record that has no canary', async () => {
    const broken = {
      name: 'Broken',
      biometricEnrollment: false,
      createdAt: '',
    } as unknown as VaultRecord;
    const store = storeWith({ unlockTarget: broken });
    await unlockVault(store, 'x');
    expect(store.get().unlockError).not.toBe('');
    expect(store.get().unlockError).not.toBe('Incorrect master password. Please try again.');
    expect(store.get().openVault).toBeNull();
  });

  it('keeps the vault closed when its items cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const record = await storedVault('Vault_B', 'b');
    await storedItem('Vault_B', 'tavrin-b1', 'b');
    injected.failures.set('listItems', new Error('read aborted'));
    const store = storeWith({ unlockTarget: record });

    await unlockVault(store, 'b');
    expect(store.get()).toMatchObject({
      unlockError: "Could not read the vault's items: read aborted",
      unlockTarget: record,
      openVault: null,
      itemList: [],
      currentView: 'launchpad',
    });
    expect(logged(store)).toEqual([]);
  });

  it('keeps no key of a wrong passcode in the cache', async () => {
    const record = await storedVault('Vault_W', 'right');
    const store = storeWith({ unlockTarget: record });
    await unlockVault(store, 'wrong');
    expect(store.get().unlockError).toBe('Incorrect master password. Please try again.');
    expect(await keyStaysCached('wrong', record)).toBe(false);
  });

  it('drops an unlock whose vault was deleted while it ran', async () => {
    const record = await storedVault('Vault_X', 'x');
    const store = storeWith({ vaultList: [record], unlockTarget: record });
    const release = holdBack('listItems');
    const attempt = unlockVault(store, 'x');
    await vi.waitFor(() => expect(injected.gates.has('listItems')).toBe(true));
    requestDeleteVault(store, record);
    store.get().dialogRequest.onConfirm('x');
    await vi.waitFor(() => expect(store.get().dialogRequest.title).toBe('Vault Deleted'), {
      timeout: 5000,
    });
    release();
    await attempt;
    expect(store.get()).toMatchObject({
      openVault: null,
      currentView: 'launchpad',
      unlockTarget: null,
      vaultList: [],
    });
    expect(await keyStaysCached('x', record)).toBe(false);
  });

  it('drops an unlock that completes while another vault is open', async () => {
    const record = await storedVault('Vault_Y', 'y');
    const store = storeWith({ vaultList: [record], unlockTarget: record });
    const release = holdBack('listItems');
    const attempt = unlockVault(store, 'y');
    store.update(fillForm('Vault_Z', 'z'));
    await createVault(store);
    expect(store.get().openVault).toEqual({ vaultName: 'Vault_Z', vaultKey: 'z' });
    release();
    await attempt;
    expect(store.get()).toMatchObject({
      openVault: { vaultName: 'Vault_Z', vaultKey: 'z' },
      currentView: 'workspace',
    });
    expect(logged(store)).not.toContain('Vault [Vault_Y] unsealed via master passcode modal.');
    expect(await keyStaysCached('y', record)).toBe(false);
  });

  it('still opens the vault when the dialog was cancelled during a right attempt', async () => {
    const record = await storedVault('Vault_C', 'c');
    const store = storeWith({ unlockTarget: record });
    const attempt = unlockVault(store, 'c');
    store.update({ unlockTarget: null, unlockError: '' });
    await attempt;
    expect(store.get()).toMatchObject({
      currentView: 'workspace',
      openVault: { vaultName: 'Vault_C' },
    });
  });
});

describe('lockVault', () => {
  it('closes the open vault, flushes the keys and logs once; a second lock logs nothing', async () => {
    const store = storeWith({
      ...fillForm('half', 'typed'),
      openVault: { vaultName: 'Vault_D', vaultKey: 'd' },
      itemList: [await storedItem('Vault_D', 'tavrin-d1', 'd')],
      currentView: 'workspace',
      searchText: 'bank',
      categoryFilter: 'Credential',
      sortKey: 'alpha-desc',
      workspaceTab: 'sidebar',
    });

    const hostHeard: string[] = [];
    const listen = (event: Event) => hostHeard.push(event.type);
    document.addEventListener('tavrin-host-locked', listen);
    lockVault(store);
    lockVault(store);
    document.removeEventListener('tavrin-host-locked', listen);

    // the host clears the clipboard at every lock, also one with nothing open (it checks)
    expect(hostHeard).toEqual(['tavrin-host-locked', 'tavrin-host-locked']);
    expect(store.get()).toMatchObject({
      openVault: null,
      itemList: [],
      currentView: 'launchpad',
      searchText: 'bank',
      categoryFilter: 'Credential',
      sortKey: 'alpha-desc',
      workspaceTab: 'sidebar',
      ...fillForm('half', 'typed'),
    });
    expect(logged(store)).toEqual([
      'Vault [Vault_D] locked. All local RAM states shredded and keys flushed.',
    ]);
    expect(injected.cacheClears).toBe(2);
  });
});

describe('one stream for every vault', () => {
  it('keeps the lines of vault A after A is locked and B unlocked', async () => {
    const b = await storedVault('Vault_B2', 'b');
    const store = storeWith(fillForm('Vault_A2', 'a'));
    await createVault(store);
    lockVault(store);
    store.update({ unlockTarget: b });
    await unlockVault(store, 'b');
    expect(logged(store)).toEqual([
      'Vault [Vault_B2] unsealed via master passcode modal.',
      'Vault [Vault_A2] locked. All local RAM states shredded and keys flushed.',
      'Created volume [Vault_A2]. 100,000 PBKDF2-SHA256 iterations & AES-256-GCM.',
    ]);
    expect(store.get().activityStream.slice(-3)).toEqual(INITIAL_ACTIVITY_LINES);
  });
});

describe('requestDeleteVault', () => {
  /** Confirms the password prompt and waits for the alert that the check raises. */
  async function confirmPrompt(store: ShellStore, text: string) {
    const request = store.get().dialogRequest;
    expect(request).toMatchObject({ isOpen: true, type: 'password', title: 'Delete Vault Volume' });
    request.onConfirm(text);
    expect(store.get().dialogRequest.isOpen).toBe(false);
    await vi.waitFor(() => expect(store.get().dialogRequest.type).toBe('alert'), { timeout: 5000 });
  }

  async function confirmEmpty(store: ShellStore) {
    store.get().dialogRequest.onConfirm('');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }

  it('asks for the passcode with the vault named in the message', async () => {
    const record = await storedVault('Vault_E', 'e');
    const store = storeWith({ vaultList: [record] });
    requestDeleteVault(store, record);
    expect(store.get().dialogRequest.message).toBe(
      'To confirm deleting vault "Vault_E" and permanently destroying all of its secure data, please enter the master password:',
    );
  });

  it.each([
    { case: 'cancelled', act: (store: ShellStore) => store.get().dialogRequest.onCancel() },
    { case: 'confirmed empty', act: confirmEmpty },
  ])('changes nothing when $case', async ({ act }) => {
    const record = await storedVault('Vault_F', 'f');
    const store = storeWith({ vaultList: [record] });
    requestDeleteVault(store, record);
    await act(store);
    expect(store.get().dialogRequest.isOpen).toBe(false);
    expect(store.get().vaultList).toEqual([record]);
    expect(logged(store)).toEqual([]);
    expect(await database.listVaults()).toEqual([record]);
  });

  it('refuses a wrong passcode with a log line and an alert', async () => {
    const record = await storedVault('Vault_G', 'g');
    const store = storeWith({ vaultList: [record] });
    requestDeleteVault(store, record);
    await confirmPrompt(store, 'G');
    expect(store.get().dialogRequest).toMatchObject({
      type: 'alert',
      title: 'Auth Error',
      message: 'Master password mismatch. Vault deletion aborted.',
    });
    expect(logged(store)).toEqual(['Unauthorized deletion challenge blocked on [Vault_G].']);
    expect(await database.listVaults()).toEqual([record]);
  });

  it('deletes the vault and only its items with the right passcode', async () => {
    const doomed = await storedVault('Vault_H', 'h');
    const kept = await storedVault('Vault_I', 'i');
    await storedItem('Vault_H', 'tavrin-h1', 'h');
    const keptItem = await storedItem('Vault_I', 'tavrin-i1', 'i');
    const store = storeWith({ vaultList: [doomed, kept] });

    requestDeleteVault(store, doomed);
    await confirmPrompt(store, 'h');
    expect(store.get().dialogRequest).toMatchObject({
      type: 'alert',
      title: 'Vault Deleted',
      message: 'Vault "Vault_H" has been permanently deleted.',
    });
    expect(store.get().vaultList).toEqual([kept]);
    expect(logged(store)).toEqual([
      'Volume purged and deleted: [Vault_H]. Data blocks permanently shredded.',
    ]);
    expect(await database.listVaults()).toEqual([kept]);
    expect(await database.listItems('Vault_H')).toEqual([]);
    expect(await database.listItems('Vault_I')).toEqual([listedOf(keptItem)]);
  });

  it('reports a failed deletion and keeps the list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const record = await storedVault('Vault_J', 'j');
    injected.failures.set('deleteVault', new Error('disk gone'));
    const store = storeWith({ vaultList: [record] });
    requestDeleteVault(store, record);
    await confirmPrompt(store, 'j');
    expect(store.get().dialogRequest).toMatchObject({
      type: 'alert',
      title: 'Error',
      message: 'An error occurred while verifying the vault password.',
    });
    expect(store.get().vaultList).toEqual([record]);
    expect(logged(store)).toEqual([]);
  });

  it('reports a deletion the database refused, keeps the vault listed and stored', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const record = await storedVault('Vault_R', 'r');
    const store = storeWith({ vaultList: [record] });
    refuseDatabaseWrites();
    requestDeleteVault(store, record);
    await confirmPrompt(store, 'r');
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Error',
      message: 'An error occurred while verifying the vault password.',
    });
    expect(store.get().vaultList).toEqual([record]);
    expect(logged(store)).toEqual([]);
    vi.restoreAllMocks();
    expect(await database.listVaults()).toEqual([record]);
  });

  it.each([
    { case: 'a wrong passcode', typed: 'wrong', title: 'Auth Error' },
    { case: 'the right passcode, once the vault is gone', typed: 'm', title: 'Vault Deleted' },
  ])('keeps no key in the cache after $case', async ({ typed, title }) => {
    const record = await storedVault('Vault_M', 'm');
    const store = storeWith({ vaultList: [record] });
    requestDeleteVault(store, record);
    await confirmPrompt(store, typed);
    expect(store.get().dialogRequest.title).toBe(title);
    expect(await keyStaysCached(typed, record)).toBe(false);
  });

  it('applies the removal to the list as it is when the deletion lands', async () => {
    const doomed = await storedVault('Vault_K', 'k');
    const createdMeanwhile = await storedVault('Vault_L', 'l');
    const store = storeWith({ vaultList: [doomed] });
    requestDeleteVault(store, doomed);
    const landed = confirmPrompt(store, 'k');
    // the check is still running: another handler changes the list meanwhile
    store.update((state) => ({ vaultList: [...state.vaultList, createdMeanwhile] }));
    await landed;
    expect(store.get().dialogRequest.title).toBe('Vault Deleted');
    expect(store.get().vaultList).toEqual([createdMeanwhile]);
  });
});

describe('listings', () => {
  it('lists the stored vaults in the order the store gives', async () => {
    for (const name of ['beta', 'Alpha', 'alpha', 'Beta']) await storedVault(name, 'p');
    const store = createShellStore();
    await loadVaultList(store);
    expect(store.get().vaultList.map((vault) => vault.name)).toEqual(
      (await database.listVaults()).map((vault) => vault.name),
    );
    expect(store.get().vaultList).toHaveLength(4);
  });

  it.each([
    {
      operation: 'listVaults',
      load: loadVaultList,
      field: 'vaultList',
      line: 'Failed to read vaults index',
    },
    {
      operation: 'listItems',
      load: (store: ShellStore) => loadVaultItems(store, 'Vault_M'),
      field: 'itemList',
      line: 'Failed to read vault items',
    },
  ] as const)(
    'a failed $operation leaves an empty list and tells the console',
    async ({ operation, load, field, line }) => {
      const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
      const record = await storedVault('Vault_M', 'm');
      const item = await storedItem('Vault_M', 'tavrin-m1', 'm');
      const failure = new Error('read failed');
      injected.failures.set(operation, failure);
      const store = storeWith({ vaultList: [record], itemList: [item] });
      await load(store);
      expect(store.get()[field]).toEqual([]);
      expect(console).toHaveBeenCalledWith(line, failure);
    },
  );
});

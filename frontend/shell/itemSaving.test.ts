import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listedOf, type VaultItem } from '../storage/records';
import * as database from '../storage/vaultDatabase';
import { ItemWriteLostError } from '../storage/storeErrors';
import { logged } from '../testing/activityLog';
import { cryptoHold, heldCalls, resetCryptoHold } from '../testing/cryptoHold';
import {
  credentialText,
  decrypt,
  openStore,
  PASSCODE,
  sealedItem,
  VAULT,
} from '../testing/itemKit';
import { freshProfile, reloadPage, storedItems } from '../testing/storeKit';
import { editItem, openItem, startNewCredential, startNewNote } from './itemOpening';
import { saveCredential, saveNote } from './itemSaving';
import type { ShellState, ShellStore } from './shellStore';
import { lockVault } from './vaultLifecycle';

// Crypto and storage run for real. A test can hold crypto results until it releases them (to
// act while a flow waits), make a call fail, or run something while an item is being written.
vi.mock('../crypto/sealedPayload', async (importOriginal) =>
  (await import('../testing/cryptoHold')).holdableCrypto(importOriginal),
);

const storage = vi.hoisted(() => ({
  failures: new Map<string, unknown>(),
  duringWrite: null as null | (() => void),
  writeCalls: [] as string[][],
}));

// the item writes the flows make, each noted by the ids it writes (replaceItems too, which none
// of them may use: it would write back every listed item)
vi.mock('../storage/vaultDatabase', async (importOriginal) => {
  const real = await importOriginal<typeof import('../storage/vaultDatabase')>();
  const watched =
    <A extends unknown[]>(write: (vaultName: string, ...rest: A) => Promise<void>) =>
    async (vaultName: string, ...rest: A) => {
      const [items] = rest as unknown as [VaultItem | VaultItem[] | string];
      storage.writeCalls.push(
        typeof items === 'string' ? [items] : [items].flat().map((entry) => entry.id),
      );
      const failure = storage.failures.get('write');
      if (failure !== undefined) throw failure;
      const meanwhile = storage.duringWrite;
      storage.duringWrite = null;
      meanwhile?.();
      return write(vaultName, ...rest);
    };
  return {
    ...real,
    addItem: watched(real.addItem),
    addItems: watched(real.addItems),
    replaceItems: watched(real.replaceItems),
    renameItem: watched(real.renameItem),
  };
});

beforeEach(async () => {
  freshProfile();
  await reloadPage();
  resetCryptoHold();
  storage.failures.clear();
  storage.duringWrite = null;
  storage.writeCalls = [];
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saving a new note or credential', () => {
  it('appends a new note sized in UTF-16 code units, stores it and closes the editor', async () => {
    const store = openStore();
    startNewNote(store);
    const text = ' café 🔑\n';
    await saveNote(store, { title: 'Diary', text });

    const [listed] = store.get().itemList;
    const saved = await database.readItem(VAULT, listed.id);
    expect(Object.keys(saved)).toEqual([
      'id',
      'vaultName',
      'name',
      'category',
      'mimeType',
      'size',
      'encryptedPayload',
      'createdAt',
    ]);
    expect(saved).toMatchObject({
      vaultName: VAULT,
      name: 'Diary',
      category: 'Text',
      mimeType: 'text/plain',
      size: 9,
    });
    expect(saved.id).toMatch(/^tavrin-[0-9a-z]{1,9}$/);
    expect(saved.createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(await decrypt(saved)).toBe(text);
    // the list holds the item as listed, without its sealed contents
    expect(listed).toEqual(listedOf(saved));
    expect(await database.listItems(VAULT)).toEqual([listed]);
    expect(storage.writeCalls).toEqual([[saved.id]]);
    expect(logged(store)).toEqual(['Encrypted & saved new text note: [Diary] (9 chars).']);
    expect(store.get().itemModal).toBeNull();
  });

  it('stores a new credential as its JSON text', async () => {
    const store = openStore();
    startNewCredential(store);
    const data = credentialText('me@example.org', ' p w ', 'codes');
    await saveCredential(store, { title: 'Bank', data });

    const saved = await database.readItem(VAULT, store.get().itemList[0].id);
    expect(saved).toMatchObject({
      name: 'Bank',
      category: 'Credential',
      mimeType: 'application/json',
      size: data.length,
    });
    expect(await decrypt(saved)).toBe(data);
    expect(logged(store)).toEqual(['Created & sealed new credential node: [Bank].']);
    expect(store.get().itemModal).toBeNull();
  });

  it('appends to the list as it is after sealing, keeping items added meanwhile', async () => {
    const store = openStore();
    const imported = await sealedItem('tavrin-imported', 'File', 'bytes');
    cryptoHold.holding = true;
    startNewNote(store);
    const saving = saveNote(store, { title: 'Late', text: 'body' });
    await heldCalls(1);
    store.update((state) => ({ itemList: [...state.itemList, imported] }));
    cryptoHold.held[0]();
    await saving;

    expect(store.get().itemList.map((entry) => entry.name)).toEqual([
      'tavrin-imported-name',
      'Late',
    ]);
    expect((await database.listItems(VAULT)).map((entry) => entry.name).sort()).toEqual([
      'Late',
      'tavrin-imported-name',
    ]);
  });

  it('ignores a second save while the first is sealing', async () => {
    const store = openStore();
    cryptoHold.holding = true;
    startNewNote(store);
    const first = saveNote(store, { title: 'Once', text: 'body' });
    const second = saveNote(store, { title: 'Once', text: 'body' });
    await heldCalls(1);
    await second;
    cryptoHold.held[0]();
    await first;
    expect(store.get().itemList).toHaveLength(1);
    expect(await database.listItems(VAULT)).toHaveLength(1);

    // once it has landed, saving works again
    cryptoHold.holding = false;
    startNewNote(store);
    await saveNote(store, { title: 'Twice', text: 'body' });
    expect(store.get().itemList).toHaveLength(2);
  });
});

describe('updating a note or credential', () => {
  it('changes name, payload and time only, in place, and keeps the size of the first save', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-04T05:06:07.890Z'));
    const before = await sealedItem('tavrin-a', 'File', 'a');
    const note = await sealedItem('tavrin-note', 'Text', '0123456789', { size: 10 });
    const after = await sealedItem('tavrin-z', 'File', 'z');
    const store = openStore([before, note, after]);
    storage.writeCalls = [];

    await editItem(store, note);
    expect(logged(store)).toEqual([]);
    await saveNote(store, { title: 'Renamed', text: 'x'.repeat(500) });

    expect(store.get().itemList.map((entry) => entry.id)).toEqual([
      'tavrin-a',
      'tavrin-note',
      'tavrin-z',
    ]);
    const updated = await database.readItem(VAULT, note.id);
    expect(store.get().itemList[1]).toEqual(listedOf(updated));
    // the note alone is written
    expect(storage.writeCalls).toEqual([[note.id]]);
    expect(Object.keys(updated)).toEqual(Object.keys(note));
    expect(updated).toEqual({
      ...note,
      name: 'Renamed',
      encryptedPayload: updated.encryptedPayload,
      createdAt: '2026-03-04T05:06:07.890Z',
    });
    expect(updated.encryptedPayload).not.toEqual(note.encryptedPayload);
    expect(await decrypt(updated)).toBe('x'.repeat(500));
    expect((await database.listItems(VAULT)).find((entry) => entry.id === note.id)).toEqual(
      listedOf(updated),
    );
    expect(logged(store)).toEqual(['Updated & re-encrypted text note: [Renamed].']);
    expect(store.get().itemModal).toBeNull();
  });

  it('updates a credential opened with "Edit" and logs the login block line', async () => {
    const credential = await sealedItem('tavrin-c', 'Credential', credentialText('u', 'p', ''));
    const store = openStore([credential]);
    await editItem(store, credential);
    await saveCredential(store, { title: 'Mail', data: credentialText('u2', 'p2', 'n') });
    const [updated] = store.get().itemList;
    expect(updated).toMatchObject({ id: 'tavrin-c', name: 'Mail', size: credential.size });
    expect(logged(store)).toEqual(['Updated & re-sealed login block: [Mail].']);
  });
});

describe('failed and lost saves', () => {
  it.each([
    { case: 'with its message', failure: new Error('no entropy'), message: 'no entropy' },
    {
      case: 'without a message',
      failure: new Error(''),
      message: 'Encryption failed for note block.',
    },
  ])(
    'a seal failure $case alerts and keeps the editor and the list',
    async ({ failure, message }) => {
      const note = await sealedItem('tavrin-n', 'Text', 'text');
      const store = openStore([note]);
      await editItem(store, note);
      cryptoHold.failures.set('sealPayload', failure);
      await saveNote(store, { title: 'T', text: 'changed' });

      expect(store.get()).toMatchObject({
        itemModal: { kind: 'note', item: note },
        itemList: [note],
        dialogRequest: { isOpen: true, type: 'alert', title: 'Encryption Error', message },
      });
      expect(logged(store)).toEqual([]);
    },
  );

  it('names the credential block when a credential cannot be sealed', async () => {
    const store = openStore();
    startNewCredential(store);
    cryptoHold.failures.set('sealPayload', {});
    await saveCredential(store, { title: 'T', data: credentialText('u', 'p', '') });
    expect(store.get().dialogRequest.message).toBe('Encryption failed for credential block.');
    expect(store.get().itemModal).toMatchObject({ kind: 'credential' });
  });

  it.each(['new', 'update'] as const)(
    'a %s save the store holds nowhere goes back out of the list and keeps the editor open',
    async (kind) => {
      const note = await sealedItem('tavrin-n', 'Text', 'text');
      const store = openStore([note]);
      if (kind === 'update') await editItem(store, note);
      else startNewNote(store);
      storage.failures.set('write', new ItemWriteLostError(VAULT, new Error('full')));
      await saveNote(store, { title: 'Kept', text: 'typed text' });

      expect(store.get()).toMatchObject({
        itemModal: { kind: 'note', item: kind === 'update' ? note : null },
        itemList: [note],
        dialogRequest: { isOpen: true, title: 'Storage Error' },
      });
      expect(store.get().dialogRequest.message).toMatch(/was not saved/);
      expect(logged(store)).toEqual([]);
    },
  );
});

describe('renaming a file', () => {
  it('prompts with the current name and stores the trimmed new name alone', async () => {
    const file = await sealedItem('tavrin-f', 'Image', 'x', { name: 'cat.png' });
    const other = await sealedItem('tavrin-o', 'File', 'y');
    const store = openStore([file, other]);
    storage.writeCalls = [];
    await editItem(store, file);
    const prompt = store.get().dialogRequest;
    expect(prompt).toMatchObject({
      isOpen: true,
      type: 'prompt',
      title: 'Rename File Designation',
      message: 'Enter a new name for "cat.png":',
      defaultValue: 'cat.png',
      placeholder: 'New name',
    });

    prompt.onConfirm('  kitten.png\t');
    await vi.waitFor(() => expect(store.get().itemList[0].name).toBe('kitten.png'));
    expect(store.get().itemList).toEqual([{ ...file, name: 'kitten.png' }, other]);
    await vi.waitFor(async () =>
      expect(await database.readItem(VAULT, file.id)).toEqual({ ...file, name: 'kitten.png' }),
    );
    expect(storage.writeCalls).toEqual([[file.id]]);
    expect(logged(store)).toEqual([]);
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it.each([
    {
      case: 'a blank name',
      act: (store: ShellStore) => store.get().dialogRequest.onConfirm(' \n '),
    },
    { case: 'a cancel', act: (store: ShellStore) => store.get().dialogRequest.onCancel() },
  ])('changes nothing on $case', async ({ act }) => {
    const file = await sealedItem('tavrin-f', 'File', 'x');
    const store = openStore([file]);
    storage.writeCalls = [];
    await editItem(store, file);
    act(store);
    await Promise.resolve();
    expect(store.get().itemList).toEqual([file]);
    expect(storage.writeCalls).toEqual([]);
  });

  it('takes the name back and alerts when the store holds the rename nowhere', async () => {
    const file = await sealedItem('tavrin-f', 'File', 'x');
    const store = openStore([file]);
    await editItem(store, file);
    storage.failures.set('write', new ItemWriteLostError(VAULT, undefined));
    store.get().dialogRequest.onConfirm('new name');
    await vi.waitFor(() => expect(store.get().dialogRequest.title).toBe('Storage Error'));
    expect(store.get().itemList).toEqual([file]);
  });
});

describe('after a lock', () => {
  it('drops a save, an open and a rename that complete after the lock', async () => {
    const note = await sealedItem('tavrin-n', 'Text', 'secret');
    const file = await sealedItem('tavrin-f', 'File', 'bytes');
    const store = openStore([note, file]);
    storage.writeCalls = [];
    await editItem(store, file);
    const renamePrompt = store.get().dialogRequest;
    cryptoHold.holding = true;
    startNewNote(store);
    const saving = saveNote(store, { title: 'Late', text: 'body' });
    const opening = openItem(store, note);
    const viewing = openItem(store, file);
    await heldCalls(3);

    lockVault(store);
    // the same vault unlocked again is another session: the old results still do not count
    store.update({
      openVault: { vaultName: VAULT, vaultKey: PASSCODE },
      itemList: [note, file],
      currentView: 'workspace',
    });
    // everything but the dialog, which the confirmed prompt closes
    const withoutDialog = ({ dialogRequest, ...rest }: ShellState) => (void dialogRequest, rest);
    const afterUnlock = withoutDialog(store.get());
    for (const release of cryptoHold.held) release();
    await Promise.all([saving, opening, viewing]);
    renamePrompt.onConfirm('renamed');
    await Promise.resolve();

    expect(withoutDialog(store.get())).toEqual(afterUnlock);
    expect(storage.writeCalls).toEqual([]);
    expect(await storedItems(VAULT)).toEqual([file, note]);
  });
});

describe('writing the item', () => {
  it.each(['locked', 'open'])(
    'keeps an import that lands while the save waits, with the vault %s meanwhile',
    async (state) => {
      const store = openStore();
      const imported = await sealedItem('tavrin-imported', 'File', 'bytes');
      await database.deleteItem(VAULT, imported.id);
      startNewNote(store);
      // the import's own write is ordered before ours and lands while ours waits; its item
      // reaches the list only then, after our list was taken
      storage.duringWrite = () => {
        void database.addItem(VAULT, imported).then(() => {
          store.update((current) => ({ itemList: [...current.itemList, imported] }));
          if (state === 'locked') lockVault(store);
        });
      };
      await saveNote(store, { title: 'Note', text: 'body' });

      // the save wrote its note alone
      expect(storage.writeCalls[0]).toHaveLength(1);
      const stored = (await database.listItems(VAULT)).map((entry) => entry.name);
      expect(stored.sort()).toEqual(['Note', imported.name].sort());
      await reloadPage();
      expect((await database.listItems(VAULT)).map((entry) => entry.id)).toContain(imported.id);
    },
  );
});

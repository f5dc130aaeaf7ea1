import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearKeyCache,
  deriveVaultKey,
  INTEGRITY_MESSAGE,
  openPayload,
  sealPayload,
} from '../crypto/sealedPayload';
import * as database from '../storage/vaultDatabase';
import type { ItemCategory, VaultItem } from '../storage/records';
import { item as storedItem } from '../testing/fixtures';
import { freshProfile, reloadPage } from '../testing/storeKit';
import { writeCredentialPlaintext } from './credentialPlaintext';
import {
  closeCredentialEditor,
  closeFileViewer,
  closeNoteEditor,
  editItem,
  openItem,
  saveCredential,
  saveNote,
  startNewCredential,
  startNewNote,
} from './itemFlows';
import { createShellStore, type ShellState, type ShellStore } from './shellStore';
import { lockVault } from './vaultLifecycle';
import { logged } from '../testing/activityLog';

// Crypto and storage run for real. A test can hold crypto results until it releases them (to
// act while a flow waits), make a call fail, or run something while the list is being written.
const injected = vi.hoisted(() => ({
  holding: false,
  held: [] as Array<() => void>,
  failures: new Map<string, unknown>(),
  duringReplace: null as null | (() => void),
  replaceCalls: [] as string[][],
}));

vi.mock('../crypto/sealedPayload', async (importOriginal) => {
  const real = await importOriginal<typeof import('../crypto/sealedPayload')>();
  const holdable =
    <A extends unknown[], R>(name: string, operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      const failure = injected.failures.get(name);
      const result = failure === undefined ? operation(...args) : Promise.reject(failure);
      if (injected.holding) await new Promise<void>((release) => injected.held.push(release));
      return result;
    };
  return {
    ...real,
    sealPayload: holdable('sealPayload', real.sealPayload),
    openPayload: holdable('openPayload', real.openPayload),
  };
});

vi.mock('../storage/vaultDatabase', async (importOriginal) => {
  const real = await importOriginal<typeof import('../storage/vaultDatabase')>();
  return {
    ...real,
    replaceItems: async (vaultName: string, items: VaultItem[]) => {
      injected.replaceCalls.push(items.map((entry) => entry.id));
      const failure = injected.failures.get('replaceItems');
      if (failure !== undefined) throw failure;
      const meanwhile = injected.duringReplace;
      injected.duringReplace = null;
      meanwhile?.();
      return real.replaceItems(vaultName, items);
    },
  };
});

const VAULT = 'Vault_A';
const PASSCODE = 'pass phrase';

beforeEach(async () => {
  freshProfile();
  await reloadPage();
  injected.holding = false;
  injected.held = [];
  injected.failures.clear();
  injected.duringReplace = null;
  injected.replaceCalls = [];
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function openStore(items: VaultItem[] = []): ShellStore {
  const store = createShellStore();
  store.update({
    currentView: 'workspace',
    openVault: { vaultName: VAULT, vaultKey: PASSCODE },
    itemList: items,
  });
  return store;
}

async function sealedItem(
  id: string,
  category: ItemCategory,
  content: string | Uint8Array,
  changes: Partial<VaultItem> = {},
): Promise<VaultItem> {
  const item = storedItem(id, VAULT, {
    name: `${id}-name`,
    category,
    mimeType: category === 'Credential' ? 'application/json' : 'text/plain',
    size: 77,
    encryptedPayload: await sealPayload(content, PASSCODE),
    ...changes,
  });
  await database.addItem(VAULT, item);
  return item;
}

const credentialText = (username: string, password: string, notes: string) =>
  writeCredentialPlaintext({ username, password, notes });

async function heldCalls(count: number): Promise<void> {
  await vi.waitFor(() => expect(injected.held).toHaveLength(count));
}

/** The file viewer's bytes, when the viewer is open and has them. */
function viewerBytes(store: ShellStore): ArrayBuffer | null {
  const modal = store.get().itemModal;
  return modal?.kind === 'viewer' ? modal.bytes : null;
}

async function decrypt(item: VaultItem): Promise<string> {
  return openPayload(item.encryptedPayload, PASSCODE);
}

describe('starting and closing', () => {
  it('opens the editors empty, the credential editor editable, and forgets the edited item', async () => {
    const edited = await sealedItem('tavrin-1', 'Text', 'x');
    const store = openStore([edited]);
    const initialValue = { title: 'old', text: 'old' };
    store.update({ itemModal: { kind: 'note', item: edited, initialValue } });

    startNewNote(store);
    expect(store.get().itemModal).toEqual({ kind: 'note', item: null, initialValue: null });
    closeNoteEditor(store);
    expect(store.get().itemModal).toBeNull();

    const readOnly = { ...initialValue, username: 'u', password: 'p', notes: '' };
    store.update({
      itemModal: { kind: 'credential', item: edited, initialValue: readOnly, isReadOnly: true },
    });
    startNewCredential(store);
    expect(store.get().itemModal).toEqual({
      kind: 'credential',
      item: null,
      initialValue: null,
      isReadOnly: false,
    });
    // each close closes its own modal only
    closeNoteEditor(store);
    closeFileViewer(store);
    expect(store.get().itemModal).toMatchObject({ kind: 'credential' });
    closeCredentialEditor(store);
    expect(store.get().itemModal).toBeNull();
  });

  it('does nothing without an open vault', async () => {
    const item = await sealedItem('tavrin-1', 'Text', 'x');
    const store = createShellStore();
    const before = store.get();
    startNewNote(store);
    startNewCredential(store);
    await openItem(store, item);
    await editItem(store, item);
    await saveNote(store, { title: 'T', text: 'body' });
    expect(store.get()).toBe(before);
  });
});

describe('saving a new note or credential', () => {
  it('appends a new note sized in UTF-16 code units, stores it and closes the editor', async () => {
    const store = openStore();
    startNewNote(store);
    const text = ' café 🔑\n';
    await saveNote(store, { title: 'Diary', text });

    const [saved] = store.get().itemList;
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
    expect(await database.listItems(VAULT)).toEqual([saved]);
    expect(logged(store)).toEqual(['Encrypted & saved new text note: [Diary] (9 chars).']);
    expect(store.get().itemModal).toBeNull();
  });

  it('stores a new credential as its JSON text', async () => {
    const store = openStore();
    startNewCredential(store);
    const data = credentialText('me@example.org', ' p w ', 'codes');
    await saveCredential(store, { title: 'Bank', data });

    const [saved] = store.get().itemList;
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
    injected.holding = true;
    startNewNote(store);
    const saving = saveNote(store, { title: 'Late', text: 'body' });
    await heldCalls(1);
    store.update((state) => ({ itemList: [...state.itemList, imported] }));
    injected.held[0]();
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
    injected.holding = true;
    startNewNote(store);
    const first = saveNote(store, { title: 'Once', text: 'body' });
    const second = saveNote(store, { title: 'Once', text: 'body' });
    await heldCalls(1);
    await second;
    injected.held[0]();
    await first;
    expect(store.get().itemList).toHaveLength(1);
    expect(await database.listItems(VAULT)).toHaveLength(1);

    // once it has landed, saving works again
    injected.holding = false;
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

    await editItem(store, note);
    expect(logged(store)).toEqual([]);
    await saveNote(store, { title: 'Renamed', text: 'x'.repeat(500) });

    const updated = store.get().itemList[1];
    expect(store.get().itemList.map((entry) => entry.id)).toEqual([
      'tavrin-a',
      'tavrin-note',
      'tavrin-z',
    ]);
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
      updated,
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
      injected.failures.set('sealPayload', failure);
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
    injected.failures.set('sealPayload', {});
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
      injected.failures.set(
        'replaceItems',
        new database.ItemWriteLostError(VAULT, new Error('full')),
      );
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

describe('opening and editing a note or credential', () => {
  it('opens a note editable as a modification; only "Decrypt & Open" logs', async () => {
    const note = await sealedItem('tavrin-n', 'Text', '  body\n');
    for (const [flow, lines] of [
      [editItem, []],
      [openItem, ['Unsealed and decrypted text document: [tavrin-n-name].']],
    ] as const) {
      const store = openStore([note]);
      await flow(store, note);
      expect(store.get().itemModal).toEqual({
        kind: 'note',
        item: note,
        initialValue: { title: 'tavrin-n-name', text: '  body\n' },
      });
      expect(logged(store)).toEqual(lines);
    }
  });

  it('opens a credential read-only with "Decrypt & Open" and editable with "Edit"', async () => {
    const credential = await sealedItem(
      'tavrin-c',
      'Credential',
      JSON.stringify({ username: 'ana', password: ' pw ' }),
    );
    const cases = [
      {
        flow: openItem,
        readOnly: true,
        lines: ['Unsealed and decrypted credential node: [tavrin-c-name].'],
      },
      { flow: editItem, readOnly: false, lines: [] },
    ];
    for (const { flow, readOnly, lines } of cases) {
      const store = openStore([credential]);
      store.update({
        itemModal: { kind: 'credential', item: null, initialValue: null, isReadOnly: !readOnly },
      });
      await flow(store, credential);
      expect(store.get().itemModal).toEqual({
        kind: 'credential',
        item: credential,
        initialValue: { title: 'tavrin-c-name', username: 'ana', password: ' pw ', notes: '' },
        isReadOnly: readOnly,
      });
      expect(logged(store)).toEqual(lines);
    }
  });

  it.each([
    { case: 'text that is not JSON', content: 'not json', flow: openItem, message: /JSON/ },
    { case: 'a JSON list', content: '["u","p"]', flow: editItem, message: /credential record/ },
  ])(
    'refuses $case with a decryption alert and opens nothing',
    async ({ content, flow, message }) => {
      const credential = await sealedItem('tavrin-c', 'Credential', content);
      const store = openStore([credential]);
      const earlier = await sealedItem('tavrin-e', 'Text', 'x');
      const earlierEditor = { kind: 'note', item: earlier, initialValue: null } as const;
      store.update({ itemModal: earlierEditor });
      await flow(store, credential);
      expect(store.get()).toMatchObject({
        itemModal: earlierEditor,
        dialogRequest: { isOpen: true, title: 'Decryption Error' },
      });
      expect(store.get().dialogRequest.message).toMatch(message);
      expect(logged(store)).toEqual([]);
    },
  );

  it.each([
    { flow: openItem, message: INTEGRITY_MESSAGE, failure: undefined },
    { flow: editItem, message: INTEGRITY_MESSAGE, failure: undefined },
    {
      flow: openItem,
      message: 'Failed to decrypt file segments. Please check master password integrity.',
      failure: {},
    },
    { flow: editItem, message: 'Failed to decrypt item for editing.', failure: {} },
  ])('alerts "$message" when a note cannot be opened', async ({ flow, message, failure }) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const foreign = await sealedItem('tavrin-f', 'Text', 'x', {
      encryptedPayload: await sealPayload('x', 'another passcode'),
    });
    if (failure) injected.failures.set('openPayload', failure);
    const store = openStore([foreign]);
    await flow(store, foreign);
    expect(store.get()).toMatchObject({
      itemModal: null,
      dialogRequest: { isOpen: true, title: 'Decryption Error', message },
    });
  });
});

describe('opening a file in the viewer', () => {
  it('opens the viewer at once in its decrypting state, then hands it the bytes', async () => {
    const bytes = new Uint8Array([0, 1, 2, 254, 255]);
    const file = await sealedItem('tavrin-f', 'Image', bytes, {
      mimeType: 'image/png',
      size: 1280,
    });
    const store = openStore([file]);
    injected.holding = true;
    const opening = openItem(store, file);
    await heldCalls(1);
    expect(store.get().itemModal).toEqual({
      kind: 'viewer',
      fileName: 'tavrin-f-name',
      category: 'Image',
      mimeType: 'image/png',
      size: 1280,
      bytes: null,
    });
    injected.held[0]();
    await opening;
    expect(new Uint8Array(viewerBytes(store)!)).toEqual(bytes);
    expect(logged(store)).toEqual(['Decrypted and loaded file payload: [tavrin-f-name] (1.3 KB).']);

    closeFileViewer(store);
    expect(store.get().itemModal).toBeNull();
  });

  it('fills in a generic type and size 0 for an item without them, whatever its category', async () => {
    const file = await sealedItem('tavrin-f', 'Video', 'x', {
      mimeType: '',
      size: undefined as unknown as number,
    });
    const store = openStore([file]);
    await openItem(store, file);
    expect(store.get().itemModal).toMatchObject({
      kind: 'viewer',
      mimeType: 'application/octet-stream',
      size: 0,
      category: 'Video',
    });
    expect(logged(store)).toEqual(['Decrypted and loaded file payload: [tavrin-f-name] (0.0 KB).']);
  });

  it('keeps the viewer decrypting behind the alert when the payload does not open', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const file = await sealedItem('tavrin-f', 'File', 'x', {
      encryptedPayload: await sealPayload('x', 'another passcode'),
    });
    const store = openStore([file]);
    await openItem(store, file);
    expect(store.get()).toMatchObject({
      itemModal: { kind: 'viewer', bytes: null },
      dialogRequest: { isOpen: true, title: 'Decryption Error', message: INTEGRITY_MESSAGE },
    });
    expect(error).toHaveBeenCalled();
    expect(logged(store)).toEqual([]);
  });

  it('drops a decryption that lands after its viewer closed or moved to another item', async () => {
    const first = await sealedItem('tavrin-1', 'File', 'first');
    const second = await sealedItem('tavrin-2', 'File', 'second');
    const store = openStore([first, second]);
    injected.holding = true;

    const closed = openItem(store, first);
    await heldCalls(1);
    closeFileViewer(store);
    injected.held[0]();
    await closed;
    expect(store.get().itemModal).toBeNull();

    const stale = openItem(store, first);
    await heldCalls(2);
    const current = openItem(store, second);
    await heldCalls(3);
    injected.held[2]();
    await current;
    injected.held[1]();
    await stale;
    expect(store.get().itemModal).toMatchObject({ kind: 'viewer', fileName: 'tavrin-2-name' });
    expect(new TextDecoder().decode(viewerBytes(store)!)).toBe('second');
    expect(logged(store)).toEqual(['Decrypted and loaded file payload: [tavrin-2-name] (0.1 KB).']);
  });

  it('lets a later note opening win over an earlier one that lands last', async () => {
    const slow = await sealedItem('tavrin-1', 'Text', 'slow');
    const quick = await sealedItem('tavrin-2', 'Text', 'quick');
    const store = openStore([slow, quick]);
    injected.holding = true;
    const first = openItem(store, slow);
    await heldCalls(1);
    const second = openItem(store, quick);
    await heldCalls(2);
    injected.held[1]();
    await second;
    injected.held[0]();
    await first;
    expect(store.get().itemModal).toMatchObject({
      kind: 'note',
      item: quick,
      initialValue: { text: 'quick' },
    });
  });
});

describe('renaming a file', () => {
  it('prompts with the current name and stores the trimmed new name alone', async () => {
    const file = await sealedItem('tavrin-f', 'Image', 'x', { name: 'cat.png' });
    const other = await sealedItem('tavrin-o', 'File', 'y');
    const store = openStore([file, other]);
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
      expect((await database.listItems(VAULT)).find((entry) => entry.id === file.id)?.name).toBe(
        'kitten.png',
      ),
    );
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
    await editItem(store, file);
    act(store);
    await Promise.resolve();
    expect(store.get().itemList).toEqual([file]);
    expect(injected.replaceCalls).toEqual([]);
  });

  it('takes the name back and alerts when the store holds the rename nowhere', async () => {
    const file = await sealedItem('tavrin-f', 'File', 'x');
    const store = openStore([file]);
    await editItem(store, file);
    injected.failures.set('replaceItems', new database.ItemWriteLostError(VAULT, undefined));
    store.get().dialogRequest.onConfirm('new name');
    await vi.waitFor(() => expect(store.get().dialogRequest.title).toBe('Storage Error'));
    expect(store.get().itemList).toEqual([file]);
  });
});

describe('after a lock', () => {
  it('shreds every decrypted value and closes whichever modal is open', async () => {
    const note = await sealedItem('tavrin-n', 'Text', 'secret');
    const file = await sealedItem('tavrin-f', 'File', 'bytes');
    const store = openStore([note, file]);
    for (const open of [
      () => openItem(store, note),
      () => openItem(store, file),
      () =>
        store.update({
          itemModal: {
            kind: 'credential',
            item: null,
            initialValue: { title: 't', username: 'u', password: 'p', notes: 'n' },
            isReadOnly: false,
          },
        }),
    ]) {
      store.update({ openVault: { vaultName: VAULT, vaultKey: PASSCODE } });
      await open();
      expect(store.get().itemModal).not.toBeNull();
      lockVault(store);
      expect(store.get().itemModal).toBeNull();
    }
  });

  it.each(['save', 'open'])(
    'keeps no key of the vault when it is locked while a %s derives one',
    async (flow) => {
      const note = await sealedItem('tavrin-n', 'Text', 'secret');
      clearKeyCache();
      const store = openStore([note]);
      const subtle = globalThis.crypto.subtle;
      const realDerive = subtle.deriveKey.bind(subtle);
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      const salts: BufferSource[] = [];
      const derive = vi
        .spyOn(subtle, 'deriveKey')
        .mockImplementation(async (algorithm, ...rest) => {
          salts.push((algorithm as Pbkdf2Params).salt);
          await gate;
          return realDerive(algorithm, ...rest);
        });
      const running =
        flow === 'save'
          ? (startNewNote(store), saveNote(store, { title: 'Late', text: 'body' }))
          : openItem(store, note);
      await vi.waitFor(() => expect(derive).toHaveBeenCalledTimes(1));
      lockVault(store);
      release();
      await running;

      // the same passcode and salt derive again: the key was not kept after the lock
      await deriveVaultKey(PASSCODE, salts[0]);
      expect(derive).toHaveBeenCalledTimes(2);
      expect(await database.listItems(VAULT)).toEqual([note]);
    },
  );

  it('drops a save, an open and a rename that complete after the lock', async () => {
    const note = await sealedItem('tavrin-n', 'Text', 'secret');
    const file = await sealedItem('tavrin-f', 'File', 'bytes');
    const store = openStore([note, file]);
    await editItem(store, file);
    const renamePrompt = store.get().dialogRequest;
    injected.holding = true;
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
    for (const release of injected.held) release();
    await Promise.all([saving, opening, viewing]);
    renamePrompt.onConfirm('renamed');
    await Promise.resolve();

    expect(withoutDialog(store.get())).toEqual(afterUnlock);
    expect(injected.replaceCalls).toEqual([]);
    expect(await database.listItems(VAULT)).toEqual([file, note]);
  });
});

describe('writing the list', () => {
  it.each(['locked', 'open'])(
    'keeps an import that lands while the whole-list write waits, with the vault %s meanwhile',
    async (state) => {
      const store = openStore();
      const imported = await sealedItem('tavrin-imported', 'File', 'bytes');
      await database.deleteItem(VAULT, imported.id);
      startNewNote(store);
      // the import's own write is ordered before ours and lands while ours waits; its item
      // reaches the list only then, after our list was taken
      injected.duringReplace = () => {
        void database.addItem(VAULT, imported).then(() => {
          store.update((current) => ({ itemList: [...current.itemList, imported] }));
          if (state === 'locked') lockVault(store);
        });
      };
      await saveNote(store, { title: 'Note', text: 'body' });

      expect(injected.replaceCalls).toHaveLength(1);
      const stored = (await database.listItems(VAULT)).map((entry) => entry.name);
      expect(stored.sort()).toEqual(['Note', imported.name].sort());
      await reloadPage();
      expect((await database.listItems(VAULT)).map((entry) => entry.id)).toContain(imported.id);
    },
  );
});

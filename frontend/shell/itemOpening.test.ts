import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearKeyCache,
  deriveVaultKey,
  INTEGRITY_MESSAGE,
  sealPayload,
} from '../crypto/sealedPayload';
import { logged } from '../testing/activityLog';
import { cryptoHold, heldCalls, resetCryptoHold } from '../testing/cryptoHold';
import { openStore, PASSCODE, sealedItem, VAULT, viewerBytes } from '../testing/itemKit';
import * as database from '../storage/vaultDatabase';
import { deleteItem } from '../storage/vaultDatabase';
import { freshProfile, reloadPage, storedItems } from '../testing/storeKit';
import {
  closeCredentialEditor,
  closeFileViewer,
  closeNoteEditor,
  DECRYPTING_STATE_DELAY_MS,
  dropOpeningAhead,
  editItem,
  openItem,
  openItemAhead,
  startNewCredential,
  startNewNote,
} from './itemOpening';
import { saveNote } from './itemSaving';
import { createShellStore, type ShellStore } from './shellStore';
import { lockVault } from './vaultLifecycle';

// Crypto and storage run for real; a test can hold crypto results until it releases them (to act
// while a flow waits), or make a call fail.
vi.mock('../crypto/sealedPayload', async (importOriginal) =>
  (await import('../testing/cryptoHold')).holdableCrypto(importOriginal),
);

beforeEach(async () => {
  freshProfile();
  await reloadPage();
  resetCryptoHold();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// waits for held crypto calls without the timers (fake in some tests) that vi.waitFor advances
async function heldWithoutTimers(count: number): Promise<void> {
  while (cryptoHold.held.length < count) await new Promise((next) => setImmediate(next));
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

  it('opens a credential with its one-time-code address; one without codes has none', async () => {
    const otp = 'otpauth://totp/Bank:ana?secret=GEZDGNBV&algorithm=SHA1&digits=6&period=30';
    for (const [payload, initialValue] of [
      [{ username: 'ana', password: 'pw', notes: '', otp }, { otp }],
      [{ username: 'ana', password: 'pw', notes: '' }, {}],
    ] as const) {
      const credential = await sealedItem('tavrin-c', 'Credential', JSON.stringify(payload));
      const store = openStore([credential]);
      await openItem(store, credential);
      const modal = store.get().itemModal;
      expect(modal?.kind === 'credential' && modal.initialValue).toStrictEqual({
        title: 'tavrin-c-name',
        username: 'ana',
        password: 'pw',
        notes: '',
        ...initialValue,
      });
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
    if (failure) cryptoHold.failures.set('openPayload', failure);
    const store = openStore([foreign]);
    await flow(store, foreign);
    expect(store.get()).toMatchObject({
      itemModal: null,
      dialogRequest: { isOpen: true, title: 'Decryption Error', message },
    });
  });
});

describe('opening a file in the viewer', () => {
  // the decrypting state's delay runs on fake timers; the fake database runs on setImmediate
  const fakeDelay = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const decrypting = {
    kind: 'viewer',
    fileName: 'tavrin-f-name',
    category: 'Image',
    mimeType: 'image/png',
    size: 1280,
    bytes: null,
  };

  it.each([
    { case: 'opens within the delay: the viewer is drawn once, with them', slow: false },
    { case: 'take longer: the decrypting state shows at the delay', slow: true },
  ])('hands the viewer the bytes; contents that $case', async ({ slow }) => {
    fakeDelay();
    const bytes = new Uint8Array([0, 1, 2, 254, 255]);
    const file = await sealedItem('tavrin-f', 'Image', bytes, {
      mimeType: 'image/png',
      size: 1280,
    });
    const store = openStore([file]);
    const modals: unknown[] = [];
    store.subscribe((state) => modals.push(state.itemModal));
    cryptoHold.holding = true;
    const opening = openItem(store, file);
    await heldWithoutTimers(1);
    expect(store.get().itemModal).toBeNull();
    if (slow) {
      vi.advanceTimersByTime(DECRYPTING_STATE_DELAY_MS);
      expect(store.get().itemModal).toEqual(decrypting);
    }
    cryptoHold.held[0]();
    await opening;
    expect(new Uint8Array(viewerBytes(store)!)).toEqual(bytes);
    // each modal once, as the state held it
    expect([...new Set(modals)].filter((modal) => modal !== null)).toEqual(
      slow ? [decrypting, { ...decrypting, bytes: expect.any(ArrayBuffer) }] : [expect.anything()],
    );
    expect(logged(store)).toEqual(['Decrypted and loaded file payload: [tavrin-f-name] (1.3 KB).']);
    expect(vi.getTimerCount()).toBe(0);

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

  it.each([
    { case: 'within the delay: only the alert shows', slow: false },
    { case: 'after the delay: the viewer keeps its decrypting state behind the alert', slow: true },
  ])('alerts when the payload does not open $case', async ({ slow }) => {
    fakeDelay();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const file = await sealedItem('tavrin-f', 'File', 'x', {
      encryptedPayload: await sealPayload('x', 'another passcode'),
    });
    const store = openStore([file]);
    cryptoHold.holding = true;
    const opening = openItem(store, file);
    await heldWithoutTimers(1);
    if (slow) vi.advanceTimersByTime(DECRYPTING_STATE_DELAY_MS);
    cryptoHold.held[0]();
    await opening;
    expect(store.get()).toMatchObject({
      itemModal: slow ? { kind: 'viewer', bytes: null } : null,
      dialogRequest: { isOpen: true, title: 'Decryption Error', message: INTEGRITY_MESSAGE },
    });
    expect(error).toHaveBeenCalled();
    expect(logged(store)).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('alerts when the contents cannot be read, and opens no viewer', async () => {
    fakeDelay();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // listed, but gone from the store (deleted from another window meanwhile)
    const listed = await sealedItem('tavrin-f', 'File', 'x');
    await deleteItem(VAULT, listed.id);
    const store = openStore([listed]);
    await openItem(store, listed);
    vi.advanceTimersByTime(DECRYPTING_STATE_DELAY_MS);
    expect(store.get()).toMatchObject({
      itemModal: null,
      dialogRequest: { isOpen: true, title: 'Storage Error' },
    });
    expect(store.get().dialogRequest.message).toContain('tavrin-f');
    expect(logged(store)).toEqual([]);
  });

  it.each([
    { case: 'a lock', cancel: (store: ShellStore) => lockVault(store) },
    { case: 'a new note', cancel: (store: ShellStore) => startNewNote(store) },
  ])('leaves nothing behind when $case cancels it within the delay', async ({ cancel }) => {
    fakeDelay();
    const file = await sealedItem('tavrin-f', 'File', 'secret bytes');
    const store = openStore([file]);
    cryptoHold.holding = true;
    const opening = openItem(store, file);
    await heldWithoutTimers(1);
    cancel(store);
    const { itemModal } = store.get();
    const lines = logged(store);
    vi.advanceTimersByTime(DECRYPTING_STATE_DELAY_MS);
    cryptoHold.held[0]();
    await opening;
    expect(store.get().itemModal).toBe(itemModal);
    expect(viewerBytes(store)).toBeNull();
    expect(logged(store)).toEqual(lines);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('drops a decryption that lands after its viewer closed or moved to another item', async () => {
    fakeDelay();
    const first = await sealedItem('tavrin-1', 'File', 'first');
    const second = await sealedItem('tavrin-2', 'File', 'second');
    const store = openStore([first, second]);
    cryptoHold.holding = true;

    const closed = openItem(store, first);
    await heldWithoutTimers(1);
    vi.advanceTimersByTime(DECRYPTING_STATE_DELAY_MS);
    expect(store.get().itemModal).toMatchObject({ kind: 'viewer', bytes: null });
    closeFileViewer(store);
    cryptoHold.held[0]();
    await closed;
    expect(store.get().itemModal).toBeNull();

    const stale = openItem(store, first);
    await heldWithoutTimers(2);
    const current = openItem(store, second);
    await heldWithoutTimers(3);
    cryptoHold.held[2]();
    await current;
    cryptoHold.held[1]();
    await stale;
    expect(store.get().itemModal).toMatchObject({ kind: 'viewer', fileName: 'tavrin-2-name' });
    expect(new TextDecoder().decode(viewerBytes(store)!)).toBe('second');
    expect(logged(store)).toEqual(['Decrypted and loaded file payload: [tavrin-2-name] (0.1 KB).']);
  });

  it('lets a later note opening win over an earlier one that lands last', async () => {
    const slow = await sealedItem('tavrin-1', 'Text', 'slow');
    const quick = await sealedItem('tavrin-2', 'Text', 'quick');
    const store = openStore([slow, quick]);
    cryptoHold.holding = true;
    const first = openItem(store, slow);
    await heldCalls(1);
    const second = openItem(store, quick);
    await heldCalls(2);
    cryptoHold.held[1]();
    await second;
    cryptoHold.held[0]();
    await first;
    expect(store.get().itemModal).toMatchObject({
      kind: 'note',
      item: quick,
      initialValue: { text: 'quick' },
    });
  });
});

describe('opening a file ahead, from the press on its button', () => {
  const landed = () =>
    vi.waitFor(() => expect(cryptoHold.events).toContain('openPayload finished'));

  it('hands the click the contents the press began to open: read and decrypted once', async () => {
    const file = await sealedItem('tavrin-f', 'File', 'pressed bytes');
    const store = openStore([file]);
    const read = vi.spyOn(database, 'readItem');
    openItemAhead(store, file);
    await landed();
    // nothing shows before the click
    expect(store.get().itemModal).toBeNull();
    await openItem(store, file);
    expect(new TextDecoder().decode(viewerBytes(store)!)).toBe('pressed bytes');
    expect(read).toHaveBeenCalledTimes(1);
    expect(cryptoHold.events.filter((event) => event === 'openPayload begun')).toHaveLength(1);
  });

  it.each([
    { case: 'the pointer leaving the button', drop: dropOpeningAhead },
    { case: 'a lock', drop: lockVault },
    {
      case: 'a press on another item',
      drop: (store: ShellStore) => openItemAhead(store, store.get().itemList[1]),
    },
  ])('leaves nothing behind when $case ends the press', async ({ drop }) => {
    const file = await sealedItem('tavrin-f', 'File', 'pressed bytes');
    const other = await sealedItem('tavrin-g', 'Text', 'a note');
    const store = openStore([file, other]);
    const wiped = vi.spyOn(Uint8Array.prototype, 'fill');
    cryptoHold.holding = true;
    openItemAhead(store, file);
    await heldWithoutTimers(1);
    drop(store);
    const before = store.get();
    cryptoHold.held[0]();
    await landed();
    await vi.waitFor(() =>
      expect(wiped.mock.contexts).toContainEqual(new Uint8Array('pressed bytes'.length)),
    );
    expect(store.get()).toBe(before);
  });

  it('opens afresh at a click on another item than the one pressed', async () => {
    const pressed = await sealedItem('tavrin-1', 'File', 'pressed');
    const clicked = await sealedItem('tavrin-2', 'File', 'clicked');
    const store = openStore([pressed, clicked]);
    openItemAhead(store, pressed);
    await openItem(store, clicked);
    expect(store.get().itemModal).toMatchObject({ fileName: 'tavrin-2-name' });
    expect(new TextDecoder().decode(viewerBytes(store)!)).toBe('clicked');
  });

  it('tells a read that failed at the press only at the click', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const listed = await sealedItem('tavrin-f', 'File', 'x');
    await deleteItem(VAULT, listed.id);
    const store = openStore([listed]);
    const read = vi.spyOn(database, 'readItem');
    openItemAhead(store, listed);
    await vi.waitFor(() => expect(read).toHaveBeenCalled());
    await read.mock.results[0].value.catch(() => undefined);
    expect(store.get().dialogRequest.isOpen).toBe(false);
    await openItem(store, listed);
    expect(store.get()).toMatchObject({
      itemModal: null,
      dialogRequest: { isOpen: true, title: 'Storage Error' },
    });
    expect(read).toHaveBeenCalledTimes(1);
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
      expect(await storedItems(VAULT)).toEqual([note]);
    },
  );
});

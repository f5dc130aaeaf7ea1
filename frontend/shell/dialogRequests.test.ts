import { describe, expect, it, vi } from 'vitest';
import {
  closeDialog,
  nextDialogInputText,
  showAlert,
  showConfirm,
  showPasswordPrompt,
  showPrompt,
} from './dialogRequests';
import { CLOSED_DIALOG, createShellStore, type DialogRequest, type ShellStore } from './shellStore';

function request(store: ShellStore): DialogRequest {
  return store.get().dialogRequest;
}

describe('message dialog requests', () => {
  it.each([
    {
      kind: 'alert',
      show: (store: ShellStore) => showAlert(store, 'Auth Error', 'Mismatch.'),
      expected: { type: 'alert', title: 'Auth Error', message: 'Mismatch.' },
    },
    {
      kind: 'confirm',
      show: (store: ShellStore) => showConfirm(store, 'Delete Encrypted Item', 'Sure?', () => {}),
      expected: { type: 'confirm', title: 'Delete Encrypted Item', message: 'Sure?' },
    },
    {
      kind: 'prompt',
      show: (store: ShellStore) =>
        showPrompt(store, 'Rename File Designation', 'New name:', 'a.txt', 'name', () => {}),
      expected: {
        type: 'prompt',
        title: 'Rename File Designation',
        message: 'New name:',
        defaultValue: 'a.txt',
        placeholder: 'name',
      },
    },
    {
      kind: 'password',
      show: (store: ShellStore) =>
        showPasswordPrompt(store, 'Delete Vault Volume', 'Enter:', () => {}),
      expected: {
        type: 'password',
        title: 'Delete Vault Volume',
        message: 'Enter:',
        defaultValue: '',
        placeholder: 'Enter master password',
      },
    },
  ])('a $kind request opens at once with exactly its own fields', ({ show, expected }) => {
    const store = createShellStore();
    // a previous request with a default value and placeholder must leave nothing behind
    showPrompt(store, 'Old', 'old', 'stale default', 'stale placeholder', () => {});
    show(store);
    const { onConfirm, onCancel, ...fields } = request(store);
    expect(fields).toEqual({ isOpen: true, ...expected });
    expect(typeof onConfirm).toBe('function');
    expect(typeof onCancel).toBe('function');
  });

  it('closing keeps every field but the open flag', () => {
    const store = createShellStore();
    showPrompt(store, 'T', 'M', 'd', 'p', () => {});
    const before = request(store);
    closeDialog(store);
    expect(request(store)).toEqual({ ...before, isOpen: false });
  });

  it.each([
    { kind: 'confirm', confirmText: undefined, passed: [] },
    { kind: 'prompt', confirmText: 'edited', passed: ['edited'] },
    { kind: 'prompt', confirmText: undefined, passed: [''] },
    { kind: 'password', confirmText: 'secret', passed: ['secret'] },
    { kind: 'password', confirmText: undefined, passed: [''] },
  ])(
    'confirming a $kind with $confirmText closes first, then calls back with $passed',
    ({ kind, confirmText, passed }) => {
      const store = createShellStore();
      const seen: { args: unknown[]; openWhenCalled: boolean }[] = [];
      const callback = (...args: unknown[]) => {
        seen.push({ args, openWhenCalled: request(store).isOpen });
      };
      if (kind === 'confirm') showConfirm(store, 'T', 'M', () => callback());
      if (kind === 'prompt') showPrompt(store, 'T', 'M', 'x', '', (text) => callback(text));
      if (kind === 'password') showPasswordPrompt(store, 'T', 'M', (text) => callback(text));
      request(store).onConfirm(confirmText);
      expect(seen).toEqual([{ args: passed, openWhenCalled: false }]);
    },
  );

  it.each(['alert', 'confirm', 'prompt', 'password'])(
    'cancelling a %s closes it and calls nothing',
    (kind) => {
      const store = createShellStore();
      const callback = vi.fn();
      if (kind === 'alert') showAlert(store, 'T', 'M');
      if (kind === 'confirm') showConfirm(store, 'T', 'M', callback);
      if (kind === 'prompt') showPrompt(store, 'T', 'M', '', '', callback);
      if (kind === 'password') showPasswordPrompt(store, 'T', 'M', callback);
      request(store).onCancel();
      expect(request(store).isOpen).toBe(false);
      expect(callback).not.toHaveBeenCalled();
    },
  );

  it('an alert raised from a confirmation callback is the one shown', () => {
    const store = createShellStore();
    showConfirm(store, 'Delete Encrypted Item', 'Sure?', () => showAlert(store, 'Error', 'Nope.'));
    request(store).onConfirm();
    expect(request(store)).toMatchObject({
      isOpen: true,
      type: 'alert',
      title: 'Error',
      message: 'Nope.',
    });
  });

  it('never calls back a request that was replaced', () => {
    const store = createShellStore();
    const replaced = vi.fn();
    showPasswordPrompt(store, 'First', 'M', replaced);
    showAlert(store, 'Second', 'M');
    request(store).onConfirm('typed');
    request(store).onCancel();
    expect(replaced).not.toHaveBeenCalled();
  });
});

describe('the dialog input text across requests', () => {
  const open = (defaultValue?: string): DialogRequest => ({
    ...CLOSED_DIALOG,
    isOpen: true,
    type: 'prompt',
    defaultValue,
  });

  it.each([
    {
      case: 'opening takes the default value',
      previous: CLOSED_DIALOG,
      next: open('a.txt'),
      current: 'old',
      expected: 'a.txt',
    },
    {
      case: 'opening without a default empties the text',
      previous: CLOSED_DIALOG,
      next: open(),
      current: 'old',
      expected: '',
    },
    {
      case: 'a replacement with the same default keeps what was typed',
      previous: open('a'),
      next: open('a'),
      current: 'typed',
      expected: 'typed',
    },
    {
      case: 'a replacement with another default takes it',
      previous: open('a'),
      next: open('b'),
      current: 'typed',
      expected: 'b',
    },
    {
      case: 'an absent default equals an empty one',
      previous: open(''),
      next: open(),
      current: 'typed',
      expected: 'typed',
    },
    {
      case: 'closing drops the text',
      previous: open('a'),
      next: { ...open('a'), isOpen: false },
      current: 'typed',
      expected: '',
    },
    {
      case: 'a closed request stays empty whatever was held',
      previous: { ...open('a'), isOpen: false },
      next: { ...open('b'), isOpen: false },
      current: 'passcode',
      expected: '',
    },
  ])('$case', ({ previous, next, current, expected }) => {
    expect(nextDialogInputText(previous, next, current)).toBe(expected);
  });
});

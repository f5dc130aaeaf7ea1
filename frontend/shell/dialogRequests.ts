import type { DialogRequest, ShellStore } from './shellStore';

// Every show operation replaces the whole request: fields it does not set must not survive
// from the request it replaces, and the replaced request's callbacks are never called.

export function closeDialog(store: ShellStore): void {
  store.update((state) => ({ dialogRequest: { ...state.dialogRequest, isOpen: false } }));
}

function open(store: ShellStore, request: Omit<DialogRequest, 'isOpen'>): void {
  store.update({ dialogRequest: { isOpen: true, ...request } });
}

export function showAlert(store: ShellStore, title: string, message: string): void {
  const close = () => closeDialog(store);
  open(store, { type: 'alert', title, message, onConfirm: close, onCancel: close });
}

export function showConfirm(
  store: ShellStore,
  title: string,
  message: string,
  onConfirm: () => void | Promise<void>,
): void {
  open(store, {
    type: 'confirm',
    title,
    message,
    onConfirm: () => {
      closeDialog(store);
      void onConfirm();
    },
    onCancel: () => closeDialog(store),
  });
}

/** A request with a text field: confirming closes the dialog, then hands over what was typed. */
function openTextRequest(
  store: ShellStore,
  type: 'prompt' | 'password',
  fields: Pick<DialogRequest, 'title' | 'message' | 'defaultValue' | 'placeholder'>,
  onConfirm: (text: string) => void | Promise<void>,
): void {
  open(store, {
    type,
    ...fields,
    onConfirm: (text) => {
      closeDialog(store);
      void onConfirm(text ?? '');
    },
    onCancel: () => closeDialog(store),
  });
}

export function showPrompt(
  store: ShellStore,
  title: string,
  message: string,
  defaultValue: string,
  placeholder: string,
  onConfirm: (text: string) => void | Promise<void>,
): void {
  openTextRequest(store, 'prompt', { title, message, defaultValue, placeholder }, onConfirm);
}

export function showPasswordPrompt(
  store: ShellStore,
  title: string,
  message: string,
  onConfirm: (text: string) => void | Promise<void>,
): void {
  const fields = { title, message, defaultValue: '', placeholder: 'Enter master password' };
  openTextRequest(store, 'password', fields, onConfirm);
}

/**
 * The dialog's input text after a change of request: set to the default value whenever the
 * dialog becomes open or the default value changes, kept while it stays open (a request replaced
 * in place with the same default keeps what the user typed), and emptied when it closes, so a
 * passcode typed into a prompt does not stay in the page after the prompt is gone.
 */
export function nextDialogInputText(
  previous: DialogRequest,
  next: DialogRequest,
  currentText: string,
): string {
  if (!next.isOpen) return '';
  const nextDefault = next.defaultValue ?? '';
  if (!previous.isOpen || (previous.defaultValue ?? '') !== nextDefault) return nextDefault;
  return currentText;
}

// The way into the password import and export from the sidebar. Their dialogs, flows and file
// formats are a module of their own, fetched the first time the user asks for either.

import { showAlert } from '../shell/dialogRequests';
import type { ShellStore } from '../shell/shellStore';

type TransferModule = typeof import('../transfer/PasswordTransferDialogs');

let loaded: TransferModule | null = null;

function load(store: ShellStore): Promise<TransferModule | null> {
  return import('../transfer/PasswordTransferDialogs').then(
    (module) => (loaded = module),
    (failure: unknown) => {
      console.error('Failed to load the password import and export', failure);
      showAlert(store, 'Error', 'The password import and export could not be loaded.');
      return null;
    },
  );
}

export function startPasswordImport(store: ShellStore, file: File): Promise<void> {
  return load(store).then((module) => module?.beginPasswordImport(store, file));
}

export function startPasswordExport(store: ShellStore): Promise<void> {
  return load(store).then((module) => module?.beginPasswordExport(store));
}

/** The dialogs, while a flow runs (which means their module has been loaded). */
export function PasswordTransferSlot({ open }: { open: boolean }) {
  const Dialogs = loaded?.PasswordTransferDialogs;
  return open && Dialogs ? <Dialogs /> : null;
}

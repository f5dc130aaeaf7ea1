// Shells for the flows' tests: a store with a vault open in the workspace.
import { createShellStore, type ShellStore } from '../shell/shellStore';
import type { VaultItem } from '../storage/records';

/** A shell showing `vaultName`'s workspace, unlocked with `vaultKey`, listing `itemList`. */
export function openShell(
  vaultName: string,
  vaultKey: string,
  itemList: VaultItem[] = [],
): ShellStore {
  return createShellStore({
    ...createShellStore().get(),
    currentView: 'workspace',
    openVault: { vaultName, vaultKey },
    itemList,
  });
}

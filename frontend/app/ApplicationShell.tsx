import { useEffect, useState } from 'preact/hooks';
import { LaunchpadScreen } from '../access/LaunchpadScreen';
import { Backdrop } from '../design/Backdrop';
import { lazyPart, whenLoaded } from '../design/lazyPart';
import { followHostLocks } from '../shell/hostLocks';
import { MessageDialog } from '../shell/MessageDialog';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { ShellContext, useShell } from '../shell/useShell';
import { loadVaultList } from '../shell/vaultListing';

// Only the launchpad comes with the page's first script: every other screen and dialog is a chunk
// of its own, fetched after the launchpad's first frame (preloadParts) or when first drawn.
const CreateVaultScreen = lazyPart(() =>
  import('../access/CreateVaultScreen').then((part) => part.CreateVaultScreen),
);
const WorkspaceScreen = lazyPart(() =>
  import('../workspace/WorkspaceScreen').then((part) => part.WorkspaceScreen),
);
const UnlockDialog = lazyPart(() =>
  import('../access/UnlockDialog').then((part) => part.UnlockDialog),
);
const RestoreDialog = lazyPart(() =>
  import('../access/RestoreDialog').then((part) => part.RestoreDialog),
);
const SyncOpenDialog = lazyPart(() =>
  import('../access/SyncOpenDialog').then((part) => part.SyncOpenDialog),
);
const SettingsDialog = lazyPart(() =>
  import('../shell/SettingsDialog').then((part) => part.SettingsDialog),
);
// The item modals keep their places below the screen and above the message dialog, so an alert
// raised while one is open shows above it.
const ItemModals = lazyPart(() => import('./ItemModals').then((part) => part.ItemModals));

const LAZY_PARTS = [
  UnlockDialog,
  WorkspaceScreen,
  CreateVaultScreen,
  ItemModals,
  RestoreDialog,
  SettingsDialog,
  SyncOpenDialog,
];

// A lock the host asks for is the lock button's own; a vault is open only once the workspace's
// chunk, which holds it, is there.
const vaultFlows = () => import('../shell/vaultLifecycle');

/** Fetches every chunk, so that no click waits for one. */
export function preloadParts(): Promise<unknown> {
  return Promise.all(LAZY_PARTS.map((part) => part.preload()));
}

function CurrentScreen() {
  const [state] = useShell();
  switch (state.currentView) {
    case 'launchpad':
      return <LaunchpadScreen />;
    case 'create-vault':
      return <CreateVaultScreen />;
    case 'workspace':
      return state.openVault ? <WorkspaceScreen /> : null;
  }
}

function ShellBackdrop() {
  const [{ currentView }] = useShell();
  return <Backdrop grid={currentView !== 'workspace'} />;
}

/** A dialog's chunk is drawn only while it is open, so none is fetched before it is needed. */
function OpenDialogs() {
  const [{ itemModal, backupRestore, unlockTarget, settingsOpen, syncOpening }] = useShell();
  return (
    <>
      {itemModal && <ItemModals />}
      {backupRestore && <RestoreDialog />}
      {settingsOpen && <SettingsDialog />}
      {syncOpening && <SyncOpenDialog />}
      <MessageDialog />
      {unlockTarget && <UnlockDialog />}
    </>
  );
}

export function ApplicationShell({ store }: { store?: ShellStore }) {
  const [shellStore] = useState(() => store ?? createShellStore());

  // after the first drawing, so the launchpad is on screen while the store is read
  useEffect(() => {
    void loadVaultList(shellStore);
  }, [shellStore]);

  useEffect(
    () =>
      followHostLocks(shellStore, (store) =>
        whenLoaded(vaultFlows, (flows) => flows.lockVault(store)),
      ),
    [shellStore],
  );

  return (
    <ShellContext.Provider value={shellStore}>
      {/* isolated, so the backdrop beneath the views still lies above the frame's own fill */}
      <div class="relative isolate min-h-screen overflow-hidden bg-page text-text-bright selection:bg-accent/30 selection:text-accent">
        <ShellBackdrop />
        <CurrentScreen />
        <OpenDialogs />
      </div>
    </ShellContext.Provider>
  );
}

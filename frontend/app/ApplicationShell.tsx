import { useEffect, useState } from 'preact/hooks';
import { CreateVaultScreen } from '../access/CreateVaultScreen';
import { LaunchpadScreen } from '../access/LaunchpadScreen';
import { UnlockDialog } from '../access/UnlockDialog';
import { Backdrop } from '../design/Backdrop';
import { WorkspaceScreen } from '../workspace/WorkspaceScreen';
import { MessageDialog } from '../shell/MessageDialog';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { ShellContext, useShell } from '../shell/useShell';
import { loadVaultList } from '../shell/vaultListing';

// The item modals (credential editor, note editor, file viewer) keep their places below the
// screen and above the message dialog; each draws nothing until its component exists.
function CredentialEditorSlot() {
  return null;
}
function NoteEditorSlot() {
  return null;
}
function FileViewerSlot() {
  return null;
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

export function ApplicationShell({ store }: { store?: ShellStore }) {
  const [shellStore] = useState(() => store ?? createShellStore());

  // after the first drawing, so the launchpad is on screen while the store is read
  useEffect(() => {
    void loadVaultList(shellStore);
  }, [shellStore]);

  return (
    <ShellContext.Provider value={shellStore}>
      {/* isolated, so the backdrop beneath the views still lies above the frame's own fill */}
      <div class="relative isolate min-h-screen overflow-hidden bg-page text-text-bright selection:bg-accent/30 selection:text-accent">
        <Backdrop />
        <CurrentScreen />
        <CredentialEditorSlot />
        <NoteEditorSlot />
        <FileViewerSlot />
        <MessageDialog />
        <UnlockDialog />
      </div>
    </ShellContext.Provider>
  );
}

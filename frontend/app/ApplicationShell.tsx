import { useEffect, useState } from 'preact/hooks';
import { CreateVaultScreen } from '../access/CreateVaultScreen';
import { LaunchpadScreen } from '../access/LaunchpadScreen';
import { RestoreDialog } from '../access/RestoreDialog';
import { UnlockDialog } from '../access/UnlockDialog';
import { Backdrop } from '../design/Backdrop';
import { DOWNLOAD_FAILED_TITLE, downloadFailedMessage } from '../design/download';
import { CredentialEditor } from '../items/CredentialEditor';
import { FileViewer } from '../items/FileViewer';
import { NoteEditor } from '../items/NoteEditor';
import { WorkspaceScreen } from '../workspace/WorkspaceScreen';
import { closeCredentialEditor, closeFileViewer, closeNoteEditor } from '../shell/itemOpening';
import { saveCredential, saveNote } from '../shell/itemSaving';
import { showAlert } from '../shell/dialogRequests';
import { MessageDialog } from '../shell/MessageDialog';
import { createShellStore, type ShellStore } from '../shell/shellStore';
import { ShellContext, useShell } from '../shell/useShell';
import { loadVaultList } from '../shell/vaultListing';

// The item modals keep their places below the screen and above the message dialog, so an alert
// raised while one is open shows above it. They take plain values and hand plain values back.
function CredentialEditorSlot() {
  const [{ itemModal }, store] = useShell();
  const editor = itemModal?.kind === 'credential' ? itemModal : null;
  return (
    <CredentialEditor
      isOpen={editor !== null}
      initialValue={editor?.initialValue ?? null}
      isReadOnly={editor?.isReadOnly ?? false}
      onSave={(submission) => void saveCredential(store, submission)}
      onClose={() => closeCredentialEditor(store)}
    />
  );
}
function NoteEditorSlot() {
  const [{ itemModal }, store] = useShell();
  const editor = itemModal?.kind === 'note' ? itemModal : null;
  return (
    <NoteEditor
      isOpen={editor !== null}
      initialValue={editor?.initialValue ?? null}
      onSave={(form) => void saveNote(store, form)}
      onClose={() => closeNoteEditor(store)}
    />
  );
}
function FileViewerSlot() {
  const [{ itemModal }, store] = useShell();
  const viewer = itemModal?.kind === 'viewer' ? itemModal : null;
  return (
    <FileViewer
      isOpen={viewer !== null}
      fileName={viewer?.fileName ?? ''}
      category={viewer?.category ?? 'File'}
      mimeType={viewer?.mimeType ?? ''}
      decryptedBuffer={viewer?.bytes ?? null}
      size={viewer?.size ?? 0}
      onClose={() => closeFileViewer(store)}
      onExportFailed={(outcome) =>
        showAlert(store, DOWNLOAD_FAILED_TITLE, downloadFailedMessage(outcome))
      }
    />
  );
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
        <RestoreDialog />
        <MessageDialog />
        <UnlockDialog />
      </div>
    </ShellContext.Provider>
  );
}

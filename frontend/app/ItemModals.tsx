import { unwrittenDownloadAlert } from '../design/download';
import { CredentialEditor } from '../items/CredentialEditor';
import { FileViewer } from '../items/FileViewer';
import { NoteEditor } from '../items/NoteEditor';
import { closeCredentialEditor, closeFileViewer, closeNoteEditor } from '../shell/itemOpening';
import { saveCredential, saveNote } from '../shell/itemSaving';
import { showAlert } from '../shell/dialogRequests';
import { useShell } from '../shell/useShell';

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
      onExportFailed={(outcome) => {
        const { title, message } = unwrittenDownloadAlert(outcome);
        showAlert(store, title, message);
      }}
    />
  );
}

/** The open item's modal: only ever one of the three. */
export function ItemModals() {
  return (
    <>
      <CredentialEditorSlot />
      <NoteEditorSlot />
      <FileViewerSlot />
    </>
  );
}

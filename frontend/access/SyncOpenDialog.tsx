import { FolderSync } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { ShownName } from '../design/ShownName';
import { useShell } from '../shell/useShell';
import {
  cancelOpenFromFolder,
  pickFolderVault,
  submitFolderPasscode,
} from '../sync/openFromFolder';
import { pageSyncHost } from '../sync/syncSession';
import {
  FIELD_CLASS,
  PromptButtons,
  PromptCard,
  PromptName,
  VaultPasswordField,
} from './PromptCard';

/**
 * "Open from a sync folder": the vaults found in the chosen folder, then the picked one's
 * passcode. The vault is made (or merged) here and opens syncing.
 */
export function SyncOpenDialog() {
  const [{ syncOpening }, store] = useShell();
  const [passcode, setPasscode] = useState('');
  const fieldRef = useRef<HTMLInputElement>(null);
  if (!syncOpening) return null;
  const { vaults, picked, error, busy, folderName } = syncOpening;
  const cancel = () => cancelOpenFromFolder(store, pageSyncHost());
  return (
    <PromptCard
      name="sync-open"
      overlayId="sync-open-dialog"
      icon={FolderSync}
      title="Open from a Sync Folder"
      initialFocus={picked ? fieldRef : undefined}
      message={
        vaults === null ? (
          <>
            Looking for vaults in <PromptName name={folderName} />
            ...
          </>
        ) : picked ? (
          <>
            Enter the master password of <PromptName name={picked} />. The vault is made here from
            what the folder holds and syncs with it from then on.
          </>
        ) : (
          <>
            Vaults found in <PromptName name={folderName} />:
          </>
        )
      }
    >
      {error && (
        <div id="sync-open-error">
          <ErrorBanner text={error} class="mt-4 text-left" />
        </div>
      )}
      {vaults !== null && !picked && (
        <div class="mt-4 flex flex-col gap-2 text-left">
          {vaults.map((name) => (
            <button
              key={name}
              type="button"
              data-testid="sync-open-vault"
              class="btn-outline rounded-lg px-3 py-2 text-left font-mono text-sm"
              onClick={() => pickFolderVault(store, name)}
            >
              <ShownName name={name} />
            </button>
          ))}
          <button
            id="btn-sync-open-cancel"
            type="button"
            class="btn-outline rounded-lg py-2 font-mono text-xs font-semibold"
            onClick={cancel}
          >
            Cancel
          </button>
        </div>
      )}
      {picked && (
        <form
          class="mt-4 flex flex-col gap-2 text-left"
          onSubmit={(event) => {
            event.preventDefault();
            if (passcode && !busy) void submitFolderPasscode(store, pageSyncHost(), passcode);
          }}
        >
          <VaultPasswordField
            id="input-sync-open-passcode"
            fieldRef={fieldRef}
            class={FIELD_CLASS}
            label="Vault password"
            value={passcode}
            onValue={setPasscode}
          />
          {busy && (
            <p role="status" class="font-mono text-2xs font-bold tracking-wider text-accent">
              Taking in what the folder holds...
            </p>
          )}
          <PromptButtons
            name="sync-open"
            label="Open & Sync"
            disabled={!passcode || busy}
            onCancel={cancel}
          />
        </form>
      )}
    </PromptCard>
  );
}

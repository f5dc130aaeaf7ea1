import { FolderSync } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { DialogHeading } from '../design/DialogHeading';
import { ModalFrame } from '../design/ModalFrame';
import { ShownName } from '../design/ShownName';
import type { SyncMachine, SyncStatus } from '../shell/shellStore';
import { useShell } from '../shell/useShell';
import { syncSessionOf, syncTimeText } from './vaultSyncSession';

/**
 * "Sync folder…": choose the folder the open vault keeps its state in, or stop; while it syncs,
 * when this machine last wrote and took in, and the machines sharing the folder by name.
 */
export function SyncFolderDialog() {
  const [{ syncDialogOpen, syncStatus }, store] = useShell();
  const [busy, setBusy] = useState(false);
  if (!syncDialogOpen) return null;
  const close = () => store.update({ syncDialogOpen: false });
  const run = (work: (session: NonNullable<ReturnType<typeof syncSessionOf>>) => Promise<void>) => {
    const session = syncSessionOf(store);
    if (!session || busy) return;
    setBusy(true);
    void work(session).finally(() => setBusy(false));
  };
  return (
    <ModalFrame
      overlayId="sync-folder-dialog"
      titleId="sync-dialog-title"
      descriptionId="sync-dialog-message"
      class="animate-modal-in max-w-md p-6"
    >
      <DialogHeading icon={FolderSync} name="sync" title="Sync Folder">
        {syncStatus
          ? 'The vault keeps its state, sealed, in this folder. A sync tool of your choice carries it to your other machines.'
          : 'Choose a folder that a sync tool of your choice (Syncthing, a cloud drive, a USB stick) carries between your machines. Everything written there is sealed with this vault\u2019s passcode.'}
      </DialogHeading>

      {syncStatus ? (
        <SyncDetails
          status={syncStatus}
          busy={busy}
          onRename={(id, name) => run((session) => session.renameMachine(id, name))}
        />
      ) : null}

      <div class="mt-5 flex gap-2">
        <button
          id="btn-sync-close"
          type="button"
          class="btn-outline flex-1 rounded-lg py-2 font-mono text-xs font-semibold"
          onClick={close}
        >
          Close
        </button>
        {syncStatus && (
          <button
            id="btn-sync-stop"
            type="button"
            class="btn-danger-tint flex-1 rounded-lg py-2 font-mono text-xs font-bold disabled:opacity-50"
            disabled={busy}
            onClick={() => run((session) => session.stopSyncing())}
          >
            Stop syncing
          </button>
        )}
        <button
          id="btn-sync-choose"
          type="button"
          class="btn-accent glow-btn flex-1 rounded-lg py-2 font-mono text-xs font-bold shadow-glow-btn disabled:opacity-50"
          disabled={busy}
          onClick={() => run((session) => session.chooseFolder())}
        >
          {busy ? 'Working...' : syncStatus ? 'Another folder…' : 'Choose folder…'}
        </button>
      </div>
    </ModalFrame>
  );
}

function SyncDetails({
  status,
  busy,
  onRename,
}: {
  status: SyncStatus;
  busy: boolean;
  onRename: (machine: string, name: string) => void;
}) {
  return (
    <dl class="mt-4 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1.5 text-xs">
      <dt class="text-text-muted">Folder</dt>
      <dd id="sync-folder-name" class="truncate font-mono text-text-body" title={status.folderName}>
        <ShownName name={status.folderName} />
      </dd>
      <dt class="text-text-muted">Last written</dt>
      <dd id="sync-last-write" class="font-mono text-text-body">
        {syncTimeText(status.lastWrite)}
      </dd>
      <dt class="text-text-muted">Last taken in</dt>
      <dd id="sync-last-take-in" class="font-mono text-text-body">
        {syncTimeText(status.lastTakeIn)}
      </dd>
      <dt class="text-text-muted">Machines</dt>
      <dd>
        <ul class="flex flex-col gap-1.5">
          {status.machines.map((machine) => (
            <MachineRow key={machine.id} machine={machine} busy={busy} onRename={onRename} />
          ))}
        </ul>
      </dd>
    </dl>
  );
}

function MachineRow({
  machine,
  busy,
  onRename,
}: {
  machine: SyncMachine;
  busy: boolean;
  onRename: (machine: string, name: string) => void;
}) {
  const [name, setName] = useState(machine.name);
  const keep = () => {
    if (name.trim() !== '' && name.trim() !== machine.name) onRename(machine.id, name);
    else setName(machine.name);
  };
  return (
    <li data-testid="sync-machine" data-machine={machine.id} class="flex items-center gap-2">
      <input
        data-testid="input-machine-name"
        type="text"
        class="cyber-input min-w-0 flex-1 rounded px-2 py-1 font-mono text-xs"
        aria-label={machine.isThisOne ? 'Name of this machine' : 'Name of a machine'}
        maxLength={64}
        disabled={busy}
        value={name}
        onInput={(event) => setName(event.currentTarget.value)}
        onBlur={keep}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            keep();
          }
        }}
      />
      {machine.isThisOne && <span class="text-3xs text-text-muted uppercase">this one</span>}
    </li>
  );
}

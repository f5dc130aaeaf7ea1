import { ArchiveRestore } from 'lucide-preact';
import type { ComponentChildren, JSX, RefObject } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { ShownName } from '../design/ShownName';
import { PercentBar } from '../design/PercentBar';
import {
  cancelRestore,
  submitRestoreMerge,
  submitRestoreName,
  submitRestorePasscode,
} from '../shell/backupFlows';
import type { BackupRestore } from '../shell/shellStore';
import { useShell } from '../shell/useShell';
import {
  FIELD_CLASS,
  PromptButtons,
  PromptCard,
  PromptName,
  VaultPasswordField,
} from './PromptCard';
import { filterNameField } from './vaultNameFilter';

/** What the progress line says while the archive is proven item by item. */
export function verifyingText(verified: number, total: number | null): string {
  return total === null
    ? "Checking the archive's integrity code..."
    : `Verifying ${verified} of ${total} items`;
}

/**
 * The restore from a sealed backup, step by step: the passcode, the verification with its
 * progress, a new name when the archived one is taken, the storing. Each step is a card of its
 * own, so the field of the step that asks for one takes the focus.
 */
export function RestoreDialog() {
  const [{ backupRestore }, store] = useShell();
  if (!backupRestore) return null;
  const cancel = () => cancelRestore(store);
  switch (backupRestore.step) {
    case 'passcode':
      return (
        <PasscodeCard
          key="passcode"
          restore={backupRestore}
          onSubmit={(passcode) => void submitRestorePasscode(store, passcode)}
          onCancel={cancel}
        />
      );
    case 'rename':
      return (
        <NameCard
          key="rename"
          restore={backupRestore}
          onSubmit={(name) => void submitRestoreName(store, name)}
          onMerge={() => void submitRestoreMerge(store)}
          onCancel={cancel}
        />
      );
    default:
      return <ProgressCard key="progress" restore={backupRestore} onCancel={cancel} />;
  }
}

function RestoreCard(props: {
  message: ComponentChildren;
  initialFocus?: RefObject<HTMLElement>;
  children: ComponentChildren;
}) {
  return (
    <PromptCard
      name="restore"
      overlayId="restore-backup-modal-overlay"
      icon={ArchiveRestore}
      title="Restore Sealed Backup"
      {...props}
    />
  );
}

function PasscodeCard({
  restore,
  onSubmit,
  onCancel,
}: {
  restore: Extract<BackupRestore, { step: 'passcode' }>;
  onSubmit: (passcode: string) => void;
  onCancel: () => void;
}) {
  const [passcode, setPasscode] = useState('');
  const fieldRef = useRef<HTMLInputElement>(null);
  return (
    <RestoreCard
      initialFocus={fieldRef}
      message={
        <>
          Enter the master password of the vault in <PromptName name={restore.fileName} />. The
          whole archive is verified before anything is stored.
        </>
      }
    >
      <form
        class="mt-4 flex flex-col gap-2 text-left"
        onSubmit={(event) => {
          event.preventDefault();
          if (passcode) onSubmit(passcode);
        }}
      >
        <VaultPasswordField
          id="input-restore-passcode"
          fieldRef={fieldRef}
          class={FIELD_CLASS}
          label="Vault password"
          value={passcode}
          onValue={setPasscode}
        />
        <PromptButtons
          name="restore"
          label="Verify & Restore"
          disabled={!passcode}
          onCancel={onCancel}
        />
      </form>
    </RestoreCard>
  );
}

function NameCard({
  restore,
  onSubmit,
  onMerge,
  onCancel,
}: {
  restore: Extract<BackupRestore, { step: 'rename' }>;
  onSubmit: (name: string) => void;
  onMerge: () => void;
  onCancel: () => void;
}) {
  const [name, setName] = useState('');
  const fieldRef = useRef<HTMLInputElement>(null);
  // the creation screen's filter: letters, digits, "_" and "-" only
  const onInput = (event: JSX.TargetedEvent<HTMLInputElement, Event>) =>
    setName(filterNameField(event.currentTarget));
  return (
    <RestoreCard
      initialFocus={fieldRef}
      message={
        <>
          A vault named <PromptName name={restore.archivedName} /> already exists.{' '}
          {restore.mergeInto
            ? 'Merge the backup into it (every item of both is kept), or choose a new name for the restored vault.'
            : 'Choose a new name for the restored vault.'}
        </>
      }
    >
      {restore.mergeInto && (
        <button
          id="btn-restore-merge"
          type="button"
          class="btn-accent-tint mt-4 w-full rounded-lg py-2 font-mono text-xs font-bold"
          onClick={onMerge}
        >
          Merge into <ShownName name={restore.mergeInto} />
        </button>
      )}
      {restore.error && <ErrorBanner text={restore.error} class="mt-4 text-left" />}
      <form
        class="mt-4 flex flex-col gap-2 text-left"
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit(name);
        }}
      >
        <label class="field-label" for="input-restore-vault-name">
          New Vault Name
        </label>
        <input
          ref={fieldRef}
          id="input-restore-vault-name"
          type="text"
          class={FIELD_CLASS}
          placeholder="e.g. Secret_Vault"
          autoComplete="off"
          spellcheck={false}
          value={name}
          onInput={onInput}
        />
        <PromptButtons name="restore" label="Restore" disabled={false} onCancel={onCancel} />
      </form>
    </RestoreCard>
  );
}

function ProgressCard({
  restore,
  onCancel,
}: {
  restore: Extract<BackupRestore, { step: 'verifying' | 'storing' }>;
  onCancel: () => void;
}) {
  const verifying = restore.step === 'verifying';
  const line = verifying
    ? verifyingText(restore.verified, restore.total)
    : `Storing vault ${restore.vaultName}...`;
  const share =
    verifying && restore.total ? Math.round((restore.verified / restore.total) * 100) : 100;
  return (
    <RestoreCard
      message={
        <>
          Verifying <PromptName name={restore.fileName} /> before anything is stored.
        </>
      }
    >
      <div class="mt-4 flex flex-col gap-2 text-left">
        <p
          id="restore-progress"
          role="status"
          class="font-mono text-2xs font-bold tracking-wider text-accent"
        >
          {line}
        </p>
        <PercentBar
          percent={share}
          trackClass="h-1 bg-line"
          fillClass="bg-accent transition-bar"
          role="progressbar"
          label="Restore progress"
        />
        <form class="mt-2" onSubmit={(event) => event.preventDefault()}>
          <PromptButtons
            name="restore"
            label={verifying ? 'Verifying...' : 'Storing...'}
            disabled
            onCancel={onCancel}
          />
        </form>
      </div>
    </RestoreCard>
  );
}

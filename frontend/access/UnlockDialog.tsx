import { Eye, EyeOff, Lock } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { useShell } from '../shell/useShell';
import { cancelUnlock, preparePasscode, unlockVault } from '../shell/vaultLifecycle';
import { PromptButtons, PromptCard, PromptName, VaultPasswordField } from './PromptCard';

/** Open exactly while a vault is picked; mounted afresh at each opening, so its fields start empty. */
export function UnlockDialog() {
  const [{ unlockTarget, unlockError }, store] = useShell();
  if (!unlockTarget) return null;
  return (
    <UnlockCard
      vaultName={unlockTarget.name}
      error={unlockError}
      onUnlock={(passcode) => unlockVault(store, passcode)}
      onType={(passcode) => preparePasscode(store, passcode)}
      onCancel={() => cancelUnlock(store)}
    />
  );
}

interface UnlockCardProps {
  vaultName: string;
  error: string;
  onUnlock: (passcode: string) => Promise<void>;
  /** The passcode as typed so far, so its key can be derived before it is submitted. */
  onType: (passcode: string) => void;
  onCancel: () => void;
}

function UnlockCard({ vaultName, error, onUnlock, onType, onCancel }: UnlockCardProps) {
  const [passcode, setPasscode] = useState('');
  const [revealed, setRevealed] = useState(false);
  const [busy, setBusy] = useState(false);
  const fieldRef = useRef<HTMLInputElement>(null);

  const submit = async (event: Event) => {
    event.preventDefault();
    if (!passcode || busy) return;
    setBusy(true);
    try {
      await onUnlock(passcode);
    } finally {
      setBusy(false);
    }
  };

  return (
    <PromptCard
      name="unlock"
      overlayId="unlock-modal-overlay"
      icon={Lock}
      title="Unlock Vault"
      message={
        <>
          Enter master password for <PromptName name={vaultName} />
        </>
      }
      initialFocus={fieldRef}
    >
      {error && <ErrorBanner text={error} class="mt-4" />}

      <form class="mt-4 flex flex-col gap-2 text-left" onSubmit={(event) => void submit(event)}>
        <div class="relative">
          <VaultPasswordField
            id="input-unlock-password"
            fieldRef={fieldRef}
            class="cyber-input w-full rounded-lg py-2.5 pr-20 pl-3.5 font-mono text-sm"
            revealed={revealed}
            value={passcode}
            onValue={(typed) => {
              setPasscode(typed);
              onType(typed);
            }}
          />
          <button
            id="btn-toggle-unlock-password"
            type="button"
            class="absolute top-1/2 right-3 -translate-y-1/2 rounded p-1 text-text-muted transition-ui hover:text-text-body"
            aria-label={revealed ? 'Hide password' : 'Show password'}
            onClick={() => setRevealed((shown) => !shown)}
          >
            {revealed ? (
              <EyeOff size={16} aria-hidden="true" />
            ) : (
              <Eye size={16} aria-hidden="true" />
            )}
          </button>
        </div>
        <PromptButtons
          name="unlock"
          label={busy ? 'Decrypting...' : 'Unlock'}
          disabled={busy || !passcode}
          onCancel={onCancel}
        />
      </form>
    </PromptCard>
  );
}

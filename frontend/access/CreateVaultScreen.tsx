import type { JSX } from 'preact';
import { ErrorBanner } from '../design/ErrorBanner';
import { LabelledInput } from '../design/LabelledInput';
import { useShell } from '../shell/useShell';
import { createVault } from '../shell/vaultLifecycle';
import { FIELD_CLASS } from './PromptCard';
import { filterNameField } from './vaultNameFilter';

const MASKED_PLACEHOLDER = '••••••••••••';

interface PasswordRowProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
}

/** A masked field that takes any text exactly as typed, spaces included. */
function PasswordRow({ id, label, value, onChange }: PasswordRowProps) {
  return (
    <LabelledInput
      id={id}
      label={label}
      type="password"
      class={FIELD_CLASS}
      placeholder={MASKED_PLACEHOLDER}
      autoComplete="new-password"
      value={value}
      onInput={onChange}
    />
  );
}

export function CreateVaultScreen() {
  const [state, store] = useShell();

  const onNameInput = (event: JSX.TargetedEvent<HTMLInputElement, Event>) =>
    store.update({ newVaultName: filterNameField(event.currentTarget) });

  return (
    <main class="flex min-h-screen flex-col items-center justify-center p-4">
      <div class="w-full max-w-md rounded-2xl border border-line bg-panel p-8 shadow-modal">
        <header class="mb-6 flex flex-col gap-1.5">
          <span class="eyebrow">CREATE NEW VAULT</span>
          <h1 class="font-display text-2xl font-bold text-white">Create Secure Vault</h1>
          <p class="text-xs text-text-muted">Choose a private name and password for your vault.</p>
        </header>

        {state.createVaultError && (
          <ErrorBanner
            text={state.createVaultError}
            iconSize={16}
            class="mb-5 bg-danger-deep/25 p-3.5"
          />
        )}

        <form onSubmit={(event) => void createVault(store, event)} noValidate>
          <div class="flex flex-col gap-4">
            <div>
              <label class="field-label" for="input-create-vault-name">
                Vault Name
              </label>
              <input
                id="input-create-vault-name"
                type="text"
                class={FIELD_CLASS}
                placeholder="e.g. Secret_Vault"
                autoComplete="off"
                spellcheck={false}
                value={state.newVaultName}
                onInput={onNameInput}
              />
            </div>
            <PasswordRow
              id="input-create-vault-password"
              label="Vault Password"
              value={state.newVaultPasscode}
              onChange={(newVaultPasscode) => store.update({ newVaultPasscode })}
            />
            <PasswordRow
              id="input-create-vault-confirm"
              label="Confirm Password"
              value={state.newVaultConfirmation}
              onChange={(newVaultConfirmation) => store.update({ newVaultConfirmation })}
            />
          </div>
          <div class="mt-2 flex gap-3">
            <button
              id="btn-create-vault-cancel"
              type="button"
              class="btn-outline flex-1 rounded-lg py-2.5 font-mono text-xs font-semibold"
              onClick={() => store.update({ currentView: 'launchpad' })}
            >
              Cancel
            </button>
            <button
              id="btn-create-vault-submit"
              type="submit"
              class="btn-accent glow-btn flex-1 rounded-lg py-2.5 text-xs font-bold shadow-glow"
            >
              {'Create & Lock'}
            </button>
          </div>
        </form>
      </div>
    </main>
  );
}

import { Database, FolderOpen, Lock } from 'lucide-preact';
import { useRef } from 'preact/hooks';
import { ARCHIVE_FILE_EXTENSION } from '../storage/archiveName';
import { whenLoaded } from '../design/lazyPart';
import { useShell } from '../shell/useShell';
import type { VaultRecord } from '../storage/records';
import { VaultCard } from './VaultCard';

// The flows behind the launchpad's buttons are fetched after the launchpad is drawn, so its first
// frame waits for nothing it does not show; by the first click they are long there.
const vaultFlows = () => import('../shell/vaultLifecycle');
const backupFlows = () => import('../shell/backupFlows');
const syncFlows = () =>
  Promise.all([import('../sync/openFromFolder'), import('../sync/syncSession')]);

export function LaunchpadScreen() {
  const [{ vaultList }, store] = useShell();
  const goToCreate = () => store.update({ currentView: 'create-vault' });
  const unseal = (vault: VaultRecord) =>
    whenLoaded(vaultFlows, (flows) => flows.pickVaultToUnlock(store, vault));
  const purge = (vault: VaultRecord) =>
    whenLoaded(vaultFlows, (flows) => flows.requestDeleteVault(store, vault));
  const restorePicker = useRef<HTMLInputElement>(null);
  const restorePicked = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    // emptied at once, so picking the same file again is a change too
    input.value = '';
    if (file) whenLoaded(backupFlows, (flows) => flows.beginRestore(store, file));
  };

  return (
    <main class="relative z-10 flex min-h-screen flex-col items-center justify-center p-4">
      <div class="flex w-full max-w-4xl flex-col gap-8 text-center">
        <header class="flex flex-col gap-3">
          <div
            id="launchpad-mark"
            class="glow-btn mx-auto flex h-14 w-14 items-center justify-center rounded-2xl border border-accent/30 bg-panel shadow-glow-soft"
          >
            <Lock size={28} class="pulse-soft text-accent" aria-hidden="true" />
          </div>
          <h1 class="font-display text-4xl font-extrabold tracking-tight text-white md:text-5xl">
            Tavrin <span class="text-accent">Kelmire</span>
          </h1>
          <p class="mx-auto max-w-lg text-sm tracking-wide text-text-muted">
            Decentralized Local Storage Secure Vault • Hardware-Aligned Cryptography
          </p>
        </header>

        <section class="mx-auto flex w-full max-w-xl items-start gap-3.5 rounded-xl border border-line bg-panel p-4 text-left text-xs backdrop-blur">
          <Database size={16} class="shrink-0 text-accent" aria-hidden="true" />
          <div>
            <p class="font-bold text-text-body">100% Offline Cryptographic Vault</p>
            <p class="mt-0.5 leading-relaxed text-text-muted">
              All data is sealed locally using AES-256-GCM. No remote servers, no cloud telemetry,
              and no tracking. Complete client-side security.
            </p>
          </div>
        </section>

        <section class="mx-auto flex w-full max-w-2xl flex-col gap-4">
          <div class="flex items-center justify-between gap-2 px-1 font-mono text-xs">
            <h2 class="shrink-0 font-bold tracking-widest whitespace-nowrap text-text-muted uppercase">
              SECURE VOLUMES ({vaultList.length})
            </h2>
            <div class="flex flex-wrap items-center justify-end gap-x-4 gap-y-1">
              <button
                id="btn-launchpad-settings"
                type="button"
                class="font-bold tracking-wide text-accent transition-ui hover:text-accent-light"
                title="When an open vault locks by itself"
                onClick={() => store.update({ settingsOpen: true })}
              >
                SETTINGS
              </button>
              <button
                id="btn-restore-backup"
                type="button"
                class="font-bold tracking-wide text-accent transition-ui hover:text-accent-light"
                title="Restore a vault from a sealed backup file (.tkvault)"
                onClick={() => restorePicker.current?.click()}
              >
                RESTORE BACKUP
              </button>
              <button
                id="btn-open-from-sync"
                type="button"
                class="font-bold tracking-wide text-accent uppercase transition-ui hover:text-accent-light"
                title="Open a vault that another of your machines keeps in a sync folder"
                onClick={() =>
                  whenLoaded(syncFlows, ([flows, session]) =>
                    flows.beginOpenFromFolder(store, session.pageSyncHost()),
                  )
                }
              >
                Open from a sync folder
              </button>
              <button
                id="btn-navigate-create-vault"
                type="button"
                class="font-bold tracking-wide text-accent transition-ui hover:text-accent-light"
                onClick={goToCreate}
              >
                + INITIALIZE NEW VOLUME
              </button>
            </div>
            <input
              ref={restorePicker}
              id="input-restore-backup"
              type="file"
              accept={ARCHIVE_FILE_EXTENSION}
              hidden
              onChange={(event) => restorePicked(event.currentTarget)}
            />
          </div>

          {vaultList.length === 0 ? (
            <div class="rounded-xl border border-dashed border-line bg-panel/60 py-12 text-center text-text-muted backdrop-blur no-blur:bg-panel/90">
              <FolderOpen size={40} class="mx-auto mb-3 text-line" aria-hidden="true" />
              <p class="text-sm">No encrypted volumes found on this sector.</p>
              <button
                id="btn-create-first-vault"
                type="button"
                class="btn-accent-tint mt-4 rounded-lg px-4 py-2 font-mono text-xs font-bold"
                onClick={goToCreate}
              >
                [ Initialize First Volume ]
              </button>
            </div>
          ) : (
            <div class="grid grid-cols-1 gap-3">
              {vaultList.map((vault) => (
                <VaultCard key={vault.name} vault={vault} onUnseal={unseal} onPurge={purge} />
              ))}
            </div>
          )}
        </section>
      </div>
    </main>
  );
}

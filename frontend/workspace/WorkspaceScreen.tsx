import { LogOut, ShieldCheck } from 'lucide-preact';
import { useShell } from '../shell/useShell';
import { lockVault } from '../shell/vaultLifecycle';

/** The open vault's screen, for now only its frame: the name and the two lock buttons. */
export function WorkspaceScreen() {
  const [{ openVault }, store] = useShell();
  if (!openVault) return null;
  const lock = () => lockVault(store);

  return (
    <div class="relative flex h-screen w-full flex-col bg-page md:flex-row">
      <header class="flex items-center justify-between gap-3 border-b border-line bg-panel px-4 py-3 md:hidden">
        <div class="min-w-0">
          <p class="font-display font-bold text-white">
            Tavrin <span class="text-accent">Kelmire</span>
          </p>
          <p class="truncate font-mono text-2xs text-text-muted uppercase">
            {openVault.vaultName} • AES-256 LOCKED
          </p>
        </div>
        <button
          id="btn-mobile-shut-vault"
          type="button"
          title="Shut Vault Portal"
          class="btn-danger-tint flex shrink-0 items-center gap-1.5 rounded-lg px-3 py-1.5 font-mono text-2xs font-bold"
          onClick={lock}
        >
          <LogOut size={12} aria-hidden="true" />
          LOCK
        </button>
      </header>

      <aside class="hidden w-64 shrink-0 flex-col gap-6 border-r border-line bg-panel p-5 md:flex">
        <div class="rounded-xl border border-line bg-inset p-3">
          <p class="field-label">CONNECTED MATRIX:</p>
          <p
            class="truncate font-mono text-sm font-bold text-text-body"
            title={openVault.vaultName}
          >
            {openVault.vaultName}
          </p>
        </div>
        <button
          id="btn-disconnect-vault"
          type="button"
          class="btn-danger-tint mt-auto flex w-full items-center justify-center gap-2 rounded-lg py-2.5 font-mono text-xs font-bold"
          onClick={lock}
        >
          <LogOut size={14} aria-hidden="true" />
          SHUT VAULT PORTAL
        </button>
      </aside>

      <main class="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center">
        <ShieldCheck size={32} class="text-accent" aria-hidden="true" />
        <h1 class="font-display text-xl font-bold text-text-bright">
          Vault <span class="font-mono break-all text-accent">{openVault.vaultName}</span> is open
        </h1>
        <p class="max-w-md text-sm text-text-muted">
          The workspace is still being built: its items, dashboard and import arrive in a later
          version. Lock the vault to return to the launchpad.
        </p>
      </main>
    </div>
  );
}

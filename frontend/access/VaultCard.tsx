import { Lock, LockOpen, Trash2 } from 'lucide-preact';
import { ShownName } from '../design/ShownName';
import { shownDate } from '../design/shownDate';
import type { VaultRecord } from '../storage/records';

interface VaultCardProps {
  vault: VaultRecord;
  onUnseal: (vault: VaultRecord) => void;
  onPurge: (vault: VaultRecord) => void;
}

export function VaultCard({ vault, onUnseal, onPurge }: VaultCardProps) {
  return (
    <div
      class="group relative flex cursor-pointer flex-col gap-4 overflow-hidden rounded-xl border border-line bg-panel p-4 text-left backdrop-blur-sm transition-ui hover:border-accent/40 hover:shadow-glow-card sm:flex-row sm:items-center sm:justify-between"
      data-vault-card={vault.name}
      onClick={() => onUnseal(vault)}
    >
      <div class="flex min-w-0 items-center gap-3.5">
        <div class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-line bg-inset transition-ui group-hover:border-accent/30 group-hover:bg-line">
          <Lock
            size={16}
            class="text-text-muted transition-ui group-hover:scale-110 group-hover:text-accent"
            aria-hidden="true"
          />
        </div>
        <div class="flex min-w-0 flex-col gap-0.5">
          <div class="flex flex-wrap items-center gap-x-2 gap-y-0.5">
            <span class="font-display text-sm font-bold break-all text-text-body transition-ui group-hover:text-accent">
              {/* a restored backup brings its vault's name as it was written into the file */}
              <ShownName name={vault.name} />
            </span>
            <span class="rounded border border-line bg-inset px-1.5 py-px font-mono text-3xs tracking-wider text-text-muted uppercase">
              AES-256
            </span>
          </div>
          <span class="font-mono text-2xs text-text-muted">
            Initialized: {shownDate(vault.createdAt)}
          </span>
        </div>
      </div>
      {/* the buttons have their own actions: a click here is not a click on the card */}
      <div class="flex w-full gap-2 sm:w-auto" onClick={(event) => event.stopPropagation()}>
        <button
          id={`btn-unseal-vault-${vault.name}`}
          type="button"
          class="btn-accent-tint flex flex-1 items-center justify-center gap-1.5 rounded-lg px-4 py-1.5 font-mono text-xs font-bold shadow-glow-sm sm:flex-none"
          onClick={() => onUnseal(vault)}
        >
          <LockOpen size={14} aria-hidden="true" />
          UNSEAL
        </button>
        <button
          id={`btn-purge-${vault.name}`}
          type="button"
          title="Purge Volume"
          aria-label="Purge Volume"
          class="btn-danger-tint flex h-8 w-8 shrink-0 items-center justify-center rounded-lg"
          onClick={() => onPurge(vault)}
        >
          <Trash2 size={14} aria-hidden="true" />
        </button>
      </div>
      <div class="card-edge-line" aria-hidden="true" />
    </div>
  );
}

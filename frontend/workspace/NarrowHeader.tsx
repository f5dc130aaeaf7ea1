import type { ComponentChildren } from 'preact';
import { FolderOpen, Layers, LogOut, ShieldCheck } from 'lucide-preact';
import { ShownName } from '../design/ShownName';
import type { ShellStore, WorkspaceTab } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import { showWorkspaceTab } from './workspaceNavigation';

interface NarrowHeaderProps {
  store: ShellStore;
  vaultName: string;
  workspaceTab: WorkspaceTab;
  visibleCount: number;
}

/** The narrow layout's header: brand, vault, lock, and the switch between the two panes. */
export function NarrowHeader({ store, vaultName, workspaceTab, visibleCount }: NarrowHeaderProps) {
  return (
    <header class="relative z-30 shrink-0 border-b bg-panel px-4 pt-3 pb-3 md:hidden">
      <div class="flex items-center justify-between gap-3">
        <div class="flex min-w-0 items-center gap-2.5">
          <div class="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg border border-accent/30 bg-line">
            <ShieldCheck size={16} class="text-accent" aria-hidden="true" />
          </div>
          <div class="min-w-0">
            <p class="font-display text-base leading-tight font-extrabold tracking-tight text-white">
              Tavrin <span class="text-accent">Kelmire</span>
            </p>
            <p class="truncate font-mono text-3xs tracking-wider text-text-muted uppercase">
              <ShownName name={vaultName} /> • AES-256 LOCKED
            </p>
          </div>
        </div>
        <button
          id="btn-mobile-shut-vault"
          type="button"
          title="Shut Vault Portal"
          class="btn-danger-tint shrink-0 rounded px-2.5 py-1.5 font-mono text-2xs font-bold"
          onClick={() => lockVault(store)}
        >
          <LogOut size={12} aria-hidden="true" />
          LOCK
        </button>
      </div>

      <div
        class="mt-3 grid grid-cols-2 gap-1 rounded-md bg-inset p-1"
        role="group"
        aria-label="Workspace panes"
      >
        <TabButton
          id="btn-mobile-tab-vault"
          current={workspaceTab === 'vault'}
          onClick={() => showWorkspaceTab(store, 'vault')}
        >
          <FolderOpen size={13} aria-hidden="true" />
          Vault Items ({visibleCount})
        </TabButton>
        <TabButton
          id="btn-mobile-tab-sidebar"
          current={workspaceTab === 'sidebar'}
          onClick={() => showWorkspaceTab(store, 'sidebar')}
        >
          <Layers size={13} aria-hidden="true" />
          Menu &amp; Archives
        </TabButton>
      </div>
    </header>
  );
}

interface TabButtonProps {
  id: string;
  current: boolean;
  onClick: () => void;
  children: ComponentChildren;
}

function TabButton({ id, current, onClick, children }: TabButtonProps) {
  const look = current
    ? 'bg-line text-accent shadow-glow-sm'
    : 'text-text-muted hover:text-text-body';
  return (
    <button
      id={id}
      type="button"
      aria-pressed={current}
      class={`flex items-center justify-center gap-1.5 rounded px-2 py-1.5 font-mono text-2xs font-bold transition-ui ${look}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
